// The optimiser's loop as seen through its report.
#include "ostrel/optimizer/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "ostrel/optimizer/fire.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "tests/cpp/log_capture.h"
#include "tests/cpp/scoped_env.h"

namespace kuvo::ostrel {
namespace {

// With verbose set, optimize writes the header, the step rows and the summary. threshold 0.5 and
// max_steps appear in the header as 0.5000 and Max Iter.
RelaxOptions verbose_options(std::uint64_t max_steps) {
    RelaxOptions options;
    options.max_steps = max_steps;
    options.threshold = 0.5;
    options.num_threads = 0;
    options.cutoff = 6.0;
    options.history_size = 10;
    options.max_displacement = 0.2;
    options.verbose = true;
    return options;
}

// A bent, stretched water with charges.
UffSystem water() {
    // Oxygen at the origin and two hydrogens, bonded 0–1 and 0–2 with order 1.0. The charges sum
    // to zero, and their presence turns the header's Charges field to "Active (Wolf)".
    std::vector<UffAtom> atoms{UffAtom(8, {0, 0, 0}), UffAtom(1, {1.2, 0.1, 0}), UffAtom(1, {-0.2, 1.1, 0.1})};
    atoms[0].charge = -0.8, atoms[1].charge = 0.4, atoms[2].charge = 0.4;
    return UffSystem::create(PbcCell::none(), std::move(atoms), {{0, 1, 1.0f}, {0, 2, 1.0f}});
}

// Collects every log event optimize emits while the subscriber scope is open, in the order they
// are emitted. Tests can then index into the report line by line.
std::vector<log::Event> run(const RelaxOptions& options, UffSystem& system) {
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    optimize(options, system);
    return captured.events;
}

// This is exactly what log_header writes for water() under verbose_options(200), one event per
// entry. Its size is also the index of the first step row in later tests. Threads shows 1 although
// num_threads is 0, matching the 999-atom case of the worker-count test.
const std::vector<std::string> kWaterHeader{
    "\n================================ ostrel v1.0.7 =================================",
    "Atoms:     3          | Bonds:     2         ",
    "Cutoff:    6.0        | Threshold: 0.5000     kcal/mol/Å",
    "Threads:   1          | Charges:   Active (Wolf)",
    "Max Iter:  200        |                      ",
    std::string(80, '-'),
    "       | Fmax           | FRMS           | Total E          |           ",
    "Iter   | (kcal/mol/Å)   | (kcal/mol/Å)   | (kcal/mol)       | Status    ",
    std::string(80, '-'),
};

TEST(Report, HeaderRowsAndSummaryOfAConvergingRun) {
    UffSystem system = water();
    // A limit of 200 steps leaves room, since the run stops at step 57.
    const auto events = run(verbose_options(200), system);
    for (const auto& e : events) {
        // Every line of the report, summary included, goes to the same target at Info level.
        EXPECT_EQ(e.target, "ostrel::optimizer");
        EXPECT_EQ(e.level, log::Level::Info);
    }
    // Rows for steps 0, 10, 20, ... and the converging step, which carries the status. The
    // elapsed time is the only line that changes from run to run.
    std::vector<std::string> expected = kWaterHeader;
    // Rows use a 6-column step and 14-column Fmax and FRMS fields with four decimals, a 16-column
    // energy and a left-aligned 10-column status. The summary names "Atoms 1 and 2", the oxygen
    // and the first hydrogen, because the report counts atoms from one, as the bond warnings do.
    const std::vector<std::string> rest{
        "     0 |       292.3343 |       131.0307 |          44.8524 |           ",
        "    10 |        53.8088 |        24.5613 |          11.9970 |           ",
        "    20 |        10.0821 |         4.4840 |          10.6877 |           ",
        "    30 |         6.9971 |         3.3831 |          10.6527 |           ",
        "    40 |         3.2005 |         1.3650 |          10.5867 |           ",
        "    50 |         0.6983 |         0.3239 |          10.5772 |           ",
        "    57 |         0.2465 |         0.1173 |          10.5770 | FRMS-Conv ",
        std::string(80, '-'),
        "=== Optimization Finished ===",
        "Reason: FRMS-Conv           ",
        "(time)",
        "Final Energy: 10.5770         kcal/mol",
        "Final Fmax:   0.2465          kcal/mol/Å",
        "Final FRMS:   0.1173          kcal/mol/Å",
        "Min Distance: 1.0107          Å (Atoms 1 and 2)",
        "                                               ostrel - UFF relaxation with FIRE",
        std::string(80, '-') + "\n",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    // ASSERT so the loop below cannot index past the captured events.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        // Every line except the timing line is compared verbatim.
        if (expected[k] != "(time)") {
            EXPECT_EQ(events[k].message, expected[k]);
            continue;
        }
        // The groups are the total time, its padding spaces and the per-step average.
        const std::regex time(R"(Total Time: (\S+)( *) \(Avg: (\S+) / step\))");
        // A duration is written with three decimals and one of four units.
        const std::regex duration(R"(\d+\.\d{3}(s|ms|µs|ns))");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(events[k].message, m, time)) << events[k].message;
        EXPECT_TRUE(std::regex_match(m[1].str(), duration)) << m[1];
        EXPECT_TRUE(std::regex_match(m[3].str(), duration)) << m[3];
        // Left-aligned in 10 columns, where "µ" (two bytes) is one column.
        const std::size_t columns = m[1].length() - (m[1].str().find("µ") != std::string::npos ? 1 : 0);
        // Padding fills up to 10 columns and no further. "12.345ms" (8 columns) takes two spaces,
        // "1.234µs" (8 bytes, 7 columns) takes three, and a value of 10 or more columns gets none.
        EXPECT_EQ(columns + static_cast<std::size_t>(m[2].length()), std::max<std::size_t>(10, columns));
    }
}

TEST(Report, ALoneAtomEndsAsSoonAsTheWindowsAllow) {
    // No forces at all: with history 10 the Fmax window first fills at step 9; with history 0
    // the force means divide by zero, so only the energy change (first known at step 1) can end
    // the run.
    const struct {
        std::uint64_t history;
        std::string last_row;
    } cases[] = {
        {10, "     9 |         0.0000 |         0.0000 |           0.0000 | Fmax-Conv "},
        {0, "     1 |         0.0000 |         0.0000 |           0.0000 | E-Stalled "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        // A single argon atom with no bonds, so every force and energy printed is zero.
        UffSystem system = UffSystem::create(PbcCell::none(), {UffAtom(18, {1, 2, 3})}, {});
        RelaxOptions options = verbose_options(50);
        options.history_size = c.history;
        std::vector<std::uint64_t> steps;
        // progress is called once per step starting at step 0. Its count is therefore the last
        // row's step + 1: 10 calls with history 10 and 2 with history 0.
        options.progress = [&](std::uint64_t step, double, double) { steps.push_back(step); };
        const auto events = run(options, system);
        EXPECT_EQ(steps.size(), std::stoul(c.last_row.substr(0, 6)) + 1);
        // The row for step 0 is followed directly by the final row, because neither run reaches
        // step 10, the next regular row.
        EXPECT_EQ(events[kWaterHeader.size()].message.substr(0, 8), "     0 |");
        EXPECT_EQ(events[kWaterHeader.size() + 1].message, c.last_row);
    }
}

TEST(Report, HeaderShowsTheRequestedWorkerCount) {
    // The count as asked for, not what the pool is clamped to: 0 stays 0 (the pool's default)
    // and a count beyond 4 x hardware concurrency is shown as given.
    const auto huge = std::to_string(4 * pool::hardware_threads() + 1);
    const struct {
        std::uint64_t num_threads;
        std::size_t atoms;
        const char* env;  // nullptr: unset
        std::string shown;
    } cases[] = {
        {0, 999, "8", "1"},
        {0, 1000, nullptr, "4"},
        {0, 1000, "+6", "6"},
        {0, 1000, "0", "0"},
        {0, 1000, "x", "4"},
        {1, 1000, "8", "1"},
        {4 * pool::hardware_threads() + 1, 3, "8", huge},
    };
    // With num_threads 0, 999 atoms show 1 whatever the variable says. From 1000 atoms the
    // RULVA_NUM_THREADS value is shown, with a leading + accepted; an unset and an unparsable
    // value both give 4. A nonzero num_threads is shown as given, regardless of atom count and
    // variable.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num_threads << " threads, " << c.atoms << " atoms, env "
                                        << (c.env ? c.env : "(unset)"));
        // The variable is set, or unset for nullptr, while env is alive, so each case sees only
        // its own value.
        const testing_support::ScopedEnv env("RULVA_NUM_THREADS", c.env);
        // Only the atom count matters here; all atoms share one point because only the header is
        // written.
        std::vector<UffAtom> atoms(c.atoms, UffAtom(18, {0, 0, 0}));
        const UffSystem system = UffSystem::create(PbcCell::none(), std::move(atoms), {});
        RelaxOptions options = verbose_options(10);
        options.num_threads = c.num_threads;
        log::CapturingSubscriber captured;
        {
            const log::ScopedSubscriber scope(captured);
            // log_header is called on its own, without optimize, so only the header lines are
            // captured. The braces close the capture before the events are read.
            log_header(options, system);
        }
        ASSERT_EQ(captured.events.size(), kWaterHeader.size());
        // With no charges the field reads Inactive, and the count is left-aligned in 10 columns.
        EXPECT_EQ(captured.events[3].message, fmt::format("Threads:   {:<10} | Charges:   Inactive  ", c.shown));
    }
}

TEST(Report, AbnormalBondsAreWarnedAboutThreeAtATime) {
    // Five H-H bonds stretched to 2 Angstrom (natural length 0.708); no step runs.
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;
    for (std::size_t k = 0; k < 5; ++k) {
        // The pairs are 10 Å apart along y, so each atom's only close partner is its bond partner.
        atoms.emplace_back(1, Vec3{0, 10.0 * double(k), 0});
        atoms.emplace_back(1, Vec3{2.0, 10.0 * double(k), 0});
        // Bond (2k, 2k + 1) is shown as "Bond 2k+1-2k+2", because the report counts atoms from
        // one.
        bonds.push_back({2 * k, 2 * k + 1, 1.0f});
    }
    UffSystem system = UffSystem::create(PbcCell::none(), std::move(atoms), std::move(bonds));
    // max_steps 0: the header and summary are written, but no step runs.
    const auto events = run(verbose_options(0), system);
    std::vector<std::string> warnings;
    for (const auto& e : events)
        if (e.level == log::Level::Warn) warnings.push_back(e.message);
    // Deviation is (2.0 − 0.708) / 0.708 = 1.8249, printed as 182.5%. The first three bonds are
    // listed and the remaining two only counted.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "!!! ABNORMAL BONDS DETECTED (5 total) !!!",
                            "  Bond 1-2 : Length 2.0000 Å (Equiv: 0.7080 Å, Dev: 182.5%)",
                            "  Bond 3-4 : Length 2.0000 Å (Equiv: 0.7080 Å, Dev: 182.5%)",
                            "  Bond 5-6 : Length 2.0000 Å (Equiv: 0.7080 Å, Dev: 182.5%)",
                            "  ... and 2 more abnormal bonds.",
                        }));
    // max_steps 0: header, no rows, summary with "Max-Iter".
    EXPECT_EQ(events[kWaterHeader.size()].message, std::string(80, '-'));
    EXPECT_EQ(events[kWaterHeader.size() + 2].message, "Reason: Max-Iter            ");
    // The summary reports Fmax 0.0000 even though every bond is far from its natural length.
    EXPECT_EQ(events[kWaterHeader.size() + 5].message, "Final Fmax:   0.0000          kcal/mol/Å");
}

TEST(Report, SilentWhenNotVerboseOrEmpty) {
    UffSystem system = water();
    RelaxOptions quiet = verbose_options(50);
    quiet.verbose = false;
    // verbose false silences the whole report, not just the rows.
    EXPECT_TRUE(run(quiet, system).empty());
    UffSystem empty = UffSystem::create(PbcCell::none(), {}, {});
    // A system with no atoms logs nothing even when verbose, not even the header.
    EXPECT_TRUE(run(verbose_options(50), empty).empty());
}

TEST(Report, CancelStopsBeforeAnyEvaluation) {
    UffSystem system = water();
    const UffSystem before = system;
    RelaxOptions options = verbose_options(50);
    // The flag is already set when optimize starts.
    options.cancel = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t progress_calls = 0;
    options.progress = [&](std::uint64_t, double, double) { ++progress_calls; };
    const auto events = run(options, system);
    // No step reports progress, not even step 0.
    EXPECT_EQ(progress_calls, 0u);
    // Reason sits at the same index as in the max_steps 0 run, so no step row was written.
    EXPECT_EQ(events[kWaterHeader.size() + 2].message, "Reason: Cancelled           ");
    // Each position must equal the copy taken before the run.
    for (std::size_t a = 0; a < 3; ++a) EXPECT_EQ(system.atoms[a].position, before.atoms[a].position);
}

TEST(Report, OneAtomHasTheLargestDistanceToItself) {
    UffSystem system = UffSystem::create(PbcCell::none(), {UffAtom(18, {1, 2, 3})}, {});
    const auto events = run(verbose_options(20), system);
    // Min Distance is third from the end, before the tagline and the closing rule. With one atom
    // there is no pair, so the distance stays at the largest double and the atoms read "1 and 1".
    const std::string& line = events[events.size() - 3].message;
    // The largest finite double written out in full, as fixed point with four decimals.
    EXPECT_EQ(line,
              "Min Distance: 17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
              "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762454900903"
              "89328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299"
              "881250404026184124858368.0000 Å (Atoms 1 and 1)");
}

TEST(EnergyText, SwitchesToExponentFormFromTenToTheTen) {
    // Fixed form with four decimals is used below 1e10 in magnitude, and mantissa plus bare
    // exponent from there on. -9999999999 stays fixed, 1e10 itself switches, and 1.23456e12 rounds
    // to 1.2346e12.
    EXPECT_EQ(energy_text(-2.5e10), "-2.5000e10");
    EXPECT_EQ(energy_text(123456789.0), "123456789.0000");
    EXPECT_EQ(energy_text(1.23456e12), "1.2346e12");
    EXPECT_EQ(energy_text(std::nan("")), "NaN");
    EXPECT_EQ(energy_text(1e10), "1.0000e10");
    EXPECT_EQ(energy_text(-9999999999.0), "-9999999999.0000");
    log::CapturingSubscriber captured;
    {
        const log::ScopedSubscriber scope(captured);
        // Takes step, Fmax, FRMS, energy and status. The energy goes through energy_text and is
        // right-aligned in 16 columns, and the empty status is padded to 10.
        log_step_row(3, 1.0, 0.5, -2.5e10, "");
    }
    EXPECT_EQ(captured.messages(),
              std::vector<std::string>{"     3 |         1.0000 |         0.5000 |       -2.5000e10 |           "});
}

TEST(ClosestPair, CellListScanMatchesTheFullScan) {
    std::vector<UffAtom> atoms;
    for (int k = 0; k < 40; ++k)
        atoms.emplace_back(6, Vec3{double(k % 4) * 3.1, double(k / 4 % 5) * 2.9, double(k / 20) * 3.3});
    atoms.emplace_back(6, Vec3{9.3, 0.0, 3.3});  // the same distance as several grid pairs: first pair wins
    // a = 12.4 = 4 × 3.1 and c = 6.6 = 2 × 3.3, so the grid spacing continues across those faces;
    // b leans 1 Å along x.
    const PbcCell cell = PbcCell::triclinic({Vec3{12.4, 0, 0}, Vec3{1.0, 14.5, 0}, Vec3{0, 0, 6.6}});
    const UffSystem system = UffSystem::create(cell, std::move(atoms), {});
    // Cutoff 6 goes through the cell list, and the result must equal the full scan in distance and
    // in both atom indices.
    const ClosestPair grid = closest_pair(system, 6.0);
    const ClosestPair full = closest_pair(system, -1.0);  // no usable cutoff: the full scan
    EXPECT_EQ(grid.distance, full.distance);
    EXPECT_EQ(grid.i, full.i);
    EXPECT_EQ(grid.j, full.j);
    const ClosestPair far = closest_pair(system, 0.5);  // nothing within the cutoff
    // Even with cutoff 0.5 the distance and first atom must be those of the full scan.
    EXPECT_EQ(far.distance, full.distance);
    EXPECT_EQ(far.i, full.i);
}

}  // namespace
}  // namespace kuvo::ostrel
