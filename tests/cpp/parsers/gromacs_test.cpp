#include "parsers/gromacs.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <span>
#include <string>

#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using testing_support::TempDir;

// A 44-byte GRO atom line (without its line end), coordinates in nm.
std::string atom_line(const char* name, double x, double y, double z) {
    return fmt::format("{:>5}{:<5}{:>5}{:>5}{:8.3f}{:8.3f}{:8.3f}", 1, "SOL", name, 1, x, y, z);
}

std::string frame_text(const std::vector<std::string>& atom_lines, const std::string& box, const char* eol = "\n") {
    std::string text = std::string("title") + eol + std::to_string(atom_lines.size()) + eol;
    for (const auto& line : atom_lines) text += line + eol;
    return text + box + eol;
}

// Every frame up to the end of the data, or the first error.
Result<std::vector<GroFrame>> read_all(GroReader& reader) {
    std::vector<GroFrame> frames;
    for (;;) {
        auto frame = reader.next_frame();
        if (!frame) return frame.error();
        if (!*frame) return frames;
        frames.push_back(std::move(**frame));
    }
}

std::vector<GroFrame> all_frames(GroReader& reader) {
    auto frames = read_all(reader);
    EXPECT_TRUE(frames) << frames.error().message();
    return frames ? std::move(*frames) : std::vector<GroFrame>{};
}

TEST(GroReader, OpenReportsTheFirstProblem) {
    const std::string full = atom_line("OW", 0, 0, 0);
    const struct {
        std::string content;
        const char* message;
    } cases[] = {
        {"", "Empty GRO file"},
        {"title only\n", "cannot parse integer from empty string"},
        {"t\n  \n", "cannot parse integer from empty string"},
        {"t\n 3x\n", "invalid digit found in string"},
        {"t\n-1\n", "invalid digit found in string"},
        {"t\n99999999999999999999\n", "number too large to fit in target type"},
        {"t\n3\n" + full + "\n" + full + "\n    1SOL     OW\n", "Malformed GRO line at atom 2"},
        // 19 bytes with its line end.
        {"t\n1\n" + full.substr(0, 18) + "\n", "Malformed GRO line at atom 0"},
        {"t\n5\n" + full + "\n", "Malformed GRO line at atom 1"},
        // A count no file could hold ends at the file's end, not in an allocation.
        {"t\n18446744073709551615\n" + full + "\n", "Malformed GRO line at atom 1"},
        {"t\n1\n    1SOL     O\xff    1   0.000   0.000   0.000\n", "stream did not contain valid UTF-8"},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        const auto reader = GroReader::open(dir.write("case.gro", c.content));
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().message(), c.message);
    }
    const auto missing = GroReader::open(dir.path("missing.gro"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(GroReader, TopologyLinesNeedTwentyBytesWithTheirLineEnd) {
    // 18 bytes reach the atom name; "\r\n" makes them 20, "\n" only 19.
    const std::string name_only = atom_line("OW", 0, 0, 0).substr(0, 18);
    const TempDir dir;
    const auto crlf = GroReader::open(dir.write("crlf.gro", "t\r\n1\r\n" + name_only + "\r\n1 1 1\r\n"));
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->topology(), (std::vector<AtomInfo>{{"O", "SOL", 0, 0}}));
    const auto lf = GroReader::open(dir.write("lf.gro", "t\n1\n" + name_only + "\n1 1 1\n"));
    ASSERT_FALSE(lf);
    EXPECT_EQ(lf.error().message(), "Malformed GRO line at atom 0");
}

TEST(GuessElement, TwoLetterSymbolsWinOverOneLetterOnes) {
    const struct {
        const char* name;
        const char* element;
    } cases[] = {
        {"CA", "Ca"}, {"HO", "Ho"}, {"NE", "Ne"}, {"OG", "Og"}, {"CL", "Cl"}, {"NA", "Na"},
        {"cl", "Cl"}, {"CB", "C"},  {"OW", "O"},  {"HW1", "H"}, {"C12", "C"}, {"SOD", "S"},
        {"1HB", "X"}, {"", "X"},    {"Q", "X"},   {"ß", "S"},  // full case mapping: "ß" upper-cases to "SS"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guess_element(c.name), c.element);
    }
}

TEST(GroReader, TopologyComesFromTheFirstFrame) {
    auto reader = GroReader::open(KUVO_TEST_DATA "/parsers/data/gro_water.gro");
    ASSERT_TRUE(reader);
    const auto& atoms = reader->topology();
    ASSERT_EQ(atoms.size(), 90u);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        EXPECT_EQ(atoms[k], (AtomInfo{k % 3 == 0 ? "O" : "H", "SOL", k, 0}));
    }
    // The frames start with the first one, the topology's own.
    const auto frames = all_frames(*reader);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].positions.size(), 90u);
    EXPECT_NEAR(frames[0].positions[0].x, 2.30, 1e-12);
    EXPECT_NEAR(frames[0].positions[0].y, 6.28, 1e-12);
}

TEST(GroReader, FramesAreInAngstromWithTheBoxAsCell) {
    const std::string three = frame_text({atom_line("OW", 1.5, -0.25, 0.125)}, "   2.50000   2.50000   2.50000");
    const std::string nine =
        frame_text({atom_line("OW", 0, 0, 0)},
                   "   1.20000   1.30000   0.84853   0.00000   0.00000   0.10000   0.00000   0.60000   0.70000");
    const TempDir dir;
    auto reader = GroReader::open(dir.write("box.gro", three + nine));
    ASSERT_TRUE(reader);
    const auto frames = all_frames(*reader);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].positions, (std::vector<Vec3>{{15.0, -2.5, 1.25}}));
    EXPECT_EQ(frames[0].cell, (Mat3{Vec3{25, 0, 0}, Vec3{0, 25, 0}, Vec3{0, 0, 25}}));
    // v1x v2y v3z v1y v1z v2x v2z v3x v3y
    EXPECT_EQ(frames[1].cell, (Mat3{Vec3{12, 0, 0}, Vec3{1, 13, 0}, Vec3{6, 7, 8.4853}}));
}

TEST(GroReader, AtomLinesNeedMoreThan43BytesWithTheirLineEnd) {
    const std::string full = atom_line("OW", 0.1, 0.2, 1.5);  // 44 bytes
    const struct {
        const char* eol;
        std::size_t bytes;  // without the line end
        bool read;
    } cases[] = {{"\n", 44, true}, {"\n", 43, true}, {"\n", 42, false}, {"\r\n", 42, true}, {"\r\n", 41, false}};
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << (c.eol[0] == '\r' ? " CRLF" : " LF"));
        const std::string line = full.substr(0, c.bytes);
        const std::string text = frame_text({full, line}, "1 1 1", c.eol) + frame_text({full, full}, "2 2 2", c.eol);
        const std::string path = dir.write("lines.gro", text);
        auto reader = GroReader::open(path);
        ASSERT_TRUE(reader);
        const auto frames = read_all(*reader);
        if (c.read) {
            ASSERT_TRUE(frames) << frames.error().message();
            ASSERT_EQ(frames->size(), 2u);
            EXPECT_NEAR((*frames)[0].positions[1].z, 15.0, 1e-12);
        } else {
            // The short line's atom is not dropped (which would shift the atoms after it): the
            // frame cannot be read.
            ASSERT_FALSE(frames);
            EXPECT_EQ(frames.error().message(),
                      fmt::format("Cannot read frame 1 of {} at line 4: atom line '{}' is too short to hold x, y and z",
                                  path, line.substr(line.find_first_not_of(' '))));
        }
    }
}

// What ends the data and what is an error, seen from the reader; tests/cpp/core/trajectory_test.cpp
// takes both formats through the loader.
TEST(GroReader, ADamagedFrameIsAnErrorAndACutOneEndsTheData) {
    const std::string good = frame_text({atom_line("OW", 0, 0, 0)}, "1 1 1");
    const std::string atom = atom_line("OW", 0, 0, 0);
    const struct {
        std::string bad;  // the second frame
        std::uint64_t line;
        std::string reason;
    } damaged[] = {
        {"title\n1\n" + atom + "\n1 1\n", 8, "box line '1 1' does not hold three or nine numbers"},
        {"title\n1\n" + atom + "\n1 1 1 4 5 6 7 8 y\n", 8,
         "box line '1 1 1 4 5 6 7 8 y' does not hold three or nine numbers"},
        {"title\n1\n    1SOL     OW    1   0.000   abc     0.000\n1 1 1\n", 7,
         "atom line '1SOL     OW    1   0.000   abc     0.000' has a coordinate that is not a number"},
        {"title\nnot a count\n", 6, "atom count 'not a count' is not a number"},
        // A missing atom line: the box line is read in its place.
        {"title\n2\n" + atom + "\n1 1 1\n", 8, "atom line '1 1 1' is too short to hold x, y and z"},
        {"title\n1\n" + atom_line("O\xff", 0, 0, 0) + "\n1 1 1\n", 7, "stream did not contain valid UTF-8"},
        // A blank title is a title: the blank count line after it is the fault.
        {"\n\n\n", 6, "atom count '' is not a number"},
    };
    const TempDir dir;
    const std::string path = dir.path("damaged.gro");
    for (const auto& c : damaged) {
        SCOPED_TRACE(testing::PrintToString(c.bad));
        auto reader = GroReader::open(dir.write("damaged.gro", good + c.bad + good));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->next_frame());
        const auto frame = reader->next_frame();
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error().message(),
                  fmt::format("Cannot read frame 2 of {} at line {}: {}", path, c.line, c.reason));
        EXPECT_FALSE(*reader->next_frame());
    }
    // The first frame's coordinates and box are read as every other frame's; its atom lines give
    // the topology all the same.
    auto first = GroReader::open(dir.write("damaged.gro", "title\n1\n" + atom + "\n1 1\n" + good));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->topology().size(), 1u);
    EXPECT_EQ(
        read_all(*first).error().message(),
        fmt::format("Cannot read frame 1 of {} at line 4: box line '1 1' does not hold three or nine numbers", path));

    // The file ending inside the last frame, or blank lines after it, end the data.
    const struct {
        std::string tail;
        bool cut;
    } ends[] = {
        {"", false},
        {"\n", false},
        {"\n  \n\n", false},
        {"title\n", true},
        {"title\n2\n", true},
        {"title\n2\n" + atom + "\n", true},
        {"title\n2\n" + atom + "\n" + atom + "\n", true},
        {"title\n2\n" + atom + "\n" + atom.substr(0, 30), true},  // cut inside a line
        {"title\n1\n" + atom + "\n1 1", true},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        auto reader = GroReader::open(dir.write("ends.gro", good + c.tail));
        ASSERT_TRUE(reader);
        EXPECT_EQ(all_frames(*reader).size(), 1u);
        EXPECT_EQ(reader->ended_inside_frame(), c.cut);
        EXPECT_FALSE(*reader->next_frame());
    }
}

TEST(GroReader, ColumnsCutInsideAMultiByteCharacterTakeTheirBytesAsTheyAre) {
    // "É" (C3 89) spans bytes 9 and 10, the boundary between residue and atom name.
    const std::string line = "    1ABCD\u00c9\u00c5\u00c5    1   0.100   0.200   0.300";
    ASSERT_EQ(line.size(), 44u);
    const TempDir dir;
    auto reader = GroReader::open(dir.write("utf8.gro", "t\n1\n" + line + "\n1 1 1\n"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->topology(), (std::vector<AtomInfo>{{"X", "ABCD\xc3", 0, 0}}));
    const auto frames = all_frames(*reader);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0].positions[0].z, 3.0, 1e-12);
}

}  // namespace
}  // namespace kuvo
