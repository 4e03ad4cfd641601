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

// The reader stops at the first "$$$$", so the name must not contain one.
std::string header_name(std::string_view name) {
    std::string out = replace_blanks_and_controls(name, '_');
    for (std::size_t at = out.find("$$$$"); at != std::string::npos; at = out.find("$$$$")) out[at] = '_';
    return out;
}

unsigned long long bond_type(double order) {
    if (std::abs(order - 1.5) < 0.1) return 4;
    return saturating_cast<std::uint64_t>(std::round(order));
}

}  // namespace

Result<std::string> write_mol(std::string_view name, const Template& body) {
    if (body.atoms.size() > kMaxCount)
        return Error(ErrorKind::Value, "Too many atoms for a MOL file: " + std::to_string(body.atoms.size()) + " (at most 999)");
    if (body.bonds.size() > kMaxCount)
        return Error(ErrorKind::Value, "Too many bonds for a MOL file: " + std::to_string(body.bonds.size()) + " (at most 999)");
    if (auto ok = check_bond_indices(body.bonds, body.atoms.size()); !ok) return ok.error();

    std::string out = header_name(name);
    out += "\n  KUVO-v0.9.1\n\n";
    out += fmt::format("{:>3}{:>3}  0  0  0  0  0  0  0  0999 V2000\n", body.atoms.size(), body.bonds.size());
    for (std::size_t k = 0; k < body.atoms.size(); ++k) {
        const Atom& atom = body.atoms[k];
        for (std::size_t c = 0; c < 3; ++c) {
            const std::string text = format_fixed(atom.pos[c], 4);
            if (text.size() > 10)
                return Error(ErrorKind::Value, "Coordinate too wide for a MOL file: '" + text + "' (atom index " + std::to_string(k) + ")");
            columns::append_right(out, text, 10);
        }
        const std::string element = replace_blanks_and_controls(atom.element, '_');
        if (element.size() > 3)
            return Error(ErrorKind::Value, "Element too long for a MOL file: '" + element + "' (atom index " + std::to_string(k) + ")");
        out += ' ';
        columns::append_left(out, element, 3);
        out += " 0  0  0  0  0  0  0  0  0  0  0  0\n";
    }
    for (const Bond& bond : body.bonds)
        out += fmt::format("{:>3}{:>3}{:>3}  0  0  0  0\n", bond.i + 1, bond.j + 1, bond_type(bond.order));
    out += "M  END\n";
    return out;
}

Result<void> write_mol_file(const std::string& path, std::string_view name, const Template& body) {
    auto text = write_mol(name, body);
    if (!text) return text.error();
    return write_file_atomic(path, *text);
}

}  // namespace kuvo
