/*
 * Tests MOL2 reading on inline text and fixture files: molecule names and counts, atom fields,
 * CRYSIN cells and the error text and ErrorKind of each refused input. It also covers bonds mapped
 * from file atom ids to zero-based atom indexes, and how ids continue across several MOLECULE
 * records. Two tests cut text at every byte and require that each prefix either reads as the whole
 * records before the cut or fails. parse_mol2_system adds a cell, a 20-unit cube when no CRYSIN
 * record is read, and the system test reparses text produced by write_mol2.
 */
#include "parsers/mol2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/io.h"

namespace kuvo {
namespace {

// Reads a file from the parser test data directory as text.
std::string fixture(const char* name) { return *read_text_file(std::string(KUVO_TEST_DATA) + "/parsers/data/" + name); }

TEST(ParseMol2, ARecordWithoutAtomsGivesAnEmptySystemInThe20AngstromCube) {
    const auto data = parse_mol2("@<TRIPOS>MOLECULE\nnothing\n0 0 0 0 0\n");
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_TRUE(data->atoms.empty() && data->bonds.empty());
    EXPECT_EQ(data->name, "nothing");
    EXPECT_FALSE(data->cell);
    // A counts line holding only the atom count is enough. With no CRYSIN record, the system's
    // cell falls back to a cube with 20 on its diagonal.
    const auto system = parse_mol2_system("@<TRIPOS>MOLECULE\nnothing\n0\n");
    ASSERT_TRUE(system) << system.error().message();
    EXPECT_EQ(system->cell(), (Mat3{Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}}));
    EXPECT_TRUE(system->atoms.empty());
}

TEST(ParseMol2, ReadsTheFourRecords) {
    // The comment line before the record is skipped and the CRLF after its header is accepted. The
    // five-field line '4 short 1 2 3' and the atom under the lower-case '@<TRIPOS>atom' header are
    // not read, which is why three atom lines satisfy the declared three. Likewise, the
    // three-field bond '5 1 3' is not counted against the four declared.
    const std::string text =
        "# comment\n"
        "@<TRIPOS>MOLECULE\r\n"
        "   \n"
        " 3 4 1\n"  // the name line was empty, so the counts line names the molecule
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
    EXPECT_EQ(data->name, "3 4 1");
    ASSERT_EQ(data->atoms.size(), 3u);
    // With no residue fields the residue name is the molecule's name, the element is the type's
    // part before its dot, and serial 1 becomes id 0.
    EXPECT_EQ(data->atoms[0], (Atom{.res_name = "3 4 1", .element = "C", .atom_type = "C.3", .id = 0}));
    EXPECT_EQ(data->atoms[1].pos, (Vec3{1.5, -2.25, 3}));
    EXPECT_EQ(data->atoms[1].element, "O");
    EXPECT_EQ(data->atoms[1].charge, -0.25);
    EXPECT_EQ(data->atoms[1].res_id, 0u);
    EXPECT_EQ(data->atoms[2].element, "Na");
    // An unreadable charge such as 'charge?' reads as 0 rather than failing.
    EXPECT_EQ(data->atoms[2].charge, 0.0);
    // Serials 1 to 3 become indexes 0 to 2. The types 'am' and 'ar' give order 1.5, '2' gives 2
    // and 'du' gives 1.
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
    // The second record's bonds are offset by the three atoms of the first, so its atom 1 is index
    // 3.
    const std::vector<Bond> bonds{{0, 1, 1.0}, {0, 2, 1.0}, {3, 4, 1.0}, {3, 5, 1.0},
                                  {3, 6, 1.0}, {3, 7, 1.0}, {4, 8, 1.0}};
    EXPECT_EQ(data->bonds, bonds);

    // Bonds resolve a file id to the position of the atom bearing it, not to id minus one. Ids 7,
    // 3 and 0 sit at 0, 1 and 2, so bond '3 7' becomes {1, 0} and '0 3' becomes {2, 1}.
    const auto shuffled = parse_mol2(
        "@<TRIPOS>MOLECULE\nshuffled\n3 2\n@<TRIPOS>ATOM\n 7 A 0 0 0 C\n 3 B 1 0 0 O\n 0 C 2 0 0 N\n"
        "@<TRIPOS>BOND\n 1 3 7 1\n 2 0 3 1\n");
    ASSERT_TRUE(shuffled) << shuffled.error().message();
    EXPECT_EQ(shuffled->bonds, (std::vector<Bond>{{1, 0, 1.0}, {2, 1, 1.0}}));

    const auto phenol = parse_mol2_template(fixture("obabel_phenol.mol2"));
    ASSERT_TRUE(phenol);
    EXPECT_EQ(phenol->atoms.size(), 13u);
    std::size_t aromatic = 0;
    // Counts bonds of order 1.5; the phenol fixture must hold six.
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
    // Builds one MOLECULE record per list, with a counts line of just the atom count and one atom
    // line per given serial.
    const auto records = [](std::initializer_list<std::vector<const char*>> serials) {
        std::string text;
        for (const auto& record : serials) {
            text += "@<TRIPOS>MOLECULE\nm\n" + std::to_string(record.size()) + "\n@<TRIPOS>ATOM\n";
            for (const char* serial : record) text += std::string(serial) + " X 0 0 0 C\n";
        }
        return text;
    };
    // Each record's ids start one past the largest id so far. A serial maps to that start plus
    // serial minus one, or plus serial when the record holds a 0. In the first case, record one
    // gives 0 and 1; record two starts at 2, so serial 2 is 3 and serial 1 is 2; record three
    // starts at 4. An empty record adds nothing, and a sum past 64 bits is refused.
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
            // Running out of ids is a Value error, not a Parse error.
            EXPECT_EQ(data.error().kind(), ErrorKind::Value);
            EXPECT_TRUE(data.error().message().starts_with("Atom id out of range after earlier MOL2 records: "));
        } else {
            ASSERT_TRUE(data) << data.error().message();
            EXPECT_EQ(ids_of(data->atoms), c.ids);
        }
    }
    // The message ends with the serial that could not be placed.
    const auto r = parse_mol2(records({{"0", "1"}, {"18446744073709551615"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Atom id out of range after earlier MOL2 records: 18446744073709551615");
}

TEST(ParseMol2, NumbersThatDoNotReadEndTheRead) {
    const std::string one = "@<TRIPOS>MOLECULE\nm\n1 1\n";
    // Each case makes a number fail to read, and its message is the number reader's own text; only
    // ids that no atom of the same record bears are Value errors. Case '1 9 b 1' reports the
    // unreadable 'b' before the unknown 9, so both ids of a bond are read before either is looked
    // up. The cross-record case shows a bond resolves only against its own record's atoms.
    const struct {
        std::string text;
        const char* message;
        ErrorKind kind = ErrorKind::Parse;
    } cases[] = {
        {one + "@<TRIPOS>ATOM\n x1 C 0 0 0 C.3\n", "invalid digit found in string"},
        {one + "@<TRIPOS>ATOM\n -1 C 0 0 0 C.3\n", "invalid digit found in string"},
        {one + "@<TRIPOS>ATOM\n 99999999999999999999 C 0 0 0 C.3\n", "number too large to fit in target type"},
        {one + "@<TRIPOS>ATOM\n 1 C 0 zero 0 C.3\n", "invalid float literal"},
        {one + "@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 1 b 1\n", "invalid digit found in string"},
        {one + "@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 1 9 1\n", "Unknown atom id in MOL2 bond: 9",
         ErrorKind::Value},
        {one + "@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 9 b 1\n", "invalid digit found in string"},
        {"@<TRIPOS>MOLECULE\nm\n1 0\n@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>MOLECULE\nn\n0 1\n"
         "@<TRIPOS>BOND\n 1 1 1 1\n",
         "Unknown atom id in MOL2 bond: 1", ErrorKind::Value},
        {one + "@<TRIPOS>CRYSIN\n 10 10 ten 90 90 90 1 1\n", "invalid float literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_mol2(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().kind(), c.kind);
    }
}

// Whatever byte a file is cut at, it reads whole or not at all: the only cuts that read are
// those at the end of a record's last bond line, and they read as the records before the cut do
// (a cut between two records cannot be told from a file that ends there).
TEST(ParseMol2, AFileCutAnywhereReadsWholeRecordsOrNotAtAll) {
    // aromatic_end overwrites the two characters before the last line feed with 'ar'. amide_end
    // does the same with 'am' before the line feed that ends the first record.
    const std::string phenol = fixture("obabel_phenol.mol2"), two = fixture("obabel_two_molecules.mol2");
    // Records that end in a two-letter bond type, which a cut may leave one letter of.
    std::string aromatic_end = phenol, amide_end = two;
    aromatic_end.replace(aromatic_end.size() - 3, 2, "ar");
    amide_end.replace(amide_end.find("@<TRIPOS>MOLECULE", 1) - 3, 2, "am");
    for (const std::string& text : {phenol, two, aromatic_end, amide_end}) {
        SCOPED_TRACE(text);
        // Where each record ends, after its last bond line, and what the text up to there reads as.
        std::vector<std::pair<std::size_t, Mol2Data>> records;
        // Finds each record's end at the next MOLECULE header or the text's end, searching from 1
        // so the first record's own header is skipped.
        for (std::size_t next = text.find("@<TRIPOS>MOLECULE", 1);; next = text.find("@<TRIPOS>MOLECULE", next + 1)) {
            const std::size_t end = next == std::string::npos ? text.size() : next;
            ASSERT_EQ(text[end - 1], '\n');
            const auto data = parse_mol2(std::string_view(text).substr(0, end));
            ASSERT_TRUE(data) << data.error().message();
            records.emplace_back(end, *data);
            if (next == std::string::npos) break;
        }
        for (std::size_t size = 0; size <= text.size(); ++size) {
            SCOPED_TRACE(size);
            const auto cut = parse_mol2(std::string_view(text).substr(0, size));
            // Reads when cut at the end of a record's last bond line, with or without its line feed.
            const auto read_as = std::find_if(records.begin(), records.end(), [&](const auto& record) {
                // size == end is the cut after the line feed, and end - 1 is the cut just before
                // it.
                return size + 1 >= record.first && size <= record.first;
            });
            if (read_as == records.end()) {
                ASSERT_FALSE(cut);
                // Every other cut must fail, and as a Parse error.
                EXPECT_EQ(cut.error().kind(), ErrorKind::Parse);
            } else {
                ASSERT_TRUE(cut) << cut.error().message();
                EXPECT_EQ(cut->atoms, read_as->second.atoms);
                EXPECT_EQ(cut->bonds, read_as->second.bonds);
            }
        }
    }
    // Fixed cuts of the phenol fixture and the message each gives. They cut inside the record type
    // line, before the counts line, inside the declared 13 atoms, and short of the full atom and
    // bond sections.
    const struct {
        std::size_t size;
        const char* message;
    } cases[] = {
        {0, "MOL2 text holds no MOLECULE record"},
        {12, "Incomplete MOL2 record type line on line 1: '@<TRIPOS>MOL'"},
        {24, "MOL2 MOLECULE record 1 has no counts line"},
        {27, "MOL2 ATOM section holds 0 atoms, MOLECULE record 1 declares 1"},  // " 13" cut to " 1"
        {1000, "MOL2 ATOM section holds 12 atoms, MOLECULE record 1 declares 13"},
        {phenol.find("@<TRIPOS>BOND"), "MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 13"},
        {phenol.size() - 2, "MOL2 BOND section holds 12 bonds, MOLECULE record 1 declares 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto cut = parse_mol2(std::string_view(phenol).substr(0, c.size));
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().message(), c.message);
    }
    // Cutting two bytes off aromatic_end leaves only the 'a' of 'ar', which is refused as an
    // incomplete bond type instead of being read.
    const auto cut = parse_mol2(std::string_view(aromatic_end).substr(0, aromatic_end.size() - 2));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "Incomplete MOL2 bond type on line 34: 'a'");
}

// A system file keeps its cell unless it is cut exactly before its CRYSIN record, which a file
// without a cell cannot be told from.
TEST(ParseMol2, ASystemFileCutAnywhereKeepsItsCellOrIsRefused) {
    const auto whole = parse_mol2_system(fixture("obabel_two_molecules.mol2"));
    ASSERT_TRUE(whole) << whole.error().message();
    // A tilted cell, so a lost or misread CRYSIN record shows as a wrong matrix.
    System system(Mat3{Vec3{21, 0, 0}, Vec3{1, 18, 0}, Vec3{-2, 3, 25}});
    system.atoms = whole->atoms;
    system.bonds = whole->bonds;
    const std::string text = *write_mol2(system, true);
    const std::size_t crysin = text.find("@<TRIPOS>CRYSIN");
    for (std::size_t size = 0; size <= text.size(); ++size) {
        SCOPED_TRACE(size);
        const auto cut = parse_mol2_system(std::string_view(text).substr(0, size));
        // The cell survives only with the whole text or with its last byte cut. A cut at the
        // CRYSIN header, or one byte before it, reads as a file without a cell, and every other
        // length must fail.
        const bool with_cell = size + 1 >= text.size(), without_cell = size + 1 >= crysin && size <= crysin;
        if (!with_cell && !without_cell) {
            ASSERT_FALSE(cut);
            continue;
        }
        ASSERT_TRUE(cut) << cut.error().message();
        EXPECT_EQ(cut->atoms.size(), system.atoms.size());
        EXPECT_EQ(cut->bonds, system.bonds);
        const Mat3 cell = cut->cell();
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(cell[r][c], with_cell ? system.cell()[r][c] : 20.0 * (r == c), 1e-3);
    }
}

// The counts line gives the atoms, then optionally the bonds; what it leaves out is not checked.
// Every record is held to its own counts.
TEST(ParseMol2, EachRecordHoldsWhatItsCountsLineDeclares) {
    const std::string atoms = "@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n2 O 1 0 0 O.3\n";
    const std::string bond = "@<TRIPOS>BOND\n1 1 2 1\n";
    const auto record = [](const char* counts) { return std::string("@<TRIPOS>MOLECULE\nm\n") + counts + "\n"; };
    const std::string two = fixture("obabel_two_molecules.mol2");
    // Drops the second record's text from the last '     5     2' on, leaving it with four of its
    // five declared bonds.
    const std::string methanol_short = two.substr(0, two.rfind("     5     2"));
    const struct {
        std::string text;
        // Sections that follow a MOLECULE header belong to it, so a BOND section after the second
        // header leaves the first record short. CRYSIN may come before any record but ATOM may
        // not. A CRYSIN record needs a line of eight numbers, and a bond line of three fields is
        // not a bond.
        const char* message;  // nullptr: reads, with 2 atoms and as many bonds as the text holds
    } cases[] = {
        {record("2 1 1 0 0") + atoms + bond, nullptr},
        {record("2 1") + atoms + bond, nullptr},
        {record("2") + atoms + bond, nullptr},
        {record("2") + atoms, nullptr},
        {record("+2\tSMALL") + atoms, "Invalid MOL2 counts line on line 3: '+2\tSMALL'"},
        {record("  2 0  ") + "SMALL\n\n" + atoms, nullptr},
        // The counts line is the record's second line, blank lines counted, comments not.
        {"@<TRIPOS>MOLECULE\n# made by hand\nm\n\n2 1\n" + atoms + bond, "Invalid MOL2 counts line on line 4: ''"},
        {"@<TRIPOS>MOLECULE\nm\n# made by hand\n2 1\n" + atoms + bond, nullptr},
        {record("3 1") + atoms + bond, "MOL2 ATOM section holds 2 atoms, MOLECULE record 1 declares 3"},
        {record("1 1") + atoms + bond, "MOL2 ATOM section holds 2 atoms, MOLECULE record 1 declares 1"},
        {record("2 2") + atoms + bond, "MOL2 BOND section holds 1 bond, MOLECULE record 1 declares 2"},
        {record("2 0") + atoms + bond, "MOL2 BOND section holds 1 bond, MOLECULE record 1 declares 0"},
        {record("2 1") + atoms + "@<TRIPOS>BOND\n1 1 2\n",
         "MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 1"},
        {record("two") + atoms, "Invalid MOL2 counts line on line 3: 'two'"},
        {record("2 -1") + atoms, "Invalid MOL2 counts line on line 3: '2 -1'"},
        {record("") + atoms, "Invalid MOL2 counts line on line 3: ''"},
        {"@<TRIPOS>MOLECULE\nm\n" + atoms, "MOL2 MOLECULE record 1 has no counts line"},
        {atoms + record("2"), "MOL2 ATOM section on line 1 comes before any MOLECULE record"},
        {"@<TRIPOS>CRYSIN\n10 10 10 90 90 90 1 1\n" + record("2") + atoms, nullptr},
        {"@<TRIPOS>SUBSTRUCTURE\n1 RES 1\n", "MOL2 text holds no MOLECULE record"},
        // What a cut leaves of a record type line or a CRYSIN record.
        {record("2") + atoms + "@<TRIPOS>\n", "Incomplete MOL2 record type line on line 7: '@<TRIPOS>'"},
        {record("2") + atoms + "@<TRIPOS>CRYS", "Incomplete MOL2 record type line on line 7: '@<TRIPOS>CRYS'"},
        {record("2") + "@<TRI\n" + atoms, "Incomplete MOL2 record type line on line 4: '@<TRI'"},
        {record("2") + atoms + "@<TRIPOS>CRYSIN\n", "MOL2 CRYSIN section on line 7 holds no cell line"},
        {record("2") + atoms + "@<TRIPOS>CRYSIN\n\n@<TRIPOS>SUBSTRUCTURE\n",
         "MOL2 CRYSIN section on line 7 holds no cell line"},
        {record("2") + atoms + "@<TRIPOS>CRYSIN\n10 10 10 90 90 90 1\n",
         "Incomplete MOL2 CRYSIN line on line 8: '10 10 10 90 90 90 1'"},
        {record("2") + atoms + "@<TRIPOS>CRYSIN\n10 10 10 90 90 90 1 1\n", nullptr},
        {record("2 1") + atoms + bond + record("2 1") + atoms,
         "MOL2 BOND section holds 0 bonds, MOLECULE record 2 declares 1"},
        {methanol_short, "MOL2 BOND section holds 4 bonds, MOLECULE record 2 declares 5"},
        {record("2 1") + atoms + record("0 0") + bond, "MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto data = parse_mol2(c.text);
        // Cases without a message must read and give the two atoms of the ATOM section.
        if (!c.message) {
            ASSERT_TRUE(data) << data.error().message();
            EXPECT_EQ(data->atoms.size(), 2u);
            continue;
        }
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message(), c.message);
        EXPECT_EQ(data.error().kind(), ErrorKind::Parse);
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
