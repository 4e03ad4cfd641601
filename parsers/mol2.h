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
    std::string name;          // the first MOLECULE record's name line; empty when none
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

// Reads every line of the four known sections; other sections are skipped. Atoms: id = file id
// minus 1 (wrapping), element = SYBYL type up to its first ".", charge from token 9 when it reads.
// The ids of a later MOLECULE record continue after the largest id of the earlier records. Bond
// atom ids are looked up among the atom ids of the same MOLECULE record, so files with several
// molecules or ids out of order keep their bonds on the right atoms. Errors: the number
// parsers' messages for atom ids, coordinates, bond atom ids and CRYSIN numbers, and "Unknown
// atom id in MOL2 bond: {id}".
Result<Mol2Data> parse_mol2(std::string_view text);
Result<Template> parse_mol2_template(std::string_view text);
// The CRYSIN cell, or a cube of edge 20 Angstrom when the text has none.
Result<System> parse_mol2_system(std::string_view text);

// The MOL2 text of a system, named "KUVO_System". White space and control characters in names
// become "_", and an empty name is written as "_" so that every line keeps its tokens. Bonds name
// their atoms by the ids written in the atom lines (id + 1), as the reader looks them up.
std::string write_mol2(const System& system, bool with_crysin);

// write_mol2, then the text written to `path` through a temporary file renamed over it.
Result<void> write_mol2_file(const std::string& path, const System& system, bool with_crysin);

}  // namespace kuvo
