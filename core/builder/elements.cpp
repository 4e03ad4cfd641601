// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
#include "core/builder/elements.h"

#include "platform/text.h"

namespace kuvo {

// Returns a function-local static constexpr table, so every call yields the same array; rows run
// in atomic-number order, so row k holds atomic number k + 1 (rows()[5] is "C", 6, 12.011), and
// symbols are stored upper case for lookup to compare against.
const std::array<ElementRow, 103>& ElementTable::rows() {
    // clang-format off
    static constexpr std::array<ElementRow, 103> table{{
        {"H", 1, 1.008},
        {"HE", 2, 4.0026},
        {"LI", 3, 6.94},
        {"BE", 4, 9.0122},
        {"B", 5, 10.81},
        {"C", 6, 12.011},
        {"N", 7, 14.007},
        {"O", 8, 15.999},
        {"F", 9, 18.998},
        {"NE", 10, 20.18},
        {"NA", 11, 22.99},
        {"MG", 12, 24.305},
        {"AL", 13, 26.982},
        {"SI", 14, 28.085},
        {"P", 15, 30.974},
        {"S", 16, 32.06},
        {"CL", 17, 35.45},
        {"AR", 18, 39.948},
        {"K", 19, 39.098},
        {"CA", 20, 40.078},
        {"SC", 21, 44.956},
        {"TI", 22, 47.867},
        {"V", 23, 50.942},
        {"CR", 24, 51.996},
        {"MN", 25, 54.938},
        {"FE", 26, 55.845},
        {"CO", 27, 58.933},
        {"NI", 28, 58.693},
        {"CU", 29, 63.546},
        {"ZN", 30, 65.38},
        {"GA", 31, 69.723},
        {"GE", 32, 72.63},
        {"AS", 33, 74.922},
        {"SE", 34, 78.971},
        {"BR", 35, 79.904},
        {"KR", 36, 83.798},
        {"RB", 37, 85.468},
        {"SR", 38, 87.62},
        {"Y", 39, 88.906},
        {"ZR", 40, 91.224},
        {"NB", 41, 92.906},
        {"MO", 42, 95.95},
        {"TC", 43, 98.0},
        {"RU", 44, 101.07},
        {"RH", 45, 102.91},
        {"PD", 46, 106.42},
        {"AG", 47, 107.87},
        {"CD", 48, 112.41},
        {"IN", 49, 114.82},
        {"SN", 50, 118.71},
        {"SB", 51, 121.76},
        {"TE", 52, 127.6},
        {"I", 53, 126.9},
        {"XE", 54, 131.29},
        {"CS", 55, 132.91},
        {"BA", 56, 137.33},
        {"LA", 57, 138.91},
        {"CE", 58, 140.12},
        {"PR", 59, 140.91},
        {"ND", 60, 144.24},
        {"PM", 61, 145.0},
        {"SM", 62, 150.36},
        {"EU", 63, 151.96},
        {"GD", 64, 157.25},
        {"TB", 65, 158.93},
        {"DY", 66, 162.5},
        {"HO", 67, 164.93},
        {"ER", 68, 167.26},
        {"TM", 69, 168.93},
        {"YB", 70, 173.05},
        {"LU", 71, 174.97},
        {"HF", 72, 178.49},
        {"TA", 73, 180.95},
        {"W", 74, 183.84},
        {"RE", 75, 186.21},
        {"OS", 76, 190.23},
        {"IR", 77, 192.22},
        {"PT", 78, 195.08},
        {"AU", 79, 196.97},
        {"HG", 80, 200.59},
        {"TL", 81, 204.38},
        {"PB", 82, 207.2},
        {"BI", 83, 208.98},
        {"PO", 84, 209.0},
        {"AT", 85, 210.0},
        {"RN", 86, 222.0},
        {"FR", 87, 223.0},
        {"RA", 88, 226.0},
        {"AC", 89, 227.0},
        {"TH", 90, 232.04},
        {"PA", 91, 231.04},
        {"U", 92, 238.03},
        {"NP", 93, 237.0},
        {"PU", 94, 244.0},
        {"AM", 95, 243.0},
        {"CM", 96, 247.0},
        {"BK", 97, 247.0},
        {"CF", 98, 251.0},
        {"ES", 99, 252.0},
        {"FM", 100, 257.0},
        {"MD", 101, 258.0},
        {"NO", 102, 259.0},
        {"LR", 103, 262.0},
    }};
    // clang-format on
    return table;
}

// Scans the 103 rows linearly. The short-text path avoids building a std::string for the common
// one- or two-letter ASCII symbols.
const ElementRow* ElementTable::lookup(std::string_view symbol) {
    // Every table symbol is ASCII, one to two letters; longer or non-letter text cannot match
    // unless case mapping shortens it, which only non-ASCII text can do.
    if (symbol.size() <= 2) {
        // Two bytes suffice because this branch only runs for at most two characters; the key
        // below is sized to symbol.size(), so unwritten bytes are never read.
        char upper[2];
        bool ascii_letters = true;
        for (std::size_t k = 0; k < symbol.size(); ++k) {
            const char c = symbol[k];
            // Maps ASCII case by arithmetic: "cl" becomes "CL" and "Fe" becomes "FE".
            if (c >= 'a' && c <= 'z')
                upper[k] = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                upper[k] = c;
            else
                ascii_letters = false;
        }
        // Any byte that is not an ASCII letter, such as a digit, a space or part of a multi-byte
        // character ("C1", " C"), sends the text to the general path below. The result then
        // follows the full upper-case mapping the header promises.
        if (ascii_letters) {
            const std::string_view key(upper, symbol.size());
            for (const ElementRow& row : rows())
                if (row.symbol == key) return &row;
            // A miss on an all-ASCII-letter key ends here. The general path would map those
            // letters the same way, so it would miss too.
            return nullptr;
        }
    }
    // The text is not trimmed: " Cl" becomes " CL", which matches no row, so it yields nullptr.
    const std::string upper = to_upper(symbol);
    for (const ElementRow& row : rows())
        if (row.symbol == upper) return &row;
    return nullptr;
}

// A missing symbol maps to 0.0. For example, "c" is looked up as "C" and gives 12.011.
double atomic_mass(std::string_view symbol) {
    const ElementRow* row = ElementTable::lookup(symbol);
    return row != nullptr ? row->mass : 0.0;
}

// Zero marks an unknown symbol and cannot be confused with a real entry, because the table's
// atomic numbers start at 1.
std::uint64_t atomic_number(std::string_view symbol) {
    const ElementRow* row = ElementTable::lookup(symbol);
    return row != nullptr ? row->atomic_number : 0;
}

}  // namespace kuvo
