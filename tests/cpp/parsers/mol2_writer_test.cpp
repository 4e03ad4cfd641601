/*
 * Checks that MOL2 text written from a System has the expected layout and reads back the same
 * through parse_mol2_system or parse_mol2. Each test builds or parses a System, writes it with
 * write_mol2 (CRYSIN cell block on or off) and compares the text, or what it parses back to, with
 * the input. The serial tests show the rule the round trips depend on: atoms get serial id + 1
 * while ids are distinct and id + 1 fits, otherwise position + 1. Bonds name atoms by those
 * serials, so they read back unchanged under either rule. A refused system leaves no file behind.
 */
#include "parsers/mol2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/io.h"

namespace kuvo {
namespace {

// Loads a named fixture from the parsers/data folder under the KUVO_TEST_DATA root; the result is
// dereferenced directly.
std::string fixture(const char* name) { return *read_text_file(std::string(KUVO_TEST_DATA) + "/parsers/data/" + name); }

// Collects ids in atom order, so the random test can sort them and look for duplicates.
std::vector<std::uint64_t> ids_of(const std::vector<Atom>& atoms) {
    std::vector<std::uint64_t> ids;
    for (const Atom& atom : atoms) ids.push_back(atom.id);
    return ids;
}

TEST(WriteMol2, WritesTheRecordLayout) {
    // An orthogonal 10 by 12 by 14 cell, so CRYSIN must show lengths 10, 12 and 14 and three 90
    // degree angles.
    System system(Mat3{Vec3{10, 0, 0}, Vec3{0, 12, 0}, Vec3{0, 0, 14}});
    // Distinct ids 0 and 41 give serials 1 and 42. The residue "mol" is written uppercased as MOL
    // and the empty one as RES. The empty atom type falls back to the element C. 0.1234567 rounds
    // to six decimals as 0.123457.
    system.atoms = {Atom{.res_name = "mol", .element = "C", .id = 0, .pos = {1, -2.5, 0.1234567}, .charge = -0.125},
                    Atom{.res_name = "", .element = "O", .atom_type = "O.2", .id = 41, .res_id = 3, .pos = {0, 0, 0}}};
    // The expected text maps orders 1.5, 2.05, 2.95, 1.0 and 1.7 to ar, 2, 3, 1 and 1. The
    // reversed pair {1, 0} keeps its direction as 42 1.
    system.bonds = {{0, 1, 1.5}, {1, 0, 2.05}, {0, 1, 2.95}, {0, 1, 1.0}, {0, 1, 1.7}};
    EXPECT_EQ(*write_mol2(system, true),
              "@<TRIPOS>MOLECULE\n"
              "KUVO_System\n"
              "    2     5     1     0     0\n"
              "SMALL\n"
              "USER_CHARGES\n"
              "\n"
              "@<TRIPOS>ATOM\n"
              "      1 C          1.000000  -2.500000   0.123457 C            1 MOL       -0.125000\n"
              "     42 O          0.000000   0.000000   0.000000 O.2          3 RES        0.000000\n"
              "@<TRIPOS>BOND\n"  // bonds name their atoms by the ids written above
              "     1      1     42  ar\n"
              "     2     42      1   2\n"
              "     3      1     42   3\n"
              "     4      1     42   1\n"
              "     5      1     42   1\n"
              "@<TRIPOS>CRYSIN\n"
              "   10.0000    12.0000    14.0000    90.0000    90.0000    90.0000 1 1\n");
    // Passing false drops the CRYSIN block, so the text ends at the last bond line.
    const std::string without = *write_mol2(system, false);
    EXPECT_EQ(without.find("CRYSIN"), std::string::npos);
    EXPECT_TRUE(without.ends_with("     5      1     42   1\n"));
}

TEST(WriteMol2, NamesStayOneToken) {
    System system(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    // Blanks, tabs and newlines inside names must each become "_" so that every field stays one
    // whitespace-separated token.
    system.atoms = {Atom{.res_name = "my mol", .element = "", .atom_type = "C ar", .pos = {1, 2, 3}, .charge = 0.5},
                    Atom{.res_name = "é\tx", .element = "N\n", .pos = {4, 5, 6}}};
    // Reads back through the plain parse_mol2 rather than the System reader.
    const auto back = parse_mol2(*write_mol2(system, false));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->atoms.size(), 2u);
    EXPECT_EQ(back->atoms[0].atom_type, "C_ar");
    EXPECT_EQ(back->atoms[0].pos, (Vec3{1, 2, 3}));
    EXPECT_EQ(back->atoms[0].charge, 0.5);
    // The second atom has no atom type, so its element, with the newline replaced, is written in
    // the type column.
    EXPECT_EQ(back->atoms[1].atom_type, "N_");
    // Columns count characters, not bytes: "É_X" takes three of its eight.
    EXPECT_NE(write_mol2(system, false)->find("     1 É_X        0.000000\n"), std::string::npos);
}

// The input serials are not positions (7, 3, 0, 2), so bonds must be mapped from serial to
// position on read and back to serial on write.
TEST(WriteMol2, SystemsWhoseIdsAreNotPositionsReadBackWithTheirBonds) {
    // Bond 1 (3, 7) joins positions 1 and 0; bond 2 names serial 0, which is a real atom here.
    const std::string shuffled =
        "@<TRIPOS>MOLECULE\nshuffled\n4 3\n"
        "@<TRIPOS>ATOM\n 7 A 0 0 0 C\n 3 B 1 0 0 O\n 0 C 2 0 0 N\n 2 D 3 0 0 S\n"
        "@<TRIPOS>BOND\n 1 3 7 1\n 2 0 3 2\n 3 7 2 ar\n";
    for (const std::string& text : {fixture("obabel_two_molecules.mol2"), shuffled}) {
        const auto system = parse_mol2_system(text);
        ASSERT_TRUE(system) << system.error().message();
        // Written and parsed again, the bonds and the per-position ids must match the first parse
        // exactly.
        const auto back = parse_mol2_system(*write_mol2(*system, true));
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->bonds, system->bonds);
        ASSERT_EQ(back->atoms.size(), system->atoms.size());
        for (std::size_t k = 0; k < back->atoms.size(); ++k) EXPECT_EQ(back->atoms[k].id, system->atoms[k].id);
    }
}

TEST(WriteMol2, SerialsStayDistinctWhenIdsCollide) {
    System one(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    // Ids 1, 2 and 0 are distinct but are not positions.
    one.atoms = {Atom{.element = "O", .id = 1}, Atom{.element = "H", .id = 2}, Atom{.element = "H", .id = 0}};
    one.bonds = {{0, 1, 1.0}, {0, 2, 1.0}};
    System two = one;
    ASSERT_TRUE(two.stack(one, 0));  // ids 1 2 0 4 5 3 stay distinct
    System three = two;
    ASSERT_TRUE(three.stack(one, 1));  // adds 7 8 6: still distinct
    System clash = one;
    clash.atoms[2].id = 4;
    ASSERT_TRUE(clash.stack(clash, 0));  // ids 1 2 4 4 5 7: one serial would be written twice

    // Takes the first seven characters of each line between the ATOM header (14 bytes with its
    // newline) and the BOND header, which is the serial column.
    const auto serials = [](const std::string& text) {
        std::vector<std::string> out;
        const std::size_t atoms = text.find("@<TRIPOS>ATOM\n") + 14, bonds = text.find("@<TRIPOS>BOND");
        for (std::size_t at = atoms; at < bonds; at = text.find('\n', at) + 1) out.push_back(text.substr(at, 7));
        return out;
    };
    const auto text = write_mol2(clash, false);
    ASSERT_TRUE(text);
    // With the duplicate id 4, every serial falls back to position + 1.
    EXPECT_EQ(serials(*text),
              (std::vector<std::string>{"      1", "      2", "      3", "      4", "      5", "      6"}));
    // The sixth atom of three has id 3, so under the id + 1 rule its serial is 4.
    EXPECT_EQ(serials(*write_mol2(three, false))[5], "      4");  // distinct ids keep id + 1

    // Whichever serial rule applied, the bond list reads back unchanged.
    for (const System* system : {&two, &three, &clash}) {
        const auto back = parse_mol2_system(*write_mol2(*system, false));
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->bonds, system->bonds);
    }

    System largest = one;
    // The first atom has id 1, so under id + 1 its serial would be 2; the expected 1 shows the
    // writer falling back to positions.
    largest.atoms[2].id = std::numeric_limits<std::uint64_t>::max();  // id + 1 does not fit
    EXPECT_EQ(serials(*write_mol2(largest, false))[0], "      1");
}

TEST(WriteMol2, RefusesABondNamingAnAtomOutsideTheList) {
    System system(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    system.atoms = {Atom{.element = "O"}, Atom{.element = "H", .id = 1}};
    // The second bond names atom 2, but only indices 0 and 1 exist.
    system.bonds = {{0, 1, 1.0}, {1, 2, 1.0}};
    const auto text = write_mol2(system, true);
    ASSERT_FALSE(text);
    // The message gives the zero-based bond index, both atom indices and the atom count.
    EXPECT_EQ(text.error().message(), "Bond atom index out of range: bond 1 (1, 2) with 2 atoms");
    EXPECT_EQ(text.error().kind(), ErrorKind::Value);
    const std::string path = ::testing::TempDir() + "/kuvo_refused.mol2";
    // Removes any file left by an earlier run, so the failed read below shows that this call wrote
    // nothing.
    std::remove(path.c_str());
    EXPECT_FALSE(write_mol2_file(path, system, true));
    EXPECT_FALSE(read_text_file(path));  // nothing written
}

// Random systems, with ids that collide or not, stacked or not: what is written reads back with
// the same atoms in the same order and the same bonds; ids survive whenever they are distinct.
TEST(WriteMol2, RandomSystemsReadBackTheSame) {
    // A fixed seed makes every trial reproducible.
    std::mt19937_64 engine(20240611);
    // below(n) draws from [0, n - 1]; each call below passes n of at least 1.
    const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(engine); };
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); };
    // "XX" has no dot-separated element; its atoms get element C and read back with the element as
    // their type.
    const char* types[] = {"C.3", "C.ar", "O.2", "N.am", "H", "Cl", "XX"};
    const double orders[] = {1.0, 1.5, 2.0, 3.0};
    const auto random_system = [&] {
        System system(Mat3{Vec3{uniform(5, 50), 0, 0}, Vec3{0, uniform(5, 50), 0}, Vec3{0, 0, uniform(5, 50)}});
        const std::uint64_t n = below(12);
        // Ids from a narrow range collide often; from a wide one they are nearly always distinct.
        const std::uint64_t id_range = below(2) == 0 ? n + 3 : std::numeric_limits<std::uint64_t>::max();
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::string type = types[below(std::size(types))];
            // The element is the part of the type before the first dot, so "C.ar" gives "C"; "Cl"
            // has no dot and stays whole.
            system.atoms.push_back(Atom{.element = type == "XX" ? "C" : type.substr(0, type.find('.')),
                                        .atom_type = type,
                                        .id = below(id_range),
                                        .pos = {uniform(-100, 100), uniform(-100, 100), uniform(-100, 100)},
                                        .charge = uniform(-1, 1)});
        }
        // A system with fewer than two atoms gets no bonds; otherwise it gets 0 to 2n - 1 bonds,
        // and a bond may join an atom to itself.
        for (std::uint64_t b = n < 2 ? 0 : below(2 * n); b > 0; --b)
            system.bonds.push_back({below(n), below(n), orders[below(std::size(orders))]});
        return system;
    };
    for (int trial = 0; trial < 300; ++trial) {
        System system = random_system();
        // Up to two stacks, each of the system onto itself or of a fresh random one.
        for (std::uint64_t stacks = below(3); stacks > 0; --stacks)
            ASSERT_TRUE(system.stack(below(2) == 0 ? system : random_system(), below(3)));
        SCOPED_TRACE(*write_mol2(system, false));

        std::vector<std::uint64_t> sorted = ids_of(system.atoms);
        std::sort(sorted.begin(), sorted.end());
        // Ids count as distinct only if no two are equal and the largest is below the maximum,
        // because id + 1 must fit.
        const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
                              (sorted.empty() || sorted.back() != std::numeric_limits<std::uint64_t>::max());

        const auto back = parse_mol2_system(*write_mol2(system, true));
        ASSERT_TRUE(back) << back.error().message();
        ASSERT_EQ(back->atoms.size(), system.atoms.size());
        for (std::size_t k = 0; k < system.atoms.size(); ++k) {
            const Atom& atom = system.atoms[k];
            const Atom& read = back->atoms[k];
            // The reader stores serial s as id s - 1, so fallback serials k + 1 come back as
            // positions k.
            EXPECT_EQ(read.id, distinct ? atom.id : k);
            EXPECT_EQ(read.element, atom.element);
            EXPECT_EQ(read.atom_type, atom.atom_type == "XX" ? atom.element : atom.atom_type);
            // Six written decimals leave a rounding error of at most 5e-7.
            for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(read.pos[d], atom.pos[d], 5e-7);
            EXPECT_NEAR(read.charge, atom.charge, 5e-7);
        }
        EXPECT_EQ(back->bonds, system.bonds);
    }
}

TEST(WriteMol2, SystemsRoundTripToTheirDecimals) {
    const double a = 21.3, b = 17.9, c = 25.1, alpha = 81.5, beta = 97.25, gamma = 104.75;
    const std::string crysin = "@<TRIPOS>CRYSIN\n 21.3 17.9 25.1 81.5 97.25 104.75 1 1\n";
    // Appends a CRYSIN block with a triclinic cell to the fixture, so the written cell has
    // non-right angles.
    auto system = parse_mol2_system(fixture("obabel_phenol.mol2") + crysin);
    ASSERT_TRUE(system);
    // These values probe six-decimal rounding: 0.0000004 is written as 0.000000, an error of 4e-7,
    // and 1e5 / 3 has many decimals to drop.
    system->atoms[2].pos = {-123.4567891, 0.0000004, 1e5 / 3};
    // -0.1234564 is written as -0.123456, an error of 4e-7, just inside the tolerance.
    system->atoms[2].charge = -0.1234564;
    const auto back = parse_mol2_system(*write_mol2(*system, true));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->atoms.size(), system->atoms.size());
    for (std::size_t k = 0; k < back->atoms.size(); ++k) {
        for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(back->atoms[k].pos[d], system->atoms[k].pos[d], 5e-7);
        EXPECT_NEAR(back->atoms[k].charge, system->atoms[k].charge, 5e-7);
        EXPECT_EQ(back->atoms[k].atom_type, system->atoms[k].atom_type);
    }
    EXPECT_EQ(back->bonds, system->bonds);
    const Mat3& cell = back->cell();
    // Converts the arc cosine of the normalized dot product to degrees.
    auto angle = [](const Vec3& u, const Vec3& v) {
        return std::acos(dot(u, v) / (norm(u) * norm(v))) * kDegreesPerRadian;
    };
    // CRYSIN lengths and angles carry four decimals, hence the 5e-5 tolerance.
    EXPECT_NEAR(norm(cell[0]), a, 5e-5);
    EXPECT_NEAR(norm(cell[1]), b, 5e-5);
    EXPECT_NEAR(norm(cell[2]), c, 5e-5);
    // Alpha is the angle between the b and c vectors, beta between c and a, and gamma between a
    // and b.
    EXPECT_NEAR(angle(cell[1], cell[2]), alpha, 5e-5);
    EXPECT_NEAR(angle(cell[2], cell[0]), beta, 5e-5);
    EXPECT_NEAR(angle(cell[0], cell[1]), gamma, 5e-5);
}

// With zero cell vectors, each angle's cosine would be 0 / 0. The writer must still write finite
// 90 degree angles, and the zero lengths must read back as the zero cell.
TEST(WriteMol2, AZeroCellReadsBackAsTheZeroCell) {
    System empty(Mat3{});
    const auto text = write_mol2(empty, true);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("nan"), std::string::npos) << *text;
    EXPECT_NE(text->find("90.0000    90.0000    90.0000 1 1"), std::string::npos) << *text;
    const auto back = parse_mol2_system(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cell(), Mat3{});
}

TEST(WriteMol2File, WritesThroughATemporaryFile) {
    const std::string path = ::testing::TempDir() + "/kuvo_write_mol2.mol2";
    System system(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    system.atoms = {Atom{.element = "O"}};
    ASSERT_TRUE(write_mol2_file(path, system, true));
    // The file must hold exactly what the string writer produces.
    EXPECT_EQ(*read_text_file(path), *write_mol2(system, true));
}

}  // namespace
}  // namespace kuvo
