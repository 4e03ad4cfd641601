// MOL2 (Tripos record) files: the MOLECULE, CRYSIN, ATOM and BOND records are read; systems are
// written with an optional CRYSIN cell record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

struct Mol2Data {
    std::optional<Mat3> cell;  // rows a, b, c in Angstrom; from the last CRYSIN line read
    std::string name;          // the first MOLECULE record's name line, or its counts line when blank
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

// Reads every line of the four known sections; other sections are skipped. Atoms: id = file id
// minus 1 (file id itself in a MOLECULE record that numbers an atom 0, so that no id wraps),
// element = SYBYL type up to its first ".", charge from token 9 when it reads. The ids of a later
// MOLECULE record continue after the largest id of the earlier records, so ids are unique across
// records. Bond atom ids are looked up among the atom ids of the same MOLECULE record, so files
// with several molecules or ids out of order keep their bonds on the right atoms.
// Every ATOM and BOND section belongs to a MOLECULE record, whose second line (blank lines
// counted, comments not) is its counts line: the atoms, then optionally the bonds. A record's ATOM
// and BOND sections must hold exactly as many readable lines as it declares, and a CRYSIN section
// a line of all 8 fields, so a cut file does not read as a smaller molecule or in another cell; a
// cut between two records, or just before a CRYSIN record, leaves whole records and reads as them.
// Errors: kind Parse for text that does not follow the format (numbers, counts, sections that miss
// or add lines, cut record type lines, bond types or CRYSIN lines, broken UTF-8 or control
// characters in an atom type); kind Value for a bond naming an unknown atom id and for ids that
// cannot continue within 64 bits. The messages are pinned in tests/cpp/parsers/mol2_reader_test.cpp.
Result<Mol2Data> parse_mol2(std::string_view text);
Result<Template> parse_mol2_template(std::string_view text);
// The CRYSIN cell, or a cube of edge 20 Angstrom when the text has none.
Result<System> parse_mol2_system(std::string_view text);

// The MOL2 text of a system, named "KUVO_System". White space and control characters in names
// become "_", and an empty name is written as "_" so that every line keeps its tokens. Atoms are
// written with the serial id + 1 when the ids are distinct (and none is the largest value), else
// with their position + 1, so that no two atoms share a serial; bonds name their atoms by these
// serials, as the reader looks them up. A bond naming an atom outside the list is refused with
// check_bond_indices' error.
Result<std::string> write_mol2(const System& system, bool with_crysin);

// write_mol2, then the text written to `path` through a temporary file renamed over it.
Result<void> write_mol2_file(const std::string& path, const System& system, bool with_crysin);

}  // namespace kuvo
