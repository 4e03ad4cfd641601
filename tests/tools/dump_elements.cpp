// Prints kuvo's element data as "kind symbol number mass" lines, so the Python tests can compare
// it with independent tables.
#include <cstdio>

#include "core/builder/elements.h"

int main() {
    for (const auto& row : kuvo::ElementTable::rows())
        std::printf("table %.*s %llu %.17g\n", static_cast<int>(row.symbol.size()), row.symbol.data(),
                    static_cast<unsigned long long>(row.atomic_number), row.mass);
    for (std::size_t k = 0; k < kuvo::PERIODIC_SYMBOLS.size(); ++k)
        std::printf("periodic %.*s %zu 0\n", static_cast<int>(kuvo::PERIODIC_SYMBOLS[k].size()),
                    kuvo::PERIODIC_SYMBOLS[k].data(), k + 1);
}
