#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/builder/system.h"
#include "parsers/columns.h"
#include "parsers/mol.h"
#include "platform/format.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

constexpr std::size_t kMaxCount = 999;  // three-column count fields

// The title is a line of its own, so its blanks stay; control characters (C0, DEL, and C1,
// which is 0xC2 0x80-0x9F in UTF-8) are dropped. Other bytes pass unchanged, also where they are
// not valid UTF-8, since the reader takes the line as bytes; so a 0xC2 left before a dropped
// control must not meet a continuation byte after it and make a C1 control. The reader stops at
// the first "$$$$", so one is broken up, also where dropping a control makes it.
std::string title_line(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (byte >= 0x80 && byte <= 0x9F && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
            out.pop_back();
            continue;
        }
        out += ch;
    }
    for (std::size_t at = out.find("$$$$"); at != std::string::npos; at = out.find("$$$$")) out[at] = '_';
    return out;
}

Error bond_error(std::string_view what, double order, std::size_t b) {
    return Error(ErrorKind::Value, fmt::format("{}: '{}' (bond index {})", what, order, b));
}

// V2000 type 4 is aromatic, so an order within 0.1 of 1.5 is written as 4; any other order is
// rounded half away from zero. The reader takes any other type as the order itself, so an order
// is refused when its type cannot say it: not finite or negative, wider than the three columns,
// or rounding to 4 (V2000 has no quadruple type, 4 would read back aromatic).
Result<unsigned long long> bond_type(double order, std::size_t b) {
    if (std::abs(order - 1.5) < 0.1) return 4;
    if (!std::isfinite(order) || order < 0.0)
        return bond_error("Bond order not finite and non-negative for a MOL file", order, b);
    const auto type = saturating_cast<std::uint64_t>(std::round(order));
    if (type > 999) return bond_error("Bond order too large for a MOL file", order, b);
    if (type == 4) return bond_error("Bond order has no MOL bond type", order, b);
    return type;
}

}  // namespace

Result<std::string> write_mol(std::string_view name, const Template& body) {
    if (body.atoms.size() > kMaxCount)
        return Error(ErrorKind::Value,
                     fmt::format("Too many atoms for a MOL file: {} (at most 999)", body.atoms.size()));
    if (body.bonds.size() > kMaxCount)
        return Error(ErrorKind::Value,
                     fmt::format("Too many bonds for a MOL file: {} (at most 999)", body.bonds.size()));
    if (auto ok = check_bond_indices(body.bonds, body.atoms.size()); !ok) return ok.error();

    std::string out = title_line(name);
    out += "\n  KUVO-v0.9.1\n\n";
    out += fmt::format("{:>3}{:>3}  0  0  0  0  0  0  0  0999 V2000\n", body.atoms.size(), body.bonds.size());
    for (std::size_t k = 0; k < body.atoms.size(); ++k) {
        const Atom& atom = body.atoms[k];
        for (std::size_t c = 0; c < 3; ++c) {
            const std::string text = format_fixed(atom.pos[c], 4);
            if (text.size() > 10)
                return Error(ErrorKind::Value,
                             fmt::format("Coordinate too wide for a MOL file: '{}' (atom index {})", text, k));
            columns::append_right(out, text, 10);
        }
        const std::string element = replace_blanks_and_controls(atom.element, '_');
        if (element.size() > 3)
            return Error(ErrorKind::Value,
                         fmt::format("Element too long for a MOL file: '{}' (atom index {})", element, k));
        out += ' ';
        columns::append_left(out, element, 3);
        out += " 0  0  0  0  0  0  0  0  0  0  0  0\n";
    }
    for (std::size_t b = 0; b < body.bonds.size(); ++b) {
        const Bond& bond = body.bonds[b];
        const auto type = bond_type(bond.order, b);
        if (!type) return type.error();
        out += fmt::format("{:>3}{:>3}{:>3}  0  0  0  0\n", bond.i + 1, bond.j + 1, *type);
    }
    out += "M  END\n";
    return out;
}

Result<void> write_mol_file(const std::string& path, std::string_view name, const Template& body) {
    auto text = write_mol(name, body);
    if (!text) return text.error();
    return write_file_atomic(path, *text);
}

}  // namespace kuvo
