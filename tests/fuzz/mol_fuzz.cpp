// MOL reader, and the writer on whatever the reader accepts: the writer either refuses the
// template or writes a text that reads back as the same template, up to what the format keeps
// (coordinates to 4 decimals, element names one token, bond orders by the writer's rounding).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parsers/mol.h"
#include "platform/format.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kuvo::fuzz::check;

double written_order(double order) {
    if (std::abs(order - 1.5) < 0.1) return 1.5;
    return std::round(order);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto first = kuvo::parse_mol(text);
    if (!first) return 0;
    // The raw first line as the name, so that blanks, controls and "$$$$" reach the title line.
    const std::string_view name = text.substr(0, text.find('\n'));
    const auto written = kuvo::write_mol(name, *first);
    if (!written) return 0;
    const auto back = kuvo::parse_mol(*written);
    check(back.ok(), "a written MOL text does not read");

    check(back->atoms.size() == first->atoms.size(), "atom count changed");
    for (std::size_t k = 0; k < back->atoms.size(); ++k) {
        const kuvo::Atom& before = first->atoms[k];
        const kuvo::Atom& after = back->atoms[k];
        check(before.id == k && after.id == k, "atom ids are not the atom lines");
        check(!kuvo::first_control_character(before.element), "an element holds a control character");
        check(after.element == kuvo::replace_blanks_and_controls(before.element, '_'), "element changed");
        for (std::size_t c = 0; c < 3; ++c)
            check(kuvo::fuzz::same_number(after.pos[c], *kuvo::parse_f64(kuvo::format_fixed(before.pos[c], 4))),
                  "coordinate changed beyond its 4 decimals");
        check(!kuvo::first_control_character(after.res_name) && after.res_name.find("$$$$") == std::string::npos,
              "title holds a control character or a record end");
        if (!kuvo::first_control_character(name)) check(after.res_name == kuvo::trim(name), "title changed");
    }
    check(back->bonds.size() == first->bonds.size(), "bond count changed");
    for (std::size_t b = 0; b < back->bonds.size(); ++b) {
        check(back->bonds[b].i == first->bonds[b].i && back->bonds[b].j == first->bonds[b].j, "bond moved");
        check(back->bonds[b].order == written_order(first->bonds[b].order), "bond order changed");
    }

    // Written again, the read-back template gives the same text after the title line.
    const auto again = kuvo::write_mol(back->atoms.empty() ? std::string() : back->atoms[0].res_name, *back);
    check(again.ok(), "a read-back template is refused");
    check(again->substr(again->find('\n')) == written->substr(written->find('\n')), "second write differs");
    return 0;
}
