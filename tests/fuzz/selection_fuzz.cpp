// Smart Query over a small atom list: any text must give a value or an error, never a crash, a
// hang or a blow-up; a filter yields each record at most once and only records' indices; a pair
// query without a separator gives two equal groups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/selection.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kuvo::fuzz::check;

const std::vector<kuvo::AtomInfo>& atoms() {
    static const std::vector<kuvo::AtomInfo> list = [] {
        const char* elements[] = {"O", "H", "h", "C", "", "1", "Ö", "ö", "Na", "2"};
        const char* residues[] = {"SOL", "SOL", "sol", "LIG", "LIG", "MOL", "X", "x", "ION", "MOL"};
        std::vector<kuvo::AtomInfo> out;
        for (std::uint64_t k = 0; k < 10; ++k) out.push_back({elements[k], residues[k], k, k % 3 + 1});
        return out;
    }();
    return list;
}

// The query as select_atoms reads it contains the keyword somewhere.
bool has_index_form(std::string_view query) { return kuvo::to_lower(query).find("index") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    if (!kuvo::is_valid_utf8(query)) return 0;  // callers hand over UTF-8 text only

    const auto single = kuvo::select_atoms(atoms(), query);
    if (single && !has_index_form(query)) {
        // Without the index form every entry comes from a record and no filter repeats one.
        check(single->size() <= atoms().size(), "a filter yields more entries than records");
        for (const std::size_t index : *single) check(index < atoms().size(), "an index from nowhere");
    }

    const auto pair = kuvo::select_pair(atoms(), query);
    if (query.find('-') == std::string_view::npos) {
        bool with = false;
        for (std::size_t k = 0; k + 6 <= query.size() && !with; ++k) {
            std::string word(query.substr(k, 6));
            for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            with = word == " with ";
        }
        if (!with) {
            check(static_cast<bool>(pair) == static_cast<bool>(single), "pair and single disagree");
            if (pair) {
                check(pair->group_a == *single, "group A is not the single selection");
                check(pair->group_b == *single, "group B is not the single selection");
            }
        }
    }
    return 0;
}
