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
#include "platform/log.h"
#include "platform/text.h"
#include "tests/cpp/log_capture.h"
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
            EXPECT_EQ(as_dump.error().message(),
                      "Cannot read frame 1 of " + dir.path(c.name) +
                          " at line 3: box line 'ITEM: NUMBER OF ATOMS' does not hold three or nine numbers");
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    LineSplitter split(text);
    while (const auto line = split.next()) lines.emplace_back(line->text);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// What a load gave: the frame count or the error, and the warnings it logged.
struct Loaded {
    std::size_t frames = 0;
    std::string error;
    std::vector<std::string> warnings;
};

Loaded load_logged(const std::string& path) {
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    const auto trajectory = load_trajectory(path);
    return Loaded{trajectory ? trajectory->positions.dim(0) : 0, trajectory ? "" : trajectory.error().message(),
                  captured.messages()};
}

// Three frames of three atoms; one of them damaged. A damaged frame is an error wherever it is,
// unless the damage leaves the last frame looking like a file that ends inside it.
TEST(LoadTrajectory, ADamagedFrameIsAnErrorThatNamesItsPlace) {
    const char* const kWithoutTimestep = "'ITEM: NUMBER OF ATOMS' without its 'ITEM: TIMESTEP' line";
    const std::string kNul = "NUL bytes with more text after them";
    const struct {
        const char* what;
        bool gro;
        std::size_t line;                        // the damaged line of the frame, from 0
        std::optional<std::string> replacement;  // none: the line is missing
        std::size_t fails_at;                    // the frame's line, after the damage, that cannot be read
        const char* reason;
        bool cut_when_last;
    } damages[] = {
        {"junk in the box line", true, 5, "1 1 1 4 5 6 7 8 y", 5,
         "box line '1 1 1 4 5 6 7 8 y' does not hold three or nine numbers", false},
        {"a short atom line", true, 3, "    1SOL     OW    2   0.200", 3,
         "atom line '1SOL     OW    2   0.200' is too short to hold x, y and z", false},
        {"a missing atom line", true, 3, std::nullopt, 4, "atom line '2 2 2' is too short to hold x, y and z", false},
        {"junk in a bounds line", false, 7, "junk", 7, "Invalid box bounds", false},
        {"a short atom line", false, 10, "2 2 1", 10, "atom line '2 2 1' has 3 values, the columns need 5", false},
        {"a missing atom line", false, 10, std::nullopt, 11,
         "atom line 'ITEM: TIMESTEP' has 2 values, the columns need 5", true},
        {"NUL bytes in an atom line", true, 3, std::string(44, '\0'), 3, kNul.c_str(), false},
        {"NUL bytes in an atom line", false, 10, std::string(9, '\0'), 10, kNul.c_str(), false},
        // Without its "ITEM: TIMESTEP" line a frame is no frame, but its sections say it was one.
        {"a damaged TIMESTEP line", false, 0, "ITEM: TIMESTEQ", 2, kWithoutTimestep, false},
        {"a blank TIMESTEP line", false, 0, "", 2, kWithoutTimestep, false},
        {"a NUL-filled TIMESTEP line", false, 0, std::string(14, '\0'), 0, kNul.c_str(), false},
        {"a missing TIMESTEP line", false, 0, std::nullopt, 1, kWithoutTimestep, false},
    };
    const TempDir dir;
    for (const auto& d : damages) {
        for (std::size_t frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE(testing::Message() << (d.gro ? "gro, " : "dump, ") << d.what << ", frame " << frame);
            const std::string one = d.gro ? gro_frame(3) : dump_frame(3);
            const std::size_t per_frame = lines_of(one).size();
            auto lines = lines_of(one + one + one);
            const std::size_t start = (frame - 1) * per_frame;
            if (d.replacement)
                lines[start + d.line] = *d.replacement;
            else
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(start + d.line));
            const std::string path = dir.write(d.gro ? "damaged.gro" : "damaged.lammpstrj", joined(lines));

            const Loaded loaded = load_logged(path);
            if (frame == 3 && d.cut_when_last) {
                EXPECT_EQ(loaded.frames, 2u) << loaded.error;
                EXPECT_EQ(loaded.warnings,
                          std::vector<std::string>{"Warning: " + path +
                                                   " ends inside frame 3; read the 2 complete frames before it"});
            } else if (frame == 1 && d.gro && !d.replacement) {
                // The first frame's atom lines are the topology, and one of them is the box line.
                EXPECT_EQ(loaded.error, "Malformed GRO line at atom 2");
            } else if (frame == 1 && d.gro && d.reason == kNul) {
                // ... and reports a failed read as it is, without its place.
                EXPECT_EQ(loaded.error, kNul);
            } else {
                EXPECT_EQ(loaded.error, fmt::format("Cannot read frame {} of {} at line {}: {}", frame, path,
                                                    start + d.fails_at + 1, d.reason));
                EXPECT_TRUE(loaded.warnings.empty());
            }
        }
    }
}

// A trajectory still being written, or a copy cut short: the complete frames and one warning.
TEST(LoadTrajectory, AFileEndingInsideItsLastFrameGivesTheFramesBefore) {
    const TempDir dir;
    for (const bool gro : {true, false}) {
        const std::string one = gro ? gro_frame(3) : dump_frame(3);
        const std::string two = one + one;
        const auto last = lines_of(one);
        const std::string path = dir.path(gro ? "cut.gro" : "cut.lammpstrj");
        for (std::size_t kept = 0; kept <= last.size(); ++kept) {
            SCOPED_TRACE(testing::Message() << (gro ? "gro" : "dump") << ", " << kept << " lines of the last frame");
            const std::vector<std::string> head(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(kept));
            dir.write(path.substr(path.rfind('/') + 1), two + joined(head));
            const Loaded loaded = load_logged(path);
            const bool whole = kept == 0 || kept == last.size();
            EXPECT_EQ(loaded.frames, whole ? 2u + (kept != 0) : 2u) << loaded.error;
            if (whole)
                EXPECT_TRUE(loaded.warnings.empty());
            else
                EXPECT_EQ(loaded.warnings,
                          std::vector<std::string>{"Warning: " + path +
                                                   " ends inside frame 3; read the 2 complete frames before it"});
            // Cut inside the next line, where that line cannot be read by itself.
            if (kept < last.size() && kept > 0 && last[kept].size() > 2) {
                dir.write(path.substr(path.rfind('/') + 1), two + joined(head) + last[kept].substr(0, 2));
                const Loaded inside = load_logged(path);
                EXPECT_EQ(inside.frames, 2u) << inside.error;
                EXPECT_EQ(inside.warnings.size(), 1u);
            }
        }
    }
}

std::string cut_warning(const std::string& path, std::size_t frame) {
    return fmt::format("Warning: {} ends inside frame {}; read the {} complete frames before it", path, frame,
                       frame - 1);
}

std::string unended_warning(const std::string& path, std::size_t frame) {
    return fmt::format("Warning: {} ends without a line end; the last line of frame {} may be cut", path, frame);
}

// Simulators end every line they write, so a file whose last line has none was cut there, and a
// number cut short reads as another number. The last frame's last line cut at every byte: the
// frames with a warning that the line may be cut while it still reads, else the frames before it.
TEST(LoadTrajectory, ALastLineWithoutItsLineEndMayBeCut) {
    const struct {
        bool gro;
        std::string last_line;
        std::size_t reads_from;  // the shortest part of the line that reads
    } cases[] = {
        // Cut after three of its numbers, the triclinic box reads as a rectangular one.
        {true, "2.98765 2.98765 2.98765 0 0 0.5 0 0.5 0.5", 17},
        {false, "3 2 5.0 5.0 5.98765", 13},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        auto frame = lines_of(c.gro ? gro_frame(3) : dump_frame(3));
        frame.pop_back();
        const std::string two = joined(frame) + c.last_line + "\n" + joined(frame) + c.last_line + "\n";
        const std::string name = c.gro ? "unended.gro" : "unended.lammpstrj";
        for (std::size_t kept = 0; kept <= c.last_line.size(); ++kept) {
            SCOPED_TRACE(testing::Message() << (c.gro ? "gro" : "dump") << ", " << kept << " bytes of the last line");
            const std::string path = dir.write(name, two + joined(frame) + c.last_line.substr(0, kept));
            const Loaded loaded = load_logged(path);
            if (kept >= c.reads_from) {
                EXPECT_EQ(loaded.frames, 3u) << loaded.error;
                EXPECT_EQ(loaded.warnings, std::vector<std::string>{unended_warning(path, 3)});
            } else {
                EXPECT_EQ(loaded.frames, 2u) << loaded.error;
                EXPECT_EQ(loaded.warnings, std::vector<std::string>{cut_warning(path, 3)});
            }
        }
    }
}

// After the last frame: blank text is nothing, the start of a next frame is a cut frame.
TEST(LoadTrajectory, UnendedTextAfterTheLastFrameIsNothingOrACutFrame) {
    const struct {
        bool gro;
        const char* tail;
        bool cut;
    } cases[] = {
        {true, "  ", false},
        {true, "\n \t", false},
        {true, "next t", true},
        {false, "  ", false},
        {false, "ITEM: TIM", true},
        {false, "ITEM: TIMESTEP", true},
        {false, "ITEM: TIMESTEP\n10", true},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.gro ? "gro, " : "dump, ") << testing::PrintToString(c.tail));
        const std::string one = c.gro ? gro_frame(3) : dump_frame(3);
        const std::string path = dir.write(c.gro ? "tail.gro" : "tail.lammpstrj", one + one + c.tail);
        const Loaded loaded = load_logged(path);
        EXPECT_EQ(loaded.frames, 2u) << loaded.error;
        EXPECT_EQ(loaded.warnings, c.cut ? std::vector<std::string>{cut_warning(path, 3)} : std::vector<std::string>{});
    }
}

// A writer that dies leaves NUL bytes where the file system had made room for data not yet
// written: the data end there as at a cut frame, however long the run. Before more text they are
// damage.
TEST(LoadTrajectory, ATailOfNulBytesEndsTheDataAsACutFrameDoes) {
    std::string nul_lines;
    for (std::size_t k = 0; k < 256; ++k) nul_lines += std::string(3, '\0') + (k % 2 ? "\n" : "\r\n");
    const struct {
        const char* what;
        std::string nul;
    } runs[] = {
        {"1 KB", std::string(1024, '\0')},
        {"3 MB", std::string(3 << 20, '\0')},
        {"with line ends", nul_lines + '\0'},
    };
    const TempDir dir;
    for (const bool gro : {true, false}) {
        const std::string one = gro ? gro_frame(3) : dump_frame(3);
        const std::string name = gro ? "nul.gro" : "nul.lammpstrj";
        const std::string path = dir.path(name);
        for (const auto& run : runs) {
            SCOPED_TRACE(testing::Message() << (gro ? "gro, " : "dump, ") << run.what);
            dir.write(name, one + one + one + run.nul);
            const Loaded after = load_logged(path);
            EXPECT_EQ(after.frames, 3u) << after.error;
            EXPECT_EQ(after.warnings, std::vector<std::string>{cut_warning(path, 4)});
            // The line they begin in is cut by them, whole as it may look.
            dir.write(name, one + one + one.substr(0, one.size() - 1) + run.nul);
            const Loaded inside = load_logged(path);
            EXPECT_EQ(inside.frames, 2u) << inside.error;
            EXPECT_EQ(inside.warnings, std::vector<std::string>{cut_warning(path, 3)});

            dir.write(name, one + run.nul + one + one);
            const Loaded before = load_logged(path);
            EXPECT_EQ(before.error, fmt::format("Cannot read frame 2 of {} at line {}: {}", path,
                                                lines_of(one).size() + 1, "NUL bytes with more text after them"));
            EXPECT_TRUE(before.warnings.empty());
        }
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
        {"shrinks.gro", gro_frame(3) + gro_frame(2), "Frame 2 of {} has 2 atoms, fewer than the 3 of the first frame"},
        {"empty.lammpstrj", "", "No frames found in LAMMPS dump"},
        {"shrinks.lammpstrj", dump_frame(12) + dump_frame(12) + dump_frame(10),
         "Frame 3 of {} has 10 atoms, fewer than the 12 of the first frame"},
        {"bounds.lammpstrj", dump_frame(1).replace(dump_frame(1).find("0 10\nITEM: ATOMS"), 4, "0"),
         "Cannot read frame 1 of {} at line 8: Invalid box bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        const auto trajectory = load_trajectory(path);
        ASSERT_FALSE(trajectory);
        EXPECT_EQ(trajectory.error().message(), fmt::format(fmt::runtime(c.message), path));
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
    // Only a file's end is sure to come, so endless NUL bytes are no NUL tail.
    const struct {
        const char* name;
        const char* message;
    } zeros[] = {{"zero.gro", "line 1 is longer than 1048576 bytes"},
                 {"zero.lammpstrj", "Cannot read frame 1 of {} at line 1: line 1 is longer than 1048576 bytes"}};
    for (const auto& z : zeros) {
        std::filesystem::create_symlink("/dev/zero", dir.path(z.name));
        const auto loaded = load_trajectory(dir.path(z.name));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), fmt::format(fmt::runtime(z.message), dir.path(z.name)));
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
