#include "parsers/lammps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using testing_support::TempDir;

// One dump frame: bounds lines 6 to 8, the ATOMS header at line 9, atom lines from line 10.
std::string frame_text(const std::string& columns, const std::vector<std::string>& atom_lines,
                       const std::string& bounds = "0 10\n0 10\n0 10\n", std::uint64_t timestep = 0) {
    std::string text = "ITEM: TIMESTEP\n" + std::to_string(timestep) + "\nITEM: NUMBER OF ATOMS\n" +
                       std::to_string(atom_lines.size()) + "\nITEM: BOX BOUNDS pp pp pp\n" + bounds + "ITEM: ATOMS " +
                       columns + "\n";
    for (const auto& line : atom_lines) text += line + "\n";
    return text;
}

// Every frame of the file through the streaming reader, or its first error.
Result<std::vector<DumpFrame>> read_all(const std::string& path) {
    auto reader = DumpReader::open(path);
    if (!reader) return reader.error();
    std::vector<DumpFrame> frames;
    for (;;) {
        auto frame = reader->next_frame();
        if (!frame) return frame.error();
        if (!*frame) return frames;
        frames.push_back(std::move(**frame));
    }
}

class DumpTest : public testing::Test {
protected:
    Result<std::vector<DumpFrame>> read(const std::string& content) const {
        return read_all(dir_.write("case.lammpstrj", content));
    }
    std::vector<DumpFrame> read_ok(const std::string& content) const {
        auto frames = read(content);
        EXPECT_TRUE(frames) << frames.error().message();
        return frames ? std::move(*frames) : std::vector<DumpFrame>{};
    }
    TempDir dir_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

void expect_near(const Vec3& actual, const Vec3& expected) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-12) << "coordinate " << k;
}

TEST_F(DumpTest, ScaledIsDecidedPerChosenColumn) {
    const struct {
        const char* columns;
        const char* line;
        Vec3 position;
    } cases[] = {
        {"id type xs ys zs", "1 1 0.5 0.5 0.5", {5, 5, 5}},
        {"id type x y z", "1 1 0.5 0.5 0.5", {0.5, 0.5, 0.5}},
        {"id type xsu ysu zsu", "1 1 1.5 -0.5 0.5", {15, -5, 5}},
        {"id type xu yu zu", "1 1 15 -5 5", {15, -5, 5}},
        // The first fitting word of each role is chosen; x is Cartesian although xs is present.
        {"id type x y z xs ys zs", "1 1 0.5 0.5 0.5 0.1 0.2 0.3", {0.5, 0.5, 0.5}},
        {"id type xs ys zs x y z", "1 1 0.5 0.5 0.5 0.1 0.2 0.3", {5, 5, 5}},
        {"id type x ys z", "1 1 0.5 0.5 0.5", {0.5, 5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const auto frames = read_ok(frame_text(c.columns, {c.line}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].types, (std::vector<std::uint64_t>{1}));
        expect_near(frames[0].positions[0], c.position);
    }
}

TEST_F(DumpTest, TiltedBoundsAreTheBoundingBoxOfTheCell) {
    const auto frames = read_ok(frame_text("type x y z", {"1 0 0 0"}, "0 10 2\n0 10 0\n0 10 0\n"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].xy, 2.0);
    EXPECT_EQ(dump_cell(frames[0]), (Mat3{Vec3{8, 0, 0}, Vec3{2, 10, 0}, Vec3{0, 0, 10}}));

    // Negative tilts widen the box at its low end. Cell: a = (10, 0, 0), b = (-1, 9, 0),
    // c = (0.5, 0.5, 8); the scaled origin is the corner (xlo, ylo, zlo) of the cell.
    const std::string bounds = "-1 10.5 -1\n0 9.5 0.5\n0 8 0.5\n";
    const auto tilted = read_ok(frame_text("type xs ys zs", {"1 0 0 0", "1 1 1 1", "1 0.5 0.5 0.5"}, bounds));
    ASSERT_EQ(tilted.size(), 1u);
    EXPECT_EQ(dump_cell(tilted[0]), (Mat3{Vec3{10, 0, 0}, Vec3{-1, 9, 0}, Vec3{0.5, 0.5, 8}}));
    expect_near(tilted[0].positions[0], {0, 0, 0});
    expect_near(tilted[0].positions[1], {9.5, 9.5, 8});
    expect_near(tilted[0].positions[2], {4.75, 4.75, 4});

    // A Cartesian y beside a scaled x still gives x its tilt term: fractional y is 0.5.
    const auto mixed = read_ok(frame_text("type xs y z", {"1 0.5 5 5"}, "0 12 2\n0 10\n0 10\n"));
    ASSERT_EQ(mixed.size(), 1u);
    expect_near(mixed[0].positions[0], {6, 5, 5});
}

TEST_F(DumpTest, AtomsAreOrderedById) {
    const auto frames = read_ok(frame_text("id type element x y z", {"3 2 Ne 3 0 0", "1 1 Ar 1 0 0", "2 1 Ar 2 0 0"}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].types, (std::vector<std::uint64_t>{1, 1, 2}));
    EXPECT_EQ(*frames[0].elements, (std::vector<std::string>{"Ar", "Ar", "Ne"}));
    EXPECT_EQ(frames[0].positions, (std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    // Gaps and repeated ids: equal ids keep their file order.
    const auto gaps = read_ok(frame_text("id type x y z", {"10 1 4 0 0", "3 1 1 0 0", "3 1 2 0 0", "7 1 3 0 0"}));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].positions, (std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));

    // LAMMPS on two processes writes atoms in the order each process owns them; sorted by id the
    // frames are those of the same run's dump written with "dump_modify sort id".
    const auto unsorted = read_all(KUVO_TEST_DATA "/parsers/data/lj_unsorted.lammpstrj");
    const auto sorted = read_all(KUVO_TEST_DATA "/parsers/data/lj_sorted.lammpstrj");
    ASSERT_TRUE(unsorted && sorted);
    ASSERT_EQ(unsorted->size(), 4u);
    ASSERT_EQ(unsorted->size(), sorted->size());
    for (std::size_t f = 0; f < unsorted->size(); ++f) {
        EXPECT_EQ((*unsorted)[f].positions, (*sorted)[f].positions);
        EXPECT_EQ((*unsorted)[f].types, (*sorted)[f].types);
        EXPECT_EQ((*unsorted)[f].timestep, 50 * f);
    }
}

TEST_F(DumpTest, ReportsTheFirstProblemWithItsFrameAndLine) {
    const std::string atom = "1 1 0 0 0";
    const std::string columns = "id type x y z";
    const struct {
        std::string content;
        std::uint64_t frame, line;
        const char* reason;
    } cases[] = {
        {frame_text("id x y z", {atom}), 1, 9, "No type col"},
        {frame_text("id type", {atom}), 1, 9, "No x col"},
        {frame_text("id type x z", {atom}), 1, 9, "No y col"},
        {frame_text("id type xs ys", {atom}), 1, 9, "No z col"},
        {frame_text(columns, {atom}, "0 10\n5\n0 10\n"), 1, 7, "Invalid box bounds"},
        {frame_text(columns, {atom}, "0 10\n0 10\n\n"), 1, 8, "Invalid box bounds"},
        {"ITEM: TIMESTEP\nstep\n", 1, 2, "invalid digit found in string"},
        {"ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n\n", 1, 4, "cannot parse integer from empty string"},
        {frame_text(columns, {"1 1.0 0 0 0"}), 1, 10, "invalid digit found in string"},
        {frame_text(columns, {"1.5 1 0 0 0"}), 1, 10, "invalid digit found in string"},
        {frame_text(columns, {"1 1 0 zero 0"}), 1, 10, "invalid float literal"},
        {frame_text(columns, {"1 1 0 0"}), 1, 10, "atom line '1 1 0 0' has 4 values, the columns need 5"},
        {replaced(frame_text(columns, {atom}), "ITEM: ATOMS " + columns, "ITEM:"), 1, 9,
         "ATOMS header 'ITEM:' has fewer than two words"},
        {frame_text(columns, {atom}) + frame_text(columns, {"1 1 0 0 \xff"}), 2, 20,
         "stream did not contain valid UTF-8"},
        // A frame's section before its "ITEM: TIMESTEP" line: that line is damaged or missing.
        {"some text\nITEM: ATOMS id type x y z\n1 1 0 0 0\n", 1, 2,
         "'ITEM: ATOMS id type x y z' without its 'ITEM: TIMESTEP' line"},
        {frame_text(columns, {atom}) + "ITEM: TIME\n0.5\n" +
             replaced(frame_text(columns, {atom}), "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\n", ""),
         2, 13, "'ITEM: BOX BOUNDS pp pp pp' without its 'ITEM: TIMESTEP' line"},
        // A missing atom line in a middle frame: the next frame's first line is read in its place.
        {frame_text(columns, {atom}) + replaced(frame_text(columns, {atom}), "ATOMS\n1\n", "ATOMS\n2\n") +
             frame_text(columns, {atom}),
         2, 21, "atom line 'ITEM: TIMESTEP' has 2 values, the columns need 5"},
    };
    const std::string path = dir_.path("case.lammpstrj");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        const auto frames = read(c.content);
        ASSERT_FALSE(frames);
        EXPECT_EQ(frames.error().message(), "Cannot read frame " + std::to_string(c.frame) + " of " + path +
                                                " at line " + std::to_string(c.line) + ": " + c.reason);
    }
    const auto missing = read_all(dir_.path("missing.lammpstrj"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

// A dump still being written, or a copy cut short, ends inside its last frame: the frames before
// it are the data.
TEST_F(DumpTest, AFileEndingInsideAFrameEndsTheData) {
    const std::string columns = "id type x y z";
    const std::string whole = frame_text(columns, {"1 1 0 0 0", "2 1 1 1 1"});
    const std::string tails[] = {
        "ITEM: TIMESTEP\n",
        "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n",
        whole.substr(0, whole.find("ITEM: ATOMS")),
        whole.substr(0, whole.rfind("2 1")),
        whole.substr(0, whole.rfind(" 1 1")),  // inside the last atom line
        "ITEM: TIMES",                         // inside the first line, which is no frame's yet
        // A count no file could hold ends at the file's end, not in an allocation.
        replaced(frame_text(columns, {"1 1 0 0 0"}), "ATOMS\n1\n", "ATOMS\n18446744073709551615\n"),
    };
    for (const auto& tail : tails) {
        SCOPED_TRACE(testing::PrintToString(tail));
        auto reader = DumpReader::open(dir_.write("cut.lammpstrj", whole + tail));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(*reader->next_frame());
        EXPECT_FALSE(reader->ended_inside_frame());
        const auto end = reader->next_frame();
        ASSERT_TRUE(end) << end.error().message();
        EXPECT_FALSE(*end);
        EXPECT_TRUE(reader->ended_inside_frame());
    }
    auto reader = DumpReader::open(dir_.write("whole.lammpstrj", whole + whole));
    ASSERT_TRUE(reader && *reader->next_frame() && *reader->next_frame());
    EXPECT_FALSE(*reader->next_frame());
    EXPECT_FALSE(reader->ended_inside_frame());
}

// LAMMPS writes the UNITS and TIME items before a frame's "ITEM: TIMESTEP" when asked to; they,
// and any other text outside the frames, are no part of the data.
TEST_F(DumpTest, ItemsOutsideTheFramesAreSkipped) {
    EXPECT_TRUE(read_ok("").empty());
    EXPECT_TRUE(read_ok("some text\nITEM: UNITS\nlj\nITEM: TIME\n0\nITEM: ATOMSX\n").empty());
    const std::string frame = frame_text("id type x y z", {"1 1 0 0 0"});
    const auto frames = read_ok("ITEM: UNITS\nlj\nITEM: TIME\n0\n" + frame + "ITEM: TIME\n0.5\n" + frame);
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(DumpTest, FramesCarryTheirHeaderNumbers) {
    const std::string bounds = "abc 10\n0 10 0.5 9\n0x10 10 -2.5e1\n";
    const std::string text = "junk before\n" + frame_text("type x y z", {"1 0 0 0"}, bounds, 100) +
                             "  ITEM: TIMESTEP and more\n" +
                             frame_text("type x y z", {"2 1 1 1", "3 2 2 2"}, "0 10\n0 10\n0 10\n", 200).substr(15);
    const auto frames = read_ok(text);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timestep, 100u);
    EXPECT_EQ(frames[0].n_atoms, 1u);
    EXPECT_EQ(frames[0].xlo, 0.0);  // an unreadable bounds number reads as 0
    EXPECT_EQ(frames[0].xz, 0.5);
    EXPECT_EQ(frames[0].zlo, 0.0);
    EXPECT_EQ(frames[0].yz, -25.0);
    EXPECT_EQ(frames[1].timestep, 200u);
    EXPECT_EQ(frames[1].n_atoms, 2u);
    EXPECT_FALSE(frames[1].elements);
}

TEST(DumpTopology, UsesElementsOrTypeNumbers) {
    DumpFrame frame;
    frame.types = {3, 12};
    frame.positions = {{}, {}};
    frame.n_atoms = 2;
    EXPECT_EQ(dump_topology(frame), (std::vector<AtomInfo>{{"3", "UNK", 0, 3}, {"12", "UNK", 1, 12}}));
    frame.elements = std::vector<std::string>{"C", "O"};
    EXPECT_EQ(dump_topology(frame), (std::vector<AtomInfo>{{"C", "UNK", 0, 3}, {"O", "UNK", 1, 12}}));
}

}  // namespace
}  // namespace kuvo
