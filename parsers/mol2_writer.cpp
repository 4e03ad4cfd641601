#include <algorithm>
#include <cmath>
#include <string>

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
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
    out += text;
    if (characters < width) out.append(width - characters, ' ');
}

}  // namespace

std::string write_mol2(const System& system, bool with_crysin) {
    std::string out;
    out.reserve(96 * system.atoms.size() + 32 * system.bonds.size() + 256);
    auto sink = std::back_inserter(out);
    out += "@<TRIPOS>MOLECULE\nKUVO_System\n";
    fmt::format_to(sink, "{:>5} {:>5} {:>5} {:>5} {:>5}\n", system.atoms.size(), system.bonds.size(), 1, 0, 0);
    out += "SMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n";
    for (const Atom& atom : system.atoms) {
        const std::string element = token(atom.element);
        fmt::format_to(sink, "{:>7} ", atom.id + 1);
        append_left_chars(out, element, 8);
        fmt::format_to(sink, " {:>10.6} {:>10.6} {:>10.6} ", F64{atom.pos.x}, F64{atom.pos.y}, F64{atom.pos.z});
        append_left_chars(out, atom.atom_type == "XX" ? element : token(atom.atom_type), 8);
        fmt::format_to(sink, " {:>5} ", atom.res_id == 0 ? 1 : atom.res_id);
        append_left_chars(out, atom.res_name.empty() ? std::string("RES") : token(to_upper(atom.res_name)), 8);
        fmt::format_to(sink, " {:>10.6}\n", F64{atom.charge});
    }
    out += "@<TRIPOS>BOND\n";
    // The reader finds bond ends through the atom ids, so a bond names its atoms by the ids written
    // above; that is position + 1 whenever ids are list positions.
    const auto written_id = [&](std::uint64_t index) {
        return index < system.atoms.size() ? system.atoms[index].id + 1 : index + 1;
    };
    for (std::size_t b = 0; b < system.bonds.size(); ++b) {
        const Bond& bond = system.bonds[b];
        fmt::format_to(sink, "{:>6} {:>6} {:>6} {:>3}\n", b + 1, written_id(bond.i), written_id(bond.j),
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
    return write_file_atomic(path, write_mol2(system, with_crysin));
}

}  // namespace kuvo
