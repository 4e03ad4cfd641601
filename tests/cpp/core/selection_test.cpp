/*
 * Tests the text selection language. select_atoms turns a query into indices: a bare element name,
 * or forms for element, type, index lists and ranges, and residue names, combined with `not` and
 * `and`. select_pair splits a query into group A and group B at a separator. check_indices_below
 * bounds-checks indices against an atom count. select_atoms_within and select_pair_within select
 * first, then ask a callback for the frame's atom count and check the groups against it. The cases
 * pin down case folding, whitespace, duplicates and their order, 64-bit extremes, range limits and
 * the exact error messages.
 */
#include "core/selection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kuvo {
namespace {

using Indices = std::vector<std::size_t>;

// Element texts in mixed case, one empty, one non-ASCII pair, and indices that are not the list
// positions, so that a filter returning positions instead of `index` shows.
std::vector<AtomInfo> sample_atoms() {
    const struct {
        const char* element;
        const char* res;
        std::uint64_t type;
    } rows[] = {
        {"O", "SOL", 1}, {"H", "SOL", 2}, {"h", "sol", 2}, {"o", "WAT", 1}, {"C1", "LIG", 3},
        {"", "LIG", 3},  {"ö", "X", 4},   {"Ö", "X", 4},   {"5", "MOL", 5},
    };
    std::vector<AtomInfo> atoms;
    std::uint64_t index = 10;
    // Indices start at 10 and run with the list position, so position 0 is index 10.
    for (const auto& r : rows) atoms.push_back({r.element, r.res, index++, r.type});
    return atoms;
}

TEST(SelectAtoms, EachFormSelectsWhatItNames) {
    const auto atoms = sample_atoms();
    const struct {
        const char* query;
        Indices expected;
    } cases[] = {
        {"O", {10, 13}},
        {"  o\t", {10, 13}},
        {"c1", {14}},
        {"", {15}},
        {"   ", {15}},
        {"TYPE 2", {11, 12}},
        {"type 2 3", {11, 12}},
        {"type +4", {16, 17}},
        {"index 0 to 3", {0, 1, 2, 3}},
        {"index 3 to 0", {}},
        {"index 1 5 7 to 9", {1, 2, 3, 4, 5, 6, 7}},
        {"index 2:5", {2, 3, 4}},
        {"index 5:5", {}},
        {"index 4 4 x 1", {4, 4, 1}},
        {"index 1:2:3", {}},
        {"index 99", {99}},
        {"INDEX 7 3 7 AND index 7", {7, 7}},
        {"index 7 3 7 and index 3 7 and index 3", {3}},
        {"not type 1", {11, 12, 14, 15, 16, 17, 18}},
        {"not element Xx", {10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"not not index 12 11 11 99", {11, 12}},
        {"x and  and y", {}},
        {"h and not index 11", {12}},
        // Kept sets both dense (across a 64-bit word) and sparse (far-apart values).
        {"index 1 64 70 65 200 2 and index 2 to 65 and index 63 64 1 65 2", {64, 65, 2}},
        {"index 5 18446744073709551615 7 and index 18446744073709551615 0 5", {5, 18446744073709551615u}},
        {"not index 11 to 16777215 and index 10 to 20", {10}},
        {"index 0 to 20 and index 15 3 15 40 and index 3 to 40", {3, 15}},
        {"index 5 to 9 and index 7:20", {7, 8, 9}},
        {"index 5 to 9 and index 10:20", {}},
        {"ELEMENT o", {10, 13}},
        {"element Ö", {16}},
        {"Ö", {16}},
        {"resname sol", {10, 11, 12}},
        {"Residue lig extra", {14, 15}},
        {"5", {18}},
        {"sol", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = select_atoms(atoms, c.query);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.expected);
    }
}

TEST(SelectAtoms, ErrorsOfEveryFormAndOfAnyPart) {
    const auto atoms = sample_atoms();
    const struct {
        const char* query;
        const char* message;
    } cases[] = {
        {"type", "Missing type ID"},
        {"type x", "invalid digit found in string"},
        {"type -1", "invalid digit found in string"},
        {"type +", "invalid digit found in string"},
        {"type 18446744073709551616", "number too large to fit in target type"},
        {"index", "Missing index range"},
        {"index :5", "cannot parse integer from empty string"},
        {"index 2:", "cannot parse integer from empty string"},
        {"index a to 3", "invalid digit found in string"},
        {"index 1 to b", "invalid digit found in string"},
        {"element", "Missing element name"},
        {"resname", "Missing residue name"},
        {"residue", "Missing residue name"},
        {"not", "Missing selection after 'not'"},
        {"not   ", "Missing selection after 'not'"},
        {"not not type", "Missing type ID"},
        {"o and type x and element", "invalid digit found in string"},
        {"index 0 to 16777216", "Index range too large: 16777217 entries (at most 16777216)"},
        {"index 0 to 18446744073709551615", "Index range too large: 18446744073709551616 entries (at most 16777216)"},
        {"index 1:18446744073709551615", "Index range too large: 18446744073709551614 entries (at most 16777216)"},
    };
    // Each message is the first failure met scanning left to right: a missing argument, an
    // unparsable number (a sign of "-" included), a value over 64 bits, or a range of more than
    // 16777216 entries. Entry counts are printed even past 64 bits, for example 0 to 2^64 - 1
    // being 18446744073709551616.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = select_atoms(atoms, c.query);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // 1 to 16777216 holds exactly 16777216 entries, which is the limit itself.
    EXPECT_TRUE(select_atoms(atoms, "index 1 to 16777216"));  // exactly the largest range
}

TEST(SelectPair, SeparatorsInTheirOrder) {
    const auto atoms = sample_atoms();
    const struct {
        const char* query;
        Indices a, b;
    } cases[] = {
        {"element O and not index 10 with element H", {13}, {11, 12}},
        {"O-H", {10, 13}, {11, 12}},
        {"Type 1 WITH type 2", {10, 13}, {11, 12}},
        {"index 0-5", {0}, {18}},
        {"type 1", {10, 13}, {10, 13}},
        {"type 1 - type-2", {10, 13}, {}},        // " - " before "-": group B is the word "type-2"
        {"index 3-4 with type 2", {}, {11, 12}},  // " with " wins; "3-4" is no number
        {"index 0 to 2 with index 1:3", {0, 1, 2}, {1, 2}},
    };
    // " with " is tried first, then " - ", then a bare "-", matched in any case. Without a
    // separator both groups come from the whole query, and "index 0-5" yields index 0 and the
    // element "5" (atom 18).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = select_pair(atoms, c.query);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->group_a, c.a);
        EXPECT_EQ(r->group_b, c.b);
    }
    const struct {
        const char* query;
        const char* message;
    } errors[] = {
        {"type 1 with type", "Missing type ID"},
        {"element with type", "Missing element name"},             // group A fails first
        {"index 2:-3", "cannot parse integer from empty string"},  // the hyphen splits off "index 2:"
    };
    // Group A is parsed before group B, so its error is the one reported.
    for (const auto& c : errors) {
        SCOPED_TRACE(c.query);
        const auto r = select_pair(atoms, c.query);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(CheckIndicesBelow, NamesTheFirstIndexAtOrAboveTheAtomCount) {
    EXPECT_TRUE(check_indices_below(Indices{}, 0));
    EXPECT_TRUE(check_indices_below(Indices{4, 0, 4}, 5));
    // The first index in list order that is at or above the count is named, so 7 is reported
    // rather than 9.
    const auto r = check_indices_below(Indices{1, 7, 5, 9}, 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Value);
    EXPECT_EQ(r.error().message(), "Index 7 is out of bounds for system with 5 atoms");
}

// The frames are asked for their atom count only after the query has selected, and the groups are
// checked against whatever count they give, group A first.
TEST(SelectWithin, SelectsThenAsksTheFramesThenChecksGroupAFirst) {
    const auto atoms = sample_atoms();
    int asked = 0;
    // count(n) builds a callback that records each call in `asked` and reports n atoms.
    const auto count = [&](std::size_t n) {
        return [&asked, n](const auto&) -> Result<std::size_t> {
            ++asked;
            return n;
        };
    };
    const auto bad_query = select_pair_within(atoms, "type", count(100));
    ASSERT_FALSE(bad_query);
    EXPECT_EQ(bad_query.error().kind(), ErrorKind::Parse);
    EXPECT_FALSE(select_atoms_within(atoms, "type", count(100)));
    // A query that fails to parse never reaches the callback.
    EXPECT_EQ(asked, 0);

    // The callback receives the chosen indices, and its own error is returned unchanged.
    const auto refused = select_atoms_within(atoms, "element O", [](std::span<const std::size_t> chosen) {
        EXPECT_EQ(Indices(chosen.begin(), chosen.end()), (Indices{10, 13}));
        return Result<std::size_t>(Error(ErrorKind::Value, "no frames"));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "no frames");

    const auto group_a = select_pair_within(atoms, "index 7 with index 9", count(5));
    ASSERT_FALSE(group_a);
    // Group A (7) is checked first against 5 atoms, so group B's 9 is never reported.
    EXPECT_EQ(group_a.error().message(), "Index 7 is out of bounds for system with 5 atoms");

    const auto pair = select_pair_within(atoms, "element O with element H", count(14));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->group_a, (Indices{10, 13}));
    EXPECT_EQ(pair->group_b, (Indices{11, 12}));
    // The largest chosen index is 13, so a count of 14 passes and a count of 13 fails.
    const auto too_few = select_atoms_within(atoms, "element O", count(13));
    ASSERT_FALSE(too_few);
    EXPECT_EQ(too_few.error().message(), "Index 13 is out of bounds for system with 13 atoms");
}

}  // namespace
}  // namespace kuvo
