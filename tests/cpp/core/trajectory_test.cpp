#include "core/trajectory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/io.h"
#include "tests/cpp/sanitizer.h"
#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using testing_support::TempDir;

// A GRO frame of `n` atoms at x = 0.1 * (k + 1) nm + `shift`, in a cubic box of `box` nm.
std::string gro_frame(std::size_t n, double shift = 0.0, double box = 2.0) {
    std::string text = fmt::format("frame\n{}\n", n);
    for (std::size_t k = 0; k < n; ++k)
        text += fmt::format("{:>5}{:<5}{:>5}{:>5}{:8.3f}{:8.3f}{:8.3f}\n", 1, "SOL", "OW", k + 1,
                            0.1 * static_cast<double>(k + 1) + shift, 0.0, 0.0);
    return text + fmt::format("{0} {0} {0}\n", box);
}

// A LAMMPS frame of `n` atoms of type 2 at x = k, in a cube of edge 10 unless `bounds` says otherwise.
std::string dump_frame(std::size_t n, const char* bounds = "0 10\n0 10\n0 10\n") {
    std::string text = fmt::format(
        "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n{}\nITEM: BOX BOUNDS pp pp pp\n"
        "{}ITEM: ATOMS id type x y z\n",
        n, bounds);
    for (std::size_t k = 0; k < n; ++k) text += fmt::format("{} 2 {} 0 0\n", k + 1, k);
    return text;
}

TEST(LoadTrajectory, ChoosesTheReaderByTheSuffix) {
    const TempDir dir;
    const struct {
        const char* name;
        bool gro;
    } cases[] = {{"A.GRO", true},      {"b.Gro", true},  {".gro", true},         {"c.gro", true},
                 {"a.gro.bak", false}, {"noext", false}, {"x.lammpstrj", false}, {"gro", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto as_gro = load_trajectory(dir.write(c.name, gro_frame(2)));
        const auto as_dump = load_trajectory(dir.write(c.name, dump_frame(2)));
        if (c.gro) {
            ASSERT_TRUE(as_gro);
            EXPECT_EQ(as_gro->atoms[0].res_name, "SOL");
            EXPECT_EQ(as_dump.error().message(), "No frames found in GRO file");
        } else {
            EXPECT_EQ(as_gro.error().message(), "No frames found in LAMMPS dump");
            ASSERT_TRUE(as_dump);
            EXPECT_EQ(as_dump->atoms[0].res_name, "UNK");
        }
    }
}

TEST(LoadTrajectory, GroFramesBecomeArrays) {
    const TempDir dir;
    const auto trajectory =
        load_trajectory(dir.write("three.gro", gro_frame(2) + gro_frame(2, 0.5) + gro_frame(2, 1.0, 3.0)));
    ASSERT_TRUE(trajectory);
    ASSERT_EQ(trajectory->positions.shape(), (std::vector<std::size_t>{3, 2, 3}));
    ASSERT_EQ(trajectory->cells.shape(), (std::vector<std::size_t>{3, 3, 3}));
    EXPECT_NEAR(trajectory->positions(1, 1, 0), 7.0, 1e-12);
    EXPECT_NEAR(trajectory->positions(2, 0, 0), 11.0, 1e-12);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(trajectory->cells(2, r, c), r == c ? 30.0 : 0.0);
    EXPECT_EQ(trajectory->atoms, (std::vector<AtomInfo>{{"O", "SOL", 0, 0}, {"O", "SOL", 1, 0}}));
}

TEST(LoadTrajectory, GroEndsAtTheFirstUnreadableFrame) {
    const TempDir dir;
    const std::string full = gro_frame(3);
    // The last frame cut inside its atom lines; a later frame with a line too short for coordinates.
    const std::string cut = full.substr(0, full.find("\n", full.find("OW") + 1) + 1);
    std::string short_line = gro_frame(3, 0.5);
    short_line.replace(short_line.find("   0.000\n"), 8, "");
    for (const std::string& second : {cut, short_line}) {
        SCOPED_TRACE(second);
        const auto trajectory = load_trajectory(dir.write("cut.gro", full + second + full));
        ASSERT_TRUE(trajectory);
        EXPECT_EQ(trajectory->positions.shape(), (std::vector<std::size_t>{1, 3, 3}));
    }
}

TEST(LoadTrajectory, ReportsEmptyTrajectoriesAndShrinkingFrames) {
    const TempDir dir;
    const std::string no_box = gro_frame(2).substr(0, gro_frame(2).rfind("2 2 2"));
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"empty.gro", "", "Empty GRO file"},
        {"no_box.gro", no_box, "No frames found in GRO file"},
        {"shrinks.gro", gro_frame(3) + gro_frame(2), "Frame 1 has 2 atoms, fewer than the 3 of the first frame"},
        {"empty.lammpstrj", "", "No frames found in LAMMPS dump"},
        {"shrinks.lammpstrj", dump_frame(12) + dump_frame(12) + dump_frame(10),
         "Frame 2 has 10 atoms, fewer than the 12 of the first frame"},
        {"bounds.lammpstrj", dump_frame(1).replace(dump_frame(1).find("0 10\nITEM: ATOMS"), 4, "0"),
         "Invalid box bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trajectory = load_trajectory(dir.write(c.name, c.content));
        ASSERT_FALSE(trajectory);
        EXPECT_EQ(trajectory.error().message(), c.message);
    }
    EXPECT_EQ(load_trajectory(dir.path("missing.gro")).error().message(), "No such file or directory (os error 2)");
}

TEST(LoadTrajectory, LargerFramesGiveTheirFirstAtoms) {
    const TempDir dir;
    const std::string tilted = dump_frame(12, "2 12 1\n0 10\n0 10\n");
    const auto dump = load_trajectory(dir.write("grows.lammpstrj", dump_frame(10) + tilted));
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->positions.shape(), (std::vector<std::size_t>{2, 10, 3}));
    EXPECT_EQ(dump->positions(1, 9, 0), 9.0);
    // Each frame's cell comes from its own bounds, the tilted one's with the tilt taken out of x.
    EXPECT_EQ(dump->cells, F64Array({2, 3, 3}, std::vector<double>{10, 0, 0, 0, 10, 0, 0, 0, 10,  //
                                                                   9, 0, 0, 1, 10, 0, 0, 0, 10}));
    EXPECT_EQ(dump->atoms.size(), 10u);
    EXPECT_EQ(dump->atoms[9], (AtomInfo{"2", "UNK", 9, 2}));

    const auto gro = load_trajectory(dir.write("grows.gro", gro_frame(2) + gro_frame(3, 0.5)));
    ASSERT_TRUE(gro);
    EXPECT_EQ(gro->positions.shape(), (std::vector<std::size_t>{2, 2, 3}));
    EXPECT_NEAR(gro->positions(1, 1, 0), 7.0, 1e-12);
}

TEST(LoadTrajectory, RealFilesLoadWhole) {
    const auto gro = load_trajectory(KUVO_TEST_DATA "/parsers/data/gro_water_traj.gro");
    ASSERT_TRUE(gro);
    EXPECT_EQ(gro->positions.shape(), (std::vector<std::size_t>{4, 90, 3}));
    EXPECT_EQ(gro->atoms.size(), 90u);
    const auto dump = load_trajectory(KUVO_TEST_DATA "/parsers/data/lj_tilted.lammpstrj");
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->positions.shape(), (std::vector<std::size_t>{4, 72, 3}));
    EXPECT_EQ(dump->cells.shape(), (std::vector<std::size_t>{4, 3, 3}));
    EXPECT_EQ(dump->atoms[0].element, "Ar");
}

// Devices and pipes are read as files are, up to what a trajectory can be: a stream without line
// ends stops at the longest line, an endless stream of frames at the memory bound.
TEST(LoadTrajectory, EndlessInputStopsWithAnError) {
    const TempDir dir;
    for (const char* name : {"zero.gro", "zero.lammpstrj"}) {
        std::filesystem::create_symlink("/dev/zero", dir.path(name));
        const auto zeros = load_trajectory(dir.path(name));
        ASSERT_FALSE(zeros);
        EXPECT_EQ(zeros.error().message(), "line 1 is longer than 1048576 bytes");
    }
    if (testing_support::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer dies at a memory limit";
    // In a child, under a data limit 256 MiB above what it uses; a thread writes frames into a FIFO
    // until the reader stops.
    const std::string fifo = dir.path("endless.lammpstrj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The writer and its frame are made before the limit, which would refuse a new thread's heap.
        ::signal(SIGPIPE, SIG_IGN);
        const std::string frame = dump_frame(1000);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            while (::write(fd, frame.data(), frame.size()) > 0) {}
        });
        const std::string status = *read_file("/proc/self/status");
        const rlim_t limit = std::stoull(status.substr(status.find("VmData:") + 7)) * 1024 + (rlim_t{256} << 20);
        const rlimit both{limit, limit};
        if (::setrlimit(RLIMIT_DATA, &both) != 0) ::_exit(2);
        const auto endless = load_trajectory(fifo);
        const bool refused = !endless &&
                             endless.error().message().starts_with(
                                 "Not enough memory for the trajectory "
                                 "after ") &&
                             endless.error().message().ends_with(" frames of 1000 atoms");
        // The reader is gone once the result is there, so the writer ends on its broken pipe.
        std::_Exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kuvo
