// MOL files (and the first record of SDF files) in the V2000 connection-table layout: header,
// counts line, atom block, bond block. Property lines are neither read nor written, so charges,
// residues and atom types do not survive a MOL file.
#pragma once

#include <string>
#include <string_view>

#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// Reads the text before the first "$$$$". The trimmed first line names the molecule and becomes
// every atom's res_name; atoms get atom_type "XX" and id = their line's position in the atom
// block. Bond lines naming atom 0 are skipped. Atom lines under 34 bytes and bond lines under 9
// bytes (cut before their element or bond type) are refused, so a file cut inside its blocks
// never reads as a smaller molecule. Errors: kind Parse for text that does not follow the format
// (counts line, V3000, missing or short lines, numbers, broken UTF-8 or control characters in an
// element field, which the writer could not keep); kind Value for a bond naming an unknown atom. The
// messages are pinned in tests/cpp/parsers/mol_test.cpp.
Result<Template> parse_mol(std::string_view text);

// The MOL text of a template; reads only element and pos of the atoms. The name is the title
// line: it keeps its blanks, loses its control characters, and a "$$$$" in it is broken up to
// "_$$$". White space and control characters in the elements become "_". Bond types are 4 for
// orders within 0.1 of 1.5, else the order rounded half away from zero. Refuses what would not
// read back the same: more than 999 atoms or bonds, a coordinate wider than its 10 columns, an
// element longer than 3 bytes, a bond naming an atom outside the list, and a bond order that is
// not finite and non-negative, rounds above 999, or rounds to 4 without being aromatic.
Result<std::string> write_mol(std::string_view name, const Template& body);

// write_mol, then the text written to `path` through a temporary file renamed over it.
Result<void> write_mol_file(const std::string& path, std::string_view name, const Template& body);

}  // namespace kuvo
