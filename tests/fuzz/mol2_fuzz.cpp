// MOL2 reader, and the writer on whatever the reader accepts: the writer either refuses the
// system or writes a text that reads back as the same system, up to what the format keeps
// (coordinates and charges to 6 decimals, ids when they are distinct).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "parsers/mol2.h"
#include "platform/format.h"
#include "platform/numbers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kuvo::fuzz::check;

bool ids_distinct(const std::vector<kuvo::Atom>& atoms) {
    std::vector<std::uint64_t> ids;
    for (const kuvo::Atom& atom : atoms) ids.push_back(atom.id);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end() &&
           (ids.empty() || ids.back() != std::numeric_limits<std::uint64_t>::max());
}

bool same_at_decimals(double written, double read, int decimals) {
    return kuvo::fuzz::same_number(read, *kuvo::parse_f64(kuvo::format_fixed(written, decimals)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto first = kuvo::parse_mol2_system(text);
    if (!first) return 0;
    const auto written = kuvo::write_mol2(*first, true);
    if (!written) return 0;
    const auto back = kuvo::parse_mol2_system(*written);
    check(back.ok(), "a written MOL2 text does not read");

    const bool keeps_ids = ids_distinct(first->atoms);
    check(back->atoms.size() == first->atoms.size(), "atom count changed");
    for (std::size_t k = 0; k < back->atoms.size(); ++k) {
        const kuvo::Atom& before = first->atoms[k];
        const kuvo::Atom& after = back->atoms[k];
        check(after.id == (keeps_ids ? before.id : k), "atom id changed");
        // The reader refuses types the writer would change, so elements and types come back as read.
        check(after.element == before.element, "element changed");
        check(after.atom_type == (before.atom_type == "XX" ? before.element : before.atom_type), "atom type changed");
        for (std::size_t c = 0; c < 3; ++c)
            check(same_at_decimals(before.pos[c], after.pos[c], 6), "coordinate changed beyond its 6 decimals");
        check(same_at_decimals(before.charge, after.charge, 6), "charge changed beyond its 6 decimals");
    }
    check(back->bonds == first->bonds, "bonds changed");

    // Written again, the read-back system gives the same atom and bond records. Residue names
    // come from the MOLECULE name on reading, so they are put back first.
    kuvo::System renamed = *back;
    for (std::size_t k = 0; k < renamed.atoms.size(); ++k) renamed.atoms[k].res_name = first->atoms[k].res_name;
    const auto again = kuvo::write_mol2(renamed, false);
    check(again.ok(), "a read-back system is refused");
    const std::string_view records(*written);
    check(records.substr(0, again->size()) == *again, "second write differs");
    return 0;
}
