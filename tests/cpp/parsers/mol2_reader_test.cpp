#include "parsers/mol2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/io.h"

namespace kuvo {
namespace {

std::string fixture(const char* name) { return *read_text_file(std::string(KUVO_TEST_DATA) + "/parsers/data/" + name); }

TEST(ParseMol2, TextWithoutRecordsGivesAnEmptySystemInThe20AngstromCube) {
    const auto data = parse_mol2("just\nsome text\n");
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->atoms.empty() && data->bonds.empty() && data->name.empty());
    EXPECT_FALSE(data->cell);
    const auto system = parse_mol2_system("");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->cell(), (Mat3{Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}}));
    EXPECT_TRUE(system->atoms.empty());
}

TEST(ParseMol2, ReadsTheFourRecords) {
    const std::string text =
        "# comment\n"
        "@<TRIPOS>MOLECULE\r\n"
        "   \n"
        " 3 2 1\n"  // the name line was empty, so the counts line names the molecule
        "SMALL\n"
        "@<TRIPOS>ATOM\n"
        "  1 C1 0.0 0.0 0.0 C.3\n"
        "  2 O1 1.5 -2.25 3 O.2 1 RES1 -0.25\n"
        "  3 N1 0 0 1 Na 1 RES1 charge?\n"
        "  4 short 1 2 3\n"
        "@<TRIPOS>atom\n"
        "  5 X 0 0 0 C.3\n"
        "@<TRIPOS>SUBSTRUCTURE\n"
        "  1 RES1 1\n"
        "@<TRIPOS>\n"
        "  6 X 0 0 0 C.3\n"
        "@<TRIPOS>BOND\n"
        "  1 1 2 am\n"
        "  2 2 3 2\n"
        "  3 1 3 du\n"
        "  4 3 1 ar\n"
        "  5 1 3\n"
        "@<TRIPOS>CRYSIN\n"
        "   12.0 13.0 14.0 80.0 95.0 100.0 1 1\n"
        "   10 10 10 90 90 90 1 1\n";
    const auto data = parse_mol2(text);
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(data->name, "3 2 1");
    ASSERT_EQ(data->atoms.size(), 3u);
    EXPECT_EQ(data->atoms[0], (Atom{.res_name = "3 2 1", .element = "C", .atom_type = "C.3", .id = 0}));
    EXPECT_EQ(data->atoms[1].pos, (Vec3{1.5, -2.25, 3}));
    EXPECT_EQ(data->atoms[1].element, "O");
    EXPECT_EQ(data->atoms[1].charge, -0.25);
    EXPECT_EQ(data->atoms[1].res_id, 0u);
    EXPECT_EQ(data->atoms[2].element, "Na");
    EXPECT_EQ(data->atoms[2].charge, 0.0);
    const std::vector<Bond> bonds{{0, 1, 1.5}, {1, 2, 2.0}, {0, 2, 1.0}, {2, 0, 1.5}};
    EXPECT_EQ(data->bonds, bonds);
    // The last CRYSIN line wins; 90 degrees leave 10 cos(pi/2) in the off-diagonal entries.
    const double tiny = 10 * std::cos(90 * kRadiansPerDegree);
    ASSERT_TRUE(data->cell);
    EXPECT_EQ(*data->cell, (Mat3{Vec3{10, 0, 0}, Vec3{tiny, 10, 0}, Vec3{tiny, tiny, 10}}));
    EXPECT_NEAR(tiny, 6.123e-16, 1e-19);
}

TEST(ParseMol2, BondsFollowAtomIdsWithinTheirMoleculeRecord) {
    const auto data = parse_mol2(fixture("obabel_two_molecules.mol2"));
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(data->name, "water");
    ASSERT_EQ(data->atoms.size(), 9u);
    EXPECT_EQ(data->atoms[3].element, "C");
    EXPECT_EQ(data->atoms[3].id, 3u);  // the second record's ids continue after the first's
    EXPECT_EQ(data->atoms[4].charge, -0.3982);
    const std::vector<Bond> bonds{{0, 1, 1.0}, {0, 2, 1.0}, {3, 4, 1.0}, {3, 5, 1.0},
                                  {3, 6, 1.0}, {3, 7, 1.0}, {4, 8, 1.0}};
    EXPECT_EQ(data->bonds, bonds);

    const auto shuffled = parse_mol2(
        "@<TRIPOS>ATOM\n 7 A 0 0 0 C\n 3 B 1 0 0 O\n 0 C 2 0 0 N\n"
        "@<TRIPOS>BOND\n 1 3 7 1\n 2 0 3 1\n");
    ASSERT_TRUE(shuffled) << shuffled.error().message();
    EXPECT_EQ(shuffled->bonds, (std::vector<Bond>{{1, 0, 1.0}, {2, 1, 1.0}}));

    const auto phenol = parse_mol2_template(fixture("obabel_phenol.mol2"));
    ASSERT_TRUE(phenol);
    EXPECT_EQ(phenol->atoms.size(), 13u);
    std::size_t aromatic = 0;
    for (const Bond& bond : phenol->bonds) aromatic += bond.order == 1.5;
    EXPECT_EQ(aromatic, 6u);
}

std::vector<std::uint64_t> ids_of(const std::vector<Atom>& atoms) {
    std::vector<std::uint64_t> ids;
    for (const Atom& atom : atoms) ids.push_back(atom.id);
    return ids;
}

TEST(ParseMol2, IdsStayUniqueAcrossMoleculeRecordsWithoutWrapping) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    const auto records = [](std::initializer_list<std::vector<const char*>> serials) {
        std::string text;
        for (const auto& record : serials) {
            text += "@<TRIPOS>MOLECULE\nm\n@<TRIPOS>ATOM\n";
            for (const char* serial : record) text += std::string(serial) + " X 0 0 0 C\n";
        }
        return text;
    };
    const struct {
        std::string text;
        std::vector<std::uint64_t> ids;  // empty: the read fails
    } cases[] = {
        {records({{"1", "2"}, {"2", "1"}, {"1"}}), {0, 1, 3, 2, 4}},
        // A record that numbers an atom 0 counts from 0.
        {records({{"7", "3", "0"}}), {7, 3, 0}},
        {records({{"0", "2"}, {"1"}}), {0, 2, 3}},
        {records({{"1", "18446744073709551615"}, {}, {"1"}}), {0, kLargest - 1, kLargest}},
        // Ids that cannot continue after the earlier records within 64 bits.
        {records({{"0", "1"}, {"18446744073709551615"}}), {}},
        {records({{"0", "18446744073709551615"}, {"1"}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto data = parse_mol2(c.text);
        if (c.ids.empty()) {
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error().kind(), ErrorKind::Value);
            EXPECT_TRUE(data.error().message().starts_with("Atom id out of range after earlier MOL2 records: "));
        } else {
            ASSERT_TRUE(data) << data.error().message();
            EXPECT_EQ(ids_of(data->atoms), c.ids);
        }
    }
    const auto r = parse_mol2(records({{"0", "1"}, {"18446744073709551615"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Atom id out of range after earlier MOL2 records: 18446744073709551615");
}

TEST(ParseMol2, NumbersThatDoNotReadEndTheRead) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"@<TRIPOS>ATOM\n x1 C 0 0 0 C.3\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n -1 C 0 0 0 C.3\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n 99999999999999999999 C 0 0 0 C.3\n", "number too large to fit in target type"},
        {"@<TRIPOS>ATOM\n 1 C 0 zero 0 C.3\n", "invalid float literal"},
        {"@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 1 b 1\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 1 9 1\n", "Unknown atom id in MOL2 bond: 9"},
        {"@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 9 b 1\n", "invalid digit found in string"},
        {"@<TRIPOS>MOLECULE\nm\n@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>MOLECULE\nn\n@<TRIPOS>BOND\n 1 1 1 1\n",
         "Unknown atom id in MOL2 bond: 1"},
        {"@<TRIPOS>CRYSIN\n 10 10 ten 90 90 90\n", "invalid float literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_mol2(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// A writer puts "_" for a control character or a broken byte, so a type holding one would not
// read back as itself.
TEST(ParseMol2, RefusesControlCharactersAndBrokenUtf8InTheAtomType) {
    const struct {
        std::string type;
        const char* message;
    } cases[] = {
        {std::string("C\0", 2), "Control character U+0000 in MOL2 atom type: line 5"},
        {"\x01", "Control character U+0001 in MOL2 atom type: line 5"},
        {"C.\x7f", "Control character U+007F in MOL2 atom type: line 5"},
        {"N\u0080", "Control character U+0080 in MOL2 atom type: line 5"},
        {"Cl\u009f.3", "Control character U+009F in MOL2 atom type: line 5"},
        {"C\xff", "Invalid UTF-8 in MOL2 atom type: line 5"},
    };
    for (const auto& c : cases) {
        const std::string text = "@<TRIPOS>MOLECULE\nm\n2\n@<TRIPOS>ATOM\n1 X 0 0 0 " + c.type + "\n2 Y 0 0 0 C\n";
        SCOPED_TRACE(text);
        const auto data = parse_mol2(text);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message(), c.message);
        EXPECT_EQ(data.error().kind(), ErrorKind::Parse);
    }
    // Printable non-ASCII types are kept.
    const auto data = parse_mol2("@<TRIPOS>MOLECULE\nm\n1\n@<TRIPOS>ATOM\n1 X 0 0 0 \u00c5.x\n");
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(data->atoms[0].element, "\u00c5");
}

}  // namespace
}  // namespace kuvo
