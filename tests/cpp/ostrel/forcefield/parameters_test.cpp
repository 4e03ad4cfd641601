/*
 * Checks the built-in UFF parameter table and the lookups over it. UFF_PARAMETERS is checked for
 * its row count, its first and last labels, a sample of exact rows and which rows carry a torsion
 * barrier. find_uff_row and find_uff_params are checked on chosen queries, and on every element's
 * "symbol_" fallback label as built from element_symbol.
 */
#include "ostrel/forcefield/parameters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "ostrel/forcefield/typing.h"

namespace kuvo::ostrel {
namespace {

TEST(UffParameters, TellingRowsHoldThePublishedValues) {
    // The count, the first row and the last row together guard against rows being added, dropped
    // or reordered.
    EXPECT_EQ(UFF_PARAMETERS.size(), 129u);
    EXPECT_EQ(UFF_PARAMETERS.front().label, "Du");
    EXPECT_EQ(UFF_PARAMETERS.back().label, "Lw6+3");
    const UffParams rows[] = {
        {"Du", 0.01, 180.0, 0.4, 5000.0, 12.0, 10.0, 9.66, 0.0},
        {"H_", 0.354, 180.0, 2.886, 0.044, 12.0, 0.712, 4.528, 0.0},
        {"D", 0.354, 180.0, 2.886, 0.044, 12.0, 0.712, 4.528, 0.0},
        {"H_b", 0.46, 83.5, 2.886, 0.044, 12.0, 0.712, 4.528, 0.0},
        {"C_3", 0.757, 109.47, 3.851, 0.105, 12.73, 1.912, 5.343, 2.119},
        {"C_R", 0.729, 120.0, 3.851, 0.105, 12.73, 1.912, 5.343, 0.0},
        {"C_2", 0.732, 120.0, 3.851, 0.105, 12.73, 1.912, 5.343, 0.0},
        {"N_3", 0.7, 106.7, 3.66, 0.069, 13.407, 2.544, 6.899, 0.45},
        {"O_3", 0.658, 104.51, 3.5, 0.06, 14.085, 2.3, 8.741, 0.018},
        {"S_3+2", 1.064, 92.1, 4.035, 0.274, 13.969, 2.703, 6.928, 0.484},
        {"I_", 1.382, 180.0, 4.5, 0.339, 15.0, 2.65, 6.822, 0.0},
        {"Xe4+4", 1.267, 90.0, 4.404, 0.332, 12.0, 0.556, 7.595, 0.0},
        {"Lw6+3", 1.698, 90.0, 3.236, 0.011, 12.0, 3.9, 3.5, 0.0},
    };
    // Each sample row must be found by its own label and compare equal field by field, so a change
    // to any single value fails here.
    for (const UffParams& expected : rows) {
        SCOPED_TRACE(std::string(expected.label));
        const auto found = find_uff_params(expected.label);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, expected);
    }
}

TEST(UffParameters, OnlyTwentySp3RowsCarryATorsionBarrier) {
    const std::set<std::string> with_barrier{"C_3",   "N_3",   "O_3",   "O_3_z", "Si3",   "P_3+3", "P_3+5",
                                             "P_3+q", "S_3+2", "S_3+4", "S_3+6", "Ge3",   "As3+3", "Se3+2",
                                             "Sn3",   "Sb3+3", "Te3+2", "Pb3",   "Bi3+3", "Po3+2"};
    for (const UffParams& row : UFF_PARAMETERS) {
        SCOPED_TRACE(std::string(row.label));
        // The check runs both ways: a listed label with a zero Vi fails, and so does an unlisted
        // label with a nonzero Vi.
        EXPECT_EQ(row.Vi != 0.0, with_barrier.count(std::string(row.label)) == 1);
    }
}

TEST(FindUffParams, ResolvesLabelsByTheFivePassPrecedence) {
    const struct {
        const char* query;
        const char* row;  // nullptr: nothing
    } cases[] = {
        {"I_", "I_"},     {"B_", "B_3"},      {"Fe_", "Fe3+2"}, {"He_", "He4+4"},     {"Kr_", "Kr4+4"},
        {"Dy_", "Dy6+3"}, {"Hg_", "Hg1+2"},   {"Ir_", "Ir6+3"}, {"Na_", "Na"},        {"Li_", "Li"},
        {"W_", "W_6+6"},  {"Ti_", "Ti3+4"},   {"X_", "Xe4+4"},  {"C_R", "C_R"},       {"O_3", "O_3"},
        {"Cl", "Cl"},     {"S_3+6", "S_3+6"}, {"Lr_", nullptr}, {"Unknown", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // When nothing matches, the pointer lookup and the optional lookup must agree.
        const UffParams* row = find_uff_row(c.query);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr);
            EXPECT_FALSE(find_uff_params(c.query));
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->label, c.row);
        }
    }
}

TEST(FindUffParams, EveryElementsFallbackLabelReachesItsFirstRow) {
    // A row belongs to the element its leading letters name ("Fe6+2" to Fe, "W_3+4" to W).
    auto element_of = [](std::string_view label) {
        std::size_t n = 0;
        while (n < label.size() && std::isalpha(static_cast<unsigned char>(label[n]))) ++n;
        return label.substr(0, n);
    };
    // The loop stops at 102 because "Lr_" resolves to no row, as the case list above shows.
    for (std::uint64_t z = 1; z <= 102; ++z) {
        const std::string symbol(element_symbol(z));
        SCOPED_TRACE(symbol);
        const UffParams* first = nullptr;
        for (const UffParams& row : UFF_PARAMETERS)
            if (element_of(row.label) == symbol) {
                first = &row;
                break;
            }
        ASSERT_NE(first, nullptr);
        // Pointers are compared, so the lookup must return that very table entry, not an equal
        // copy.
        EXPECT_EQ(find_uff_row(symbol + "_"), first);
    }
}

}  // namespace
}  // namespace kuvo::ostrel
