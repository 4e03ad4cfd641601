// Ctrl-C in the middle of an analysis: loading, the RDF and the MSD stop with the interrupted
// error after the frame or block of lags in progress.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/msd.h"
#include "core/rdf.h"
#include "core/trajectory.h"
#include "tests/cpp/interrupt_after.h"
#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using testing_support::InterruptAfter;
using testing_support::TempDir;

constexpr std::size_t kFrames = 400, kAtoms = 20;

// Atoms on a slow drift through a cubic 10 Angstrom cell.
std::pair<F64Array, F64Array> drifting() {
    F64Array positions({kFrames, kAtoms, 3}), cells({kFrames, 3, 3});
    for (std::size_t t = 0; t < kFrames; ++t) {
        for (std::size_t i = 0; i < kAtoms; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                positions(t, i, c) = std::fmod(0.37 * double(i) + 0.01 * double(t * (c + 1)), 10.0);
        for (std::size_t c = 0; c < 3; ++c) cells(t, c, c) = 10.0;
    }
    return {std::move(positions), std::move(cells)};
}

void expect_interrupted(const Error& error) { EXPECT_EQ(error.kind(), ErrorKind::Interrupted); }

TEST(Interrupt, StopsTheRdfAndTheMsdPartWay) {
    const auto [positions, cells] = drifting();
    std::vector<std::size_t> all(kAtoms);
    for (std::size_t i = 0; i < kAtoms; ++i) all[i] = i;
    {
        const InterruptAfter ctrl_c(3);
        const auto rdf = calculate_rdf(positions, cells, all, all, 5.0, 50);
        ASSERT_FALSE(rdf);
        expect_interrupted(rdf.error());
        EXPECT_LT(InterruptAfter::polls(), kFrames);  // frames after the interrupt were not even looked at
    }
    {
        const InterruptAfter ctrl_c(3);
        const auto msd = calculate_msd(positions, cells, all, 0, 1.0);
        ASSERT_FALSE(msd);
        expect_interrupted(msd.error());
    }
    {
        // The unwrapping asks once per frame after the first; the next question is the lags'.
        const InterruptAfter ctrl_c(kFrames - 1);
        const auto msd = calculate_msd(positions, cells, all, 0, 1.0);
        ASSERT_FALSE(msd);
        expect_interrupted(msd.error());
    }
    const InterruptAfter never(1'000'000);
    EXPECT_TRUE(calculate_rdf(positions, cells, all, all, 5.0, 50));
    EXPECT_TRUE(calculate_msd(positions, cells, all, 0, 1.0));
}

TEST(Interrupt, StopsLoadingBetweenFrames) {
    const TempDir dir;
    std::string dump, gro;
    for (std::size_t t = 0; t < 50; ++t) {
        dump += fmt::format(
            "ITEM: TIMESTEP\n{}\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS pp pp pp\n"
            "0 10\n0 10\n0 10\nITEM: ATOMS id type x y z\n1 1 1.0 2.0 3.0\n2 1 4.0 5.0 6.0\n",
            t);
        gro +=
            "frame\n    2\n    1SOL     OW    1   0.100   0.200   0.300\n"
            "    1SOL    HW1    2   0.400   0.500   0.600\n   1.00000   1.00000   1.00000\n";
    }
    for (const std::string& path : {dir.write("a.lammpstrj", dump), dir.write("a.gro", gro)}) {
        SCOPED_TRACE(path);
        {
            const InterruptAfter ctrl_c(10);
            const auto loaded = load_trajectory(path);
            ASSERT_FALSE(loaded);
            expect_interrupted(loaded.error());
            EXPECT_EQ(InterruptAfter::polls(), 11u);
        }
        const auto loaded = load_trajectory(path);
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->positions.dim(0), 50u);
    }
}

}  // namespace
}  // namespace kuvo
