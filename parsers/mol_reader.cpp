#include <string>

#include <fmt/format.h>

#include "parsers/element_field.h"
#include "parsers/mol.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

// Bytes [begin, end) of a line, as far as the line reaches, trimmed of white space.
std::string_view field(std::string_view line, std::size_t begin, std::size_t end) {
    if (begin >= line.size()) return {};
    return trim(line.substr(begin, end - begin));
}

// Counts and atom numbers that do not read are 0, not errors.
std::uint64_t count_or_zero(std::string_view text) {
    const auto value = parse_int<std::uint64_t>(text);
    return value ? *value : 0;
}

// V2000 bond type 4 is aromatic; other numbers are the order itself.
double bond_order(std::string_view line) {
    const auto type = parse_f64(field(line, 6, 9));
    if (!type) return 1.0;
    return *type == 4.0 ? 1.5 : *type;
}

}  // namespace

Result<Template> parse_mol(std::string_view text) {
    if (const std::size_t end = text.find("$$$$"); end != std::string_view::npos) text = text.substr(0, end);
    LineSplitter lines(text);
    const auto header = lines.next();
    const std::string name(header ? trim(header->text) : std::string_view{});
    lines.next();
    lines.next();

    const auto counts = lines.next();
    if (!counts) return Error(ErrorKind::Parse, "Unexpected EOF in MOL counts line");
    const std::string_view counts_line = counts->text;
    if (counts_line.find("V3000") != std::string_view::npos)
        return Error(ErrorKind::Parse, "V3000 is not supported yet, please use V2000");
    if (counts_line.size() < 6)
        return Error(ErrorKind::Parse, fmt::format("Invalid MOL counts line: '{}'", counts_line));
    // Three-column fields cap both counts at 999.
    const std::uint64_t n_atoms = count_or_zero(field(counts_line, 0, 3));
    const std::uint64_t n_bonds = count_or_zero(field(counts_line, 3, 6));

    // A line too short to hold its fields is refused rather than skipped: it is what a file cut
    // inside its last line leaves, and skipping it would read a smaller molecule without a word.
    Template body;
    for (std::uint64_t k = 0; k < n_atoms; ++k) {
        const auto line = lines.next();
        if (!line) return Error(ErrorKind::Parse, "Unexpected EOF in atoms block");
        if (line->text.size() < 34)
            return Error(ErrorKind::Parse, fmt::format("MOL atom line {} is shorter than 34 bytes", k + 1));
        Vec3 pos;
        for (std::size_t c = 0; c < 3; ++c) {
            const auto value = parse_f64(field(line->text, 10 * c, 10 * c + 10));
            if (!value) return value.error();
            pos[c] = *value;
        }
        const std::string_view element = field(line->text, 31, 34);
        if (auto ok = check_element_field(element, "MOL element field: atom line", k + 1); !ok) return ok.error();
        body.atoms.push_back(Atom{.res_name = name, .element = std::string(element), .id = k, .pos = pos});
    }

    // A bond naming an atom that is not there is a bad value, as on every other road that takes
    // bonds (the MOL2 reader, the checked Python inputs).
    auto atom_of = [&](std::uint64_t number) -> Result<std::uint64_t> {
        if (number > n_atoms)
            return Error(ErrorKind::Value, fmt::format("Unknown atom number in MOL bond: {}", number));
        return number - 1;
    };
    for (std::uint64_t k = 0; k < n_bonds; ++k) {
        const auto line = lines.next();
        if (!line) return Error(ErrorKind::Parse, "Unexpected EOF in bonds block");
        if (line->text.size() < 9)
            return Error(ErrorKind::Parse, fmt::format("MOL bond line {} is shorter than 9 bytes", k + 1));
        const std::uint64_t first = count_or_zero(field(line->text, 0, 3));
        const std::uint64_t second = count_or_zero(field(line->text, 3, 6));
        if (first == 0 || second == 0) continue;
        const auto i = atom_of(first);
        if (!i) return i.error();
        const auto j = atom_of(second);
        if (!j) return j.error();
        body.bonds.push_back(Bond{*i, *j, bond_order(line->text)});
    }
    return body;
}

}  // namespace kuvo
