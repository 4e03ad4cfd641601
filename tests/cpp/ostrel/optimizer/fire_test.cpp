// The FIRE step and the convergence windows.
#include "ostrel/optimizer/fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel/optimizer/convergence.h"

namespace kuvo::ostrel {
namespace {

// Builds options for a one-thread step with a chosen window length and force threshold.
// check_convergence reads history_size and threshold, and max_displacement 0.2 caps how far
// fire_step may move an atom.
RelaxOptions options_with(std::uint64_t history, double threshold = 1.0) {
    RelaxOptions options;
    options.max_steps = 100;
    options.threshold = threshold;
    options.num_threads = 1;
    options.cutoff = 6.0;
    options.history_size = history;
    options.max_displacement = 0.2;
    return options;
}

// A lone carbon at the origin in a non-periodic cell, with its force set by hand for the step to
// use.
UffSystem one_atom(const Vec3& force) {
    UffSystem system = UffSystem::create(PbcCell::none(), {UffAtom(6, {0, 0, 0})}, {});
    system.atoms[0].force = force;
    return system;
}

TEST(FireStep, ResetsOnNonPositivePower) {
    // With F = (1, 0, 0), the power F · v equals power_sign. Negative, zero and NaN power must all
    // take the reset branch, so the test for positive power must also fail on NaN.
    for (const double power_sign : {-1.0, 0.0, std::nan("")}) {
        SCOPED_TRACE(power_sign);
        UffSystem system = one_atom({1.0, 0, 0});
        // The fields are velocities, dt, n_pos and alpha. Here dt is 0.04, there have been four
        // positive steps and alpha is 0.1, and the reset must replace all three.
        FireState state{{Vec3{power_sign, 0, 0}}, 0.04, 4, 0.1};
        // The last two arguments are the dt ceiling and the alpha a reset restores. dt 0.04 halves
        // to 0.02, and alpha returns to 0.15 rather than staying at 0.1.
        fire_step(options_with(10), system, state, 0.05, 0.15);
        EXPECT_DOUBLE_EQ(state.dt, 0.02);
        EXPECT_EQ(state.n_pos, 0u);
        EXPECT_DOUBLE_EQ(state.alpha, 0.15);
        // The velocity restarts from zero: v = F dt, moved by v dt.
        EXPECT_DOUBLE_EQ(state.velocities[0].x, 0.02);
        EXPECT_DOUBLE_EQ(system.atoms[0].position.x, 0.02 * 0.02);
    }
}

TEST(FireStep, GrowsDtOnlyAfterMoreThanFivePositiveStepsAndCapsIt) {
    UffSystem system = one_atom({1.0, 0, 0});
    // The velocity points along the force, so every step has positive power; n_pos starts at 0.
    FireState state{{Vec3{0.1, 0, 0}}, 0.01, 0, 0.15};
    for (int step = 1; step <= 5; ++step) {
        system.atoms[0].force = {1.0, 0, 0};
        fire_step(options_with(10), system, state, 0.05, 0.15);
        // Steps 1 to 5 bring n_pos to 5, which is not more than five, so neither dt nor alpha
        // changes yet.
        EXPECT_DOUBLE_EQ(state.dt, 0.01) << step;
        EXPECT_DOUBLE_EQ(state.alpha, 0.15);
    }
    // The sixth positive step grows dt by 1.05 (0.01 to 0.0105) and shrinks alpha by 0.99.
    fire_step(options_with(10), system, state, 0.05, 0.15);
    EXPECT_DOUBLE_EQ(state.dt, 0.0105);
    EXPECT_DOUBLE_EQ(state.alpha, 0.15 * 0.99);
    // 0.0105 × 1.05^100 is far above 0.05, so dt must sit exactly at the ceiling.
    for (int step = 0; step < 100; ++step) fire_step(options_with(10), system, state, 0.05, 0.15);
    EXPECT_DOUBLE_EQ(state.dt, 0.05);
    // A time step that is not a number grows to the ceiling rather than staying NaN.
    state = FireState{{Vec3{0.1, 0, 0}}, std::nan(""), 5, 0.15};
    // n_pos 5 makes this the sixth positive step, so it takes the growth branch with a NaN dt.
    fire_step(options_with(10), system, state, 0.05, 0.15);
    EXPECT_EQ(state.dt, 0.05);
}

TEST(FireStep, MixesVelocityTowardsTheForce) {
    // The force (0, 2, 0) is perpendicular to the velocity (1, 0, 0), so the power is exactly
    // zero.
    UffSystem system = one_atom({0, 2.0, 0});
    FireState state{{Vec3{1.0, 0, 0}}, 0.01, 0, 0.15};
    fire_step(options_with(10), system, state, 0.05, 0.15);
    // Power is zero (F perpendicular to v), so the mix is undone by the reset: v = F dt, dt halved.
    EXPECT_EQ(state.velocities[0], (Vec3{0, 0.01, 0}));
    // With positive power the mixed velocity keeps its length before the force is added.
    state = FireState{{Vec3{1.0, 1.0, 0}}, 0.01, 0, 0.15};
    system.atoms[0].force = {0, 2.0, 0};
    fire_step(options_with(10), system, state, 0.05, 0.15);
    // Mixing gives (1 − alpha) v + alpha |v| F/|F|: 0.85 × (1, 1, 0) plus 0.15 × √2 along y,
    // because |v| = √2 and F/|F| = (0, 1, 0).
    const Vec3 mixed = Vec3{1.0, 1.0, 0} * 0.85 + Vec3{0, 1, 0} * (0.15 * std::sqrt(2.0));
    EXPECT_NEAR(state.velocities[0].x, mixed.x, 1e-15);
    // Then F dt = 2 × 0.01 = 0.02 is added to y. dt is still 0.01 because n_pos only reaches 1.
    EXPECT_NEAR(state.velocities[0].y, mixed.y + 0.02, 1e-15);
}

TEST(FireStep, LimitsTheDisplacementAndWraps) {
    // A 10 Å periodic box, with the atom 0.05 Å below its upper x face.
    UffSystem system = UffSystem::create(PbcCell::orthorhombic({10, 10, 10}), {UffAtom(6, {9.95, 5, 5})}, {});
    system.atoms[0].force = {1e-3, 0, 0};
    FireState state{{Vec3{100.0, 0, 0}}, 0.01, 0, 0.15};  // would move 1 Angstrom
    // The power 1e-3 × 100 is positive and mixing along x keeps v near 100. The unlimited move of
    // about 1 Å is therefore cut to max_displacement 0.2.
    fire_step(options_with(10), system, state, 0.05, 0.15);
    EXPECT_NEAR(system.atoms[0].position.x, 0.15, 1e-12);  // 9.95 + 0.2, wrapped
    // The velocity is scaled together with the move, to 0.2 / dt = 20 along x.
    EXPECT_NEAR(state.velocities[0].x, 0.2 / 0.01, 1e-9);
}

// push_window(window, value, history) appends the value and trims from the front.
TEST(ConvergenceWindow, KeepsTheNewestEntries) {
    std::deque<double> window;
    // With history 3, the fourth push drops the oldest value, 1.0.
    for (const double v : {1.0, 2.0, 3.0, 4.0}) push_window(window, v, 3);
    EXPECT_EQ(window, (std::deque<double>{2.0, 3.0, 4.0}));
    for (const double v : {5.0, 6.0}) push_window(window, v, 0);
    EXPECT_EQ(window, (std::deque<double>{4.0, 5.0, 6.0}));  // drops one entry per push at most
    std::deque<double> fresh;
    // Even with history 0 the newest value stays: the second push leaves only 2.0.
    push_window(fresh, 1.0, 0);
    push_window(fresh, 2.0, 0);
    EXPECT_EQ(fresh, std::deque<double>{2.0});
}

// The threshold is 1.0 in every case. The windows are passed in directly, and history_size sets
// how many entries they must hold before a test applies.
TEST(CheckConvergence, AppliesTheThreeTestsOnFullWindows) {
    using W = std::deque<double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::uint64_t history;
        W fmax, frms, change;
        std::optional<RelaxStatus> expected;
    } cases[] = {
        {"window not full", 3, {0.1, 0.1}, {0.1, 0.1}, {0.0}, std::nullopt},
        {"mean Fmax below threshold", 3, {0.5, 1.2, 1.0}, {0.9, 0.9, 0.9}, {1.0}, RelaxStatus::FmaxConverged},
        {"Fmax below twice, FRMS below half", 2, {1.5, 1.9}, {0.4, 0.5}, {1.0}, RelaxStatus::FrmsConverged},
        {"FRMS not below half", 2, {1.5, 1.9}, {0.5, 0.5}, {1.0}, std::nullopt},
        {"energy stalled", 2, {5.0, 5.0}, {5.0, 5.0}, {1e-8, 1e-8, 1e-7}, RelaxStatus::EnergyStalled},
        {"energy moving", 2, {5.0, 5.0}, {5.0, 5.0}, {1e-7, 1e-7}, std::nullopt},
        {"no energy change yet", 1, {5.0}, {5.0}, {}, std::nullopt},
        {"history 0: forces never pass", 0, {0.0}, {0.0}, {1.0}, std::nullopt},
        {"history 0: energy may stall", 0, {0.0}, {0.0}, {0.0}, RelaxStatus::EnergyStalled},
        {"NaN force, small Fmax", 2, {0.1, 0.1}, {0.1, nan}, {0.0}, std::nullopt},
        {"NaN Fmax", 2, {nan, 0.1}, {0.1, 0.1}, {0.0}, std::nullopt},
    };
    // Worked cases: Fmax {0.5, 1.2, 1.0} has mean 0.9, below 1.0, although one entry is above it.
    // Fmax mean 1.7 is below 2 × 1.0 and FRMS mean 0.45 is below half of 1.0, while an FRMS mean
    // of exactly 0.5 fails. A NaN in the FRMS window blocks even the Fmax test, though Fmax
    // averages 0.1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // std::nullopt means no test has passed and the run goes on.
        EXPECT_EQ(check_convergence(options_with(c.history), c.fmax, c.frms, c.change), c.expected);
    }
}

// These labels end up in the report's 10-column Status field and on its "Reason:" line.
TEST(StatusText, NamesEachOutcome) {
    EXPECT_EQ(status_text(RelaxStatus::FmaxConverged), "Fmax-Conv");
    EXPECT_EQ(status_text(RelaxStatus::FrmsConverged), "FRMS-Conv");
    EXPECT_EQ(status_text(RelaxStatus::EnergyStalled), "E-Stalled");
    EXPECT_EQ(status_text(RelaxStatus::MaxIterations), "Max-Iter");
    EXPECT_EQ(status_text(RelaxStatus::Cancelled), "Cancelled");
}

}  // namespace
}  // namespace kuvo::ostrel
