#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "parsers/mol2.h"
#include "platform/format.h"
#include "platform/io.h"
#include "platform/text.h"

namespace kuvo {
namespace {

// One white-space-separated token whatever the name holds.
std::string token(std::string_view name) {
    if (name.empty()) return "_";
    return replace_blanks_and_controls(name, '_');
}

const char* bond_type(double order) {
    if (std::abs(order - 1.5) < 0.1) return "ar";
    if (std::abs(order - 2.0) < 0.1) return "2";
    if (std::abs(order - 3.0) < 0.1) return "3";
    return "1";
}

// Left-aligned in `width` characters, as the format templates count them: the names are valid
// UTF-8 here, so every byte that does not continue a sequence starts one character.
void append_left_chars(std::string& out, std::string_view text, std::size_t width) {
    const auto characters = static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
    out += text;
    if (characters < width) out.append(width - characters, ' ');
}

// The serial each atom is written with. The reader knows atoms by serial, so serials must be
// distinct: id + 1 when the ids are distinct and none is the largest value (whose id + 1 does not
// fit), else the position + 1.
std::vector<std::uint64_t> atom_serials(const std::vector<Atom>& atoms) {
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> ids(atoms.size());
    bool increasing = true;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        ids[k] = atoms[k].id;
        if (k > 0 && ids[k] <= ids[k - 1]) increasing = false;
    }
    bool usable = std::find(ids.begin(), ids.end(), kLargest) == ids.end();
    if (usable && !increasing) {
        std::vector<std::uint64_t> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        usable = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = usable ? ids[k] + 1 : k + 1;
    return ids;
}

}  // namespace

Result<std::string> write_mol2(const System& system, bool with_crysin) {
    if (auto ok = check_bond_indices(system.bonds, system.atoms.size()); !ok) return ok.error();
    const std::vector<std::uint64_t> serials = atom_serials(system.atoms);
    std::string out;
    out.reserve(96 * system.atoms.size() + 32 * system.bonds.size() + 256);
    auto sink = std::back_inserter(out);
    out += "@<TRIPOS>MOLECULE\nKUVO_System\n";
    fmt::format_to(sink, "{:>5} {:>5} {:>5} {:>5} {:>5}\n", system.atoms.size(), system.bonds.size(), 1, 0, 0);
    out += "SMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n";
    for (std::size_t k = 0; k < system.atoms.size(); ++k) {
        const Atom& atom = system.atoms[k];
        const std::string element = token(atom.element);
        fmt::format_to(sink, "{:>7} ", serials[k]);
        append_left_chars(out, element, 8);
        fmt::format_to(sink, " {:>10.6} {:>10.6} {:>10.6} ", F64{atom.pos.x}, F64{atom.pos.y}, F64{atom.pos.z});
        append_left_chars(out, atom.atom_type == "XX" ? element : token(atom.atom_type), 8);
        fmt::format_to(sink, " {:>5} ", atom.res_id == 0 ? 1 : atom.res_id);
        append_left_chars(out, atom.res_name.empty() ? std::string("RES") : token(to_upper(atom.res_name)), 8);
        fmt::format_to(sink, " {:>10.6}\n", F64{atom.charge});
    }
    out += "@<TRIPOS>BOND\n";
    // The reader finds bond ends through the serials, so a bond names its atoms by them.
    for (std::size_t b = 0; b < system.bonds.size(); ++b) {
        const Bond& bond = system.bonds[b];
        fmt::format_to(sink, "{:>6} {:>6} {:>6} {:>3}\n", b + 1, serials[bond.i], serials[bond.j],
                       bond_type(bond.order));
    }
    if (with_crysin) {
        const CellParameters p = cell_parameters(system.cell());
        out += "@<TRIPOS>CRYSIN\n";
        fmt::format_to(sink, "{:>10.4} {:>10.4} {:>10.4} {:>10.4} {:>10.4} {:>10.4} 1 1\n", F64{p.lengths.x},
                       F64{p.lengths.y}, F64{p.lengths.z}, F64{p.angles.x}, F64{p.angles.y}, F64{p.angles.z});
    }
    return out;
}

Result<void> write_mol2_file(const std::string& path, const System& system, bool with_crysin) {
    auto text = write_mol2(system, with_crysin);
    if (!text) return text.error();
    return write_file_atomic(path, *text);
}

}  // namespace kuvo
