/*
 * Checks parse_mol and write_mol on V2000 MOL text. It covers counts-line and block errors,
 * element-field checks, bond type mapping, CRLF input, truncated files and multi-record SDF input,
 * plus the writer's exact layout, its refusals, how it cleans names, and round trips. mol_text
 * builds a record from a counts line and body lines under a three-line header whose title "test"
 * becomes every atom's res_name. Both readers must report an unknown bond atom with the same error
 * kind. write_mol_file must match the string writer and pass on the OS error text when the folder
 * is missing.
 */
#include "parsers/mol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parsers/mol2.h"
#include "platform/io.h"

namespace kuvo {
namespace {

std::string fixture(const char* name) { return *read_text_file(std::string(KUVO_TEST_DATA) + "/parsers/data/" + name); }

// Three 10-column coordinates, a blank, then the element in bytes [31, 34), followed by the
// remaining zero fields.
const std::string kAtomC = "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0";
const std::string kAtomO = "    1.2000   -0.5000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0";

// kAtomC with `element`, padded with blanks, in its three element columns.
std::string element_line(std::string element) {
    // Pads a short element with blanks, or cuts a long one, to exactly three bytes, so the splice
    // keeps every later column in place.
    element.resize(3, ' ');
    return kAtomC.substr(0, 31) + element + kAtomC.substr(34);
}

// The first header line becomes the molecule name, and it reads back as each atom's res_name.
std::string mol_text(const std::string& counts, const std::vector<std::string>& lines) {
    std::string text = "test\n  header\n\n" + counts + "\n";
    for (const auto& line : lines) text += line + "\n";
    return text + "M  END\n";
}

TEST(ParseMol, CountsLineAndBlockErrors) {
    // Each case gives the text, the expected error message (or nullptr if it must read), and the
    // atom and bond counts to expect when it reads. For example, an eight-byte counts line without
    // digits reads as zero atoms and zero bonds, while the two-byte "ab" is refused.
    const struct {
        std::string text;
        const char* message;  // nullptr: reads
        std::size_t atoms, bonds;
    } cases[] = {
        {mol_text("  2  1  0  0  0  0  0  0  0  0999 V2000", {kAtomC, kAtomO, "  1  2  1  0"}), nullptr, 2, 1},
        {mol_text("  2  1", {kAtomC, kAtomO, "  1  2  2"}), nullptr, 2, 1},
        {mol_text("abcdefgh", {kAtomC}), nullptr, 0, 0},
        {mol_text("ab", {}), "Invalid MOL counts line: 'ab'", 0, 0},
        {mol_text("  2  1  0  0  0  0  0  0  0  0999 V3000", {kAtomC, kAtomO, "  1  2  1  0"}),
         "V3000 is not supported yet, please use V2000", 0, 0},
        {"name\nline 2\nline 3\n", "Unexpected EOF in MOL counts line", 0, 0},
        {"", "Unexpected EOF in MOL counts line", 0, 0},
        {"t\n\n\n  2  0\n" + kAtomC + "\n", "Unexpected EOF in atoms block", 0, 0},
        {"t\n\n\n  1  1\n" + kAtomC + "\n", "Unexpected EOF in bonds block", 0, 0},
        {mol_text("  1  0", {"    0.0000    x.0000    0.0000 C   0"}), "invalid float literal", 0, 0},
        {mol_text("  1  0", {"              0.0000    0.0000 C   0"}), "cannot parse float from empty string", 0, 0},
        {mol_text("  2  1", {kAtomC, kAtomO, "  1  3  1  0"}), "Unknown atom number in MOL bond: 3", 0, 0},
        // A line too short for its element or bond type is what a cut leaves: refused, not skipped.
        {mol_text("  2  1", {kAtomC, kAtomO.substr(0, 33), "  1  2  1  0"}), "MOL atom line 2 is shorter than 34 bytes",
         0, 0},
        {mol_text("  2  1", {kAtomC, kAtomO.substr(0, 34), "  1  2  1"}), nullptr, 2, 1},
        {mol_text("  2  2", {kAtomC, kAtomO, "  1  2  1  0", "  1  2  "}), "MOL bond line 2 is shorter than 9 bytes", 0,
         0},
        {mol_text("  2  1", {kAtomC, kAtomO, "abc"}), "MOL bond line 1 is shorter than 9 bytes", 0, 0},
        // Field [31, 34) ends inside the two-byte "é".
        {mol_text("  1  0", {"    0.0000    0.0000    0.0000 Xx\xc3\xa9 0"}),
         "Invalid UTF-8 in MOL element field: atom line 1", 0, 0},
        // A control character would be written back as "_"; a blank around the element is trimmed.
        {mol_text("  2  0", {kAtomC, element_line(std::string("C\0", 2))}),
         "Control character U+0000 in MOL element field: atom line 2", 0, 0},
        {mol_text("  1  0", {element_line("\x01")}), "Control character U+0001 in MOL element field: atom line 1", 0,
         0},
        {mol_text("  1  0", {element_line("C\x7f")}), "Control character U+007F in MOL element field: atom line 1", 0,
         0},
        {mol_text("  1  0", {element_line("N\u0080")}), "Control character U+0080 in MOL element field: atom line 1", 0,
         0},
        {mol_text("  1  0", {element_line("C\tl")}), "Control character U+0009 in MOL element field: atom line 1", 0,
         0},
        {mol_text("  1  0", {element_line("\tC\t")}), nullptr, 1, 0},
    };
    // The trace prints the text of any case that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_mol(c.text);
        if (c.message) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.message);
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->atoms.size(), c.atoms);
            EXPECT_EQ(r->bonds.size(), c.bonds);
        }
    }
}

// A bond naming a missing atom is one fault with one kind, whichever reader meets it.
TEST(ParseMol, UnknownBondAtomIsAValueErrorInBothReaders) {
    // The single bond names atom 3 when only two atoms exist.
    const auto mol = parse_mol(mol_text("  2  1", {kAtomC, kAtomO, "  1  3  1  0"}));
    ASSERT_FALSE(mol);
    EXPECT_EQ(mol.error().kind(), ErrorKind::Value);
    // The MOL2 record has one atom with serial 1, so a bond to serial 3 is unknown.
    const auto mol2 = parse_mol2_template(
        "@<TRIPOS>MOLECULE\nm\n1 1\n@<TRIPOS>ATOM\n 1 C 0 0 0 C\n"
        "@<TRIPOS>BOND\n 1 1 3 1\n");
    ASSERT_FALSE(mol2);
    EXPECT_EQ(mol2.error().kind(), mol.error().kind());
}

TEST(ParseMol, AtomAndBondLines) {
    // Four bonds are given but only three read: type 4 becomes order 1.5, the bond naming atom 0
    // is dropped, type 2 becomes 2.0, and the unreadable "x" becomes 1.0.
    const std::string text = mol_text("  3  4", {
                                                    kAtomC,
                                                    "   -1.5000    2.2500   10.0000  Cl 0  0",  // 39 bytes: long enough
                                                    "    3.0000    0.0000    0.0000 N   0",
                                                    "  1  2  4  0",  // aromatic
                                                    "  0  3  1  0",  // atom 0: skipped
                                                    "  2  3  2",
                                                    "  1  3  x",  // a type that does not read: order 1.0
                                                });
    const auto r = parse_mol(text);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->atoms.size(), 3u);
    const Atom& cl = r->atoms[1];
    // An atom read from MOL gets atom type "XX", its position as id, and the title as res_name.
    EXPECT_EQ(cl, (Atom{.res_name = "test", .element = "Cl", .atom_type = "XX", .id = 1, .pos = {-1.5, 2.25, 10.0}}));
    EXPECT_EQ(r->atoms[2].id, 2u);
    EXPECT_EQ(r->atoms[2].element, "N");
    const std::vector<Bond> expected{{0, 1, 1.5}, {1, 2, 2.0}, {0, 2, 1.0}};
    EXPECT_EQ(r->bonds, expected);

    std::string crlf;
    // Turns every newline into CRLF; the parse must match the LF result exactly.
    for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(*parse_mol(crlf), *r);
}

// Whatever byte a file is cut at, it reads whole or not at all: the only cuts that read are those
// after the first record's last bond type.
TEST(ParseMol, AFileCutAnywhereReadsWholeOrNotAtAll) {
    for (const char* name : {"rdkit_benzoic_acid.mol", "rdkit_pyridine_aromatic.mol", "rdkit_two_records.sdf"}) {
        SCOPED_TRACE(name);
        const std::string text = fixture(name);
        const auto whole = parse_mol(text);
        ASSERT_TRUE(whole) << whole.error().message();
        // Everything from "M  END" onward is optional for a whole read.
        const std::size_t end = text.find("M  END");
        // end - 1 is the newline that ends the last bond line, so searching back from end - 2
        // finds the line's start.
        const std::size_t last_bond = text.rfind('\n', end - 2) + 1;
        for (std::size_t size = 0; size <= text.size(); ++size) {
            SCOPED_TRACE(size);
            const auto cut = parse_mol(std::string_view(text).substr(0, size));
            // A bond line needs 9 bytes, so any cut before the ninth byte of the last bond line
            // must fail. Cuts inside "M  END" or a later SDF record still read the first record
            // whole.
            if (size < last_bond + 9) {
                ASSERT_FALSE(cut);
                // A truncated file is a Parse error, unlike the Value error of a bad bond atom.
                EXPECT_EQ(cut.error().kind(), ErrorKind::Parse);
            } else {
                ASSERT_TRUE(cut) << cut.error().message();
                EXPECT_EQ(*cut, *whole);
            }
        }
    }
}

TEST(ParseMol, PeerFilesRead) {
    // Reading stops at the first record's end.
    const auto sdf = parse_mol(fixture("rdkit_two_records.sdf"));
    ASSERT_TRUE(sdf) << sdf.error().message();
    EXPECT_EQ(sdf->atoms.size(), 9u);  // ethanol only, not the acetic acid after "$$$$"
    EXPECT_EQ(sdf->atoms[0].res_name, "ethanol");
    EXPECT_EQ(sdf->atoms[2].element, "O");
    EXPECT_EQ(sdf->atoms[0].pos, (Vec3{-0.9535, 0.0478, 0.0425}));

    const auto pyridine = parse_mol(fixture("rdkit_pyridine_aromatic.mol"));
    ASSERT_TRUE(pyridine);
    std::size_t aromatic = 0;
    // The six ring bonds are given aromatic type 4 and read as 1.5.
    for (const Bond& bond : pyridine->bonds) aromatic += bond.order == 1.5;
    EXPECT_EQ(aromatic, 6u);
}

TEST(WriteMol, WritesTheV2000Layout) {
    Template body;
    body.atoms = {Atom{.element = "Cl", .pos = {-1.5, 0.0, 12.25}},
                  Atom{.element = "C", .pos = {1234.56789, -0.00004, 3}}, Atom{.element = "c", .pos = {0, 0, 0}}};
    // The expected text maps orders 1.5, 1.45, 2.5, 2.0, 0.4, 4.5 and 999.4 to types 4, 4, 3, 2,
    // 0, 5 and 999. A type of 999 fills its three columns and touches the atom number before it.
    body.bonds = {{0, 1, 1.5}, {1, 2, 1.45}, {0, 2, 2.5}, {2, 0, 2.0}, {2, 1, 0.4}, {1, 0, 4.5}, {0, 1, 999.4}};
    // Coordinates get four decimals, so 1234.56789 becomes 1234.5679 and -0.00004 becomes -0.0000.
    const auto text = write_mol("chloro thing", body);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text,
              "chloro thing\n"
              "  KUVO-v0.9.1\n"
              "\n"
              "  3  7  0  0  0  0  0  0  0  0999 V2000\n"
              "   -1.5000    0.0000   12.2500 Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
              " 1234.5679   -0.0000    3.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
              "    0.0000    0.0000    0.0000 c   0  0  0  0  0  0  0  0  0  0  0  0\n"
              "  1  2  4  0  0  0  0\n"
              "  2  3  4  0  0  0  0\n"
              "  1  3  3  0  0  0  0\n"
              "  3  1  2  0  0  0  0\n"
              "  3  2  0  0  0  0  0\n"
              "  2  1  5  0  0  0  0\n"
              "  1  2999  0  0  0  0\n"
              "M  END\n");
    const auto back = parse_mol(*text);
    ASSERT_TRUE(back);
    // Bond type 4 reads back as 1.5, so the orders 1.5 and 1.45 both come back as 1.5.
    EXPECT_EQ(back->bonds[0].order, 1.5);
    EXPECT_EQ(back->bonds[1].order, 1.5);
    EXPECT_EQ(back->atoms[0].res_name, "chloro thing");
}

TEST(WriteMol, RefusesWhatWouldNotReadBack) {
    // Builds a template of n carbon atoms at the default position, with no bonds.
    const auto with_atoms = [](std::size_t n) {
        Template body;
        body.atoms.assign(n, Atom{.element = "C"});
        return body;
    };
    Template many_bonds = with_atoms(2);
    many_bonds.bonds.assign(1000, Bond{0, 1, 1.0});
    Template wide = with_atoms(2);
    wide.atoms[1].pos.y = -10000.0;
    Template long_element = with_atoms(1);
    long_element.atoms[0].element = "Abcd";
    Template dangling = with_atoms(2);
    dangling.bonds = {{0, 2, 1.0}};
    // The first bond is valid, so each refusal names bond index 1.
    const auto with_order = [&](double order) {
        Template body = with_atoms(2);
        body.bonds = {{0, 1, 1.0}, {1, 0, order}};
        return body;
    };
    const struct {
        Template body;
        const char* message;
    } cases[] = {
        // Bond types that would read back as another order, or not at all.
        {with_order(std::nan("")), "Bond order not finite and non-negative for a MOL file: 'nan' (bond index 1)"},
        {with_order(INFINITY), "Bond order not finite and non-negative for a MOL file: 'inf' (bond index 1)"},
        {with_order(-0.3), "Bond order not finite and non-negative for a MOL file: '-0.3' (bond index 1)"},
        {with_order(999.5), "Bond order too large for a MOL file: '999.5' (bond index 1)"},
        {with_order(1e300), "Bond order too large for a MOL file: '1e+300' (bond index 1)"},
        {with_order(4.0), "Bond order has no MOL bond type: '4' (bond index 1)"},
        {with_order(3.5), "Bond order has no MOL bond type: '3.5' (bond index 1)"},
        {with_atoms(1000), "Too many atoms for a MOL file: 1000 (at most 999)"},
        {many_bonds, "Too many bonds for a MOL file: 1000 (at most 999)"},
        {wide, "Coordinate too wide for a MOL file: '-10000.0000' (atom index 1)"},
        {long_element, "Element too long for a MOL file: 'Abcd' (atom index 0)"},
        {dangling, "Bond atom index out of range: bond 0 (0, 2) with 2 atoms"},
    };
    // Every case must be refused with its exact message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = write_mol("x", c.body);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The limits are inclusive: 999 atoms fit.
    EXPECT_TRUE(write_mol("x", with_atoms(999)));
    Template fits = with_atoms(1);
    // Both -9999.9999 and 99999.9999 fill exactly ten columns, while -10000.0000 needs eleven.
    fits.atoms[0].pos = {-9999.9999, 99999.9999, 0};
    EXPECT_TRUE(write_mol("x", fits));
}

TEST(WriteMol, NamesStayOnTheirLineAndTheRecordWhole) {
    Template body;
    // An inner blank in an element is written as "_"; an empty element stays empty.
    body.atoms = {Atom{.element = "C l", .pos = {1, 2, 3}}, Atom{.element = "", .pos = {0, 0, 0}}};
    // The name goes on the title line. Control characters are dropped, surrounding blanks are
    // trimmed on read, and a "$$$$" run has its first "$" made "_" so it is never read as an SDF
    // record end. Invalid UTF-8 bytes are kept.
    const struct {
        const char* name;
        const char* read_back;
    } cases[] = {
        {"benzoic acid, 2-methyl", "benzoic acid, 2-methyl"},
        {"  two  blanks\u00a0kept  ", "two  blanks\u00a0kept"},
        {"line\nbreak\r\ttab\x7f\u0085end", "linebreaktabend"},
        {"a $$$$ b", "a _$$$ b"},
        {"$$\n$$", "_$$$"},  // a marker that only appears once the control is gone
        {"\xff\xfe bytes", "\xff\xfe bytes"},
        {"a\xc2\x01\x85"
         "b\xc2\xc2\x9f\x9f",
         "ab"},  // dropping 0x01 must not leave a C1 control
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name must produce text that reads back as a whole record.
        const auto text = write_mol(c.name, body);
        ASSERT_TRUE(text);
        const auto back = parse_mol(*text);
        ASSERT_TRUE(back) << back.error().message();
        ASSERT_EQ(back->atoms.size(), 2u);
        EXPECT_EQ(back->atoms[0].res_name, c.read_back);
        EXPECT_EQ(back->atoms[0].element, "C_l");
        EXPECT_EQ(back->atoms[1].element, "");
    }
}

TEST(WriteMol, PeerFileRoundTrips) {
    for (const char* name : {"rdkit_benzoic_acid.mol", "rdkit_pyridine_aromatic.mol"}) {
        SCOPED_TRACE(name);
        auto original = parse_mol(fixture(name));
        ASSERT_TRUE(original);
        const auto text = write_mol("peer", *original);
        ASSERT_TRUE(text);
        // write_mol stamps its name on every atom, so the original is given the same res_name
        // before the comparison.
        for (Atom& atom : original->atoms) atom.res_name = "peer";
        EXPECT_EQ(*parse_mol(*text), *original);
    }
}

TEST(WriteMolFile, WritesThroughATemporaryFile) {
    const std::string path = ::testing::TempDir() + "/kuvo_write_mol.mol";
    Template body;
    body.atoms = {Atom{.element = "O"}};
    ASSERT_TRUE(write_mol_file(path, "water", body));
    // The file must hold exactly what the string writer produces.
    EXPECT_EQ(*read_text_file(path), *write_mol("water", body));
    // A missing folder fails, and the OS error text is passed on unchanged.
    const auto r = write_mol_file(::testing::TempDir() + "/no/such/folder/x.mol", "x", body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kuvo
