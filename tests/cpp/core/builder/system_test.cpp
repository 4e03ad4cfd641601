/*
 * Tests the periodic geometry of System and the free functions around it: minimum image, distance
 * matrices, neighbor lists, wrap, unwrap, stack, angles, mass, center of mass and density.
 * with_atoms and random_system build systems from positions, and random_system uses a fixed seed
 * so every run sees the same atoms. literal_neighbor_list and literal_distance restate the
 * definitions pair by pair; the kernels are compared bit for bit against them over kGeometryCases,
 * whose cells and odd atoms each select a PairSquares rule. Other tests pin the error messages for
 * a singular cell, an out-of-range index and size limits, and check that a single thread gives the
 * same bits as many.
 */
#include "core/builder/system.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/builder/pair_search.h"
#include "platform/memory.h"
#include "platform/rng.h"

namespace kuvo {
namespace {

// Rows are lattice vectors: positions are fractional rows times the matrix. kTilted has
// off-diagonal entries, and kSingular's second row is twice its first, so its determinant is zero.
constexpr Mat3 kCube10{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}};
constexpr Mat3 kTilted{Vec3{10, 0, 0}, Vec3{3, 11, 0}, Vec3{-2, 4, 12}};
constexpr Mat3 kSingular{Vec3{10, 0, 0}, Vec3{20, 0, 0}, Vec3{0, 0, 10}};

// Atom ids equal their positions in the list, and every atom shares one element.
System with_atoms(const Mat3& cell, const std::vector<Vec3>& positions, const char* element = "C") {
    System system(cell);
    for (std::size_t k = 0; k < positions.size(); ++k)
        system.atoms.push_back(Atom{.res_name = "MOL", .element = element, .id = k, .pos = positions[k]});
    return system;
}

// Fractions are drawn in -0.2 .. 1.2, so some atoms start outside the cell. Seed 7 makes each call
// with the same cell and n return the same atoms.
System random_system(const Mat3& cell, std::size_t n) {
    const rng::ScopedSeed seed(7);
    std::vector<Vec3> positions;
    for (std::size_t k = 0; k < n; ++k)
        positions.push_back(Vec3{rng::uniform(-0.2, 1.2), rng::uniform(-0.2, 1.2), rng::uniform(-0.2, 1.2)} * cell);
    return with_atoms(cell, positions);
}

// In the 10-wide cube, 5.0 is fraction 0.5, which rounds to 1, giving -5.0. 15.0 is fraction 1.5,
// which rounds to 2, giving -5.0. 6.0 rounds to 1, giving -4.0.
TEST(MinimumImage, RoundsHalvesAwayFromZero) {
    const struct {
        double dx;
        double expected;
    } cases[] = {{5.0, -5.0},  {-5.0, 5.0}, {15.0, -5.0}, {25.0, -5.0},
                 {-25.0, 5.0}, {4.0, 4.0},  {6.0, -4.0},  {9.0, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        EXPECT_DOUBLE_EQ(minimum_image({c.dx, 0, 0}, kCube10, inverse(kCube10)).x, c.expected);
    }
}

TEST(Distances, WithAndWithoutMinimumImage) {
    // Atoms 0 and 1 are 9.0 apart directly but 1.0 apart through the x face. Atoms 2 and 3 sit
    // exactly half a box apart.
    const System system = with_atoms(kCube10, {{0.5, 0, 0}, {9.5, 0, 0}, {0, 0, 0}, {5, 0, 0}});
    const auto plain = system.get_all_distances(false);
    const auto mic = system.get_all_distances(true);
    ASSERT_TRUE(plain && mic);
    const std::size_t n = 4;
    EXPECT_DOUBLE_EQ((*plain)(0, 1), 9.0);
    EXPECT_DOUBLE_EQ((*mic)(0, 1), 1.0);
    EXPECT_DOUBLE_EQ((*plain)(2, 3), 5.0);  // the half-box tie
    EXPECT_DOUBLE_EQ((*mic)(2, 3), 5.0);
    for (std::size_t a = 0; a < n; ++a) EXPECT_EQ((*mic)(a, a), 0.0);

    // An empty system gives a 0 by 0 matrix, no pairs, zero mass and a center of mass at the
    // origin, with no division by zero.
    const System empty(kCube10);
    EXPECT_EQ(empty.get_all_distances(true)->shape(), (std::vector<std::size_t>{0, 0}));
    EXPECT_TRUE(empty.get_neighbor_list(5.0)->empty());
    EXPECT_EQ(total_mass(empty.atoms), 0.0);
    EXPECT_EQ(center_of_mass(empty.atoms), (Vec3{0, 0, 0}));
}

TEST(Wrap, MovesFractionalCoordinatesIntoTheUnitInterval) {
    // The first three are exact: -1e-17 lands on 10.0 because its fraction rounds to 1.0.
    const struct {
        double x;
        double expected;
    } cases[] = {{-0.5, 9.5}, {10.0, 0.0}, {-1e-17, 10.0}, {23.0, 3.0}, {4.0, 4.0}, {-20.0, 0.0}};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].x);
        System system = with_atoms(kCube10, {{cases[k].x, 1.0, 2.0}});
        ASSERT_TRUE(system.wrap());
        if (k < 3)
            EXPECT_EQ(system.atoms[0].pos.x, cases[k].expected);
        else
            EXPECT_NEAR(system.atoms[0].pos.x, cases[k].expected, 1e-12);
        EXPECT_EQ(system.atoms[0].pos.y, 1.0);
    }
    // In a tilted cell, bounds are checked on fractional coordinates, since Cartesian bounds would
    // not hold.
    System tilted = random_system(kTilted, 200);
    const System before = tilted;
    ASSERT_TRUE(tilted.wrap());
    for (std::size_t k = 0; k < tilted.atoms.size(); ++k) {
        const Vec3 f = tilted.atoms[k].pos * tilted.inv_cell();
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_GE(f[c], -1e-12);
            EXPECT_LE(f[c], 1.0 + 1e-12);
        }
        // Wrapping moves by a lattice vector only.
        const Vec3 shift = (tilted.atoms[k].pos - before.atoms[k].pos) * tilted.inv_cell();
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(shift[c], std::round(shift[c]), 1e-9);
    }
}

// Each of the six calls needs the inverse cell and must fail with the same message. The atoms must
// be left as they were.
TEST(SingularCell, OperationsNeedingTheInverseRefuseAndChangeNothing) {
    System system = with_atoms(kSingular, {{-1, 0, 0}, {25, 3, 0}, {0, 0, 0}, {0, 1, 0}});
    system.bonds.push_back({0, 1, 1.0});
    const System before = system;
    const DihedralIndices quad{0, 1, 2, 3};
    std::vector<Error> errors;
    if (auto r = system.wrap(); !r) errors.push_back(r.error());
    if (auto r = system.unwrap(); !r) errors.push_back(r.error());
    if (auto r = system.get_all_distances(true); !r) errors.push_back(r.error());
    if (auto r = system.get_neighbor_list(3.0); !r) errors.push_back(r.error());
    if (auto r = bond_angle(system, true, {0, 1, 2}); !r) errors.push_back(r.error());
    if (auto r = dihedral_angle(system, true, quad); !r) errors.push_back(r.error());
    ASSERT_EQ(errors.size(), 6u);
    for (const Error& e : errors) EXPECT_EQ(e.message(), "Cell matrix is singular");
    EXPECT_EQ(system.atoms, before.atoms);  // the inverse holds NaN, so compare the parts
    // Plain distances and angles need no inverse.
    EXPECT_DOUBLE_EQ((*system.get_all_distances(false))(0, 1), 26.0 * std::sqrt(1.0 + 9.0 / 676.0));
    EXPECT_TRUE(bond_angle(system, false, {0, 2, 3}));
}

// Each of other's atoms is appended with its own id plus the receiver's atom count (5), and its
// position moves only along the axis, by the receiver's diagonal entry (10, 11 or 12). Its bonds
// are reindexed the same way, so {0, 2} becomes {5, 7}. The cell grows by other's diagonal entry
// on that axis only, and the inverse is recomputed.
TEST(Stack, AppendsAlongOneAxisAndGrowsOnlyItsDiagonal) {
    for (std::uint64_t axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        System receiver = random_system(kTilted, 5);
        receiver.bonds = {{0, 1, 1.0}, {3, 4, 2.0}};
        System other = random_system(Mat3{Vec3{4, 0.5, 0}, Vec3{0, 6, 0}, Vec3{1, 1, 7}}, 3);
        // A non-sequential id (40 becomes 45) shows that ids are offset rather than renumbered;
        // res_id is carried over unchanged.
        other.atoms[1].id = 40;
        other.atoms[2].res_id = 9;
        other.bonds = {{0, 2, 1.5}};
        const System before = receiver;
        ASSERT_TRUE(receiver.stack(other, axis));
        ASSERT_EQ(receiver.atoms.size(), 8u);
        for (std::size_t k = 0; k < 3; ++k) {
            Atom expected = other.atoms[k];
            expected.id += 5;
            expected.pos[axis] += kTilted[axis][axis];
            EXPECT_EQ(receiver.atoms[5 + k], expected);
        }
        EXPECT_EQ(receiver.bonds.back(), (Bond{5, 7, 1.5}));
        Mat3 cell = kTilted;
        cell[axis][axis] += other.cell()[axis][axis];
        EXPECT_EQ(receiver.cell(), cell);
        EXPECT_EQ(receiver.inv_cell(), inverse(cell));
        EXPECT_EQ(std::vector(receiver.atoms.begin(), receiver.atoms.begin() + 5), before.atoms);
    }
    System system = random_system(kCube10, 2);
    const System before = system;
    // Axis 3 is refused before anything changes. Stacking a system onto itself then doubles its
    // atoms, with the copies shifted by the cell's z entry, 10.
    const auto r = system.stack(system, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Invalid axis");
    EXPECT_EQ(system, before);
    ASSERT_TRUE(system.stack(system, 2));  // onto itself
    EXPECT_EQ(system.atoms.size(), 4u);
    EXPECT_EQ(system.atoms[3].pos.z, before.atoms[1].pos.z + 10.0);
}

TEST(Unwrap, MakesMoleculesSplitAcrossFacesWhole) {
    // A chain crossing the x face and then the y face, a diatomic across z, and a lone atom.
    System system =
        with_atoms(kCube10, {{9.5, 9.0, 5}, {0.5, 9.5, 5}, {1.0, 0.4, 5}, {5, 5, 9.8}, {5, 5, 0.3}, {-3, 14, 2}});
    system.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {4, 3, 1.0}};
    ASSERT_TRUE(system.unwrap());
    const Vec3 expected[] = {{9.5, 9.0, 5}, {10.5, 9.5, 5}, {11.0, 10.4, 5}, {5, 5, 9.8}, {5, 5, 10.3}, {-3, 14, 2}};
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(system.atoms[k].pos[c], expected[k][c], 1e-12);
    }
    // A ring is closed from whichever side the walk reaches first: atom 2 is reached from 0.
    System ring = with_atoms(kCube10, {{1, 1, 1}, {9.5, 1, 1}, {1, 9.5, 1}});
    ring.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {0, 2, 1.0}};
    ASSERT_TRUE(ring.unwrap());
    EXPECT_NEAR(ring.atoms[1].pos.x, -0.5, 1e-12);
    EXPECT_NEAR(ring.atoms[2].pos.y, -0.5, 1e-12);

    // Bond 1 names atom 2, which does not exist. The error comes before bond 0 moves atom 1, so
    // the system stays unchanged.
    System bad = with_atoms(kCube10, {{9.5, 0, 0}, {0.5, 0, 0}});
    bad.bonds = {{0, 1, 1.0}, {1, 2, 1.0}};
    const System before = bad;
    const auto r = bad.unwrap();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Bond atom index out of range: bond 1 (1, 2) with 2 atoms");
    EXPECT_EQ(bad, before);
}

TEST(NeighborList, ListsPairsStrictlyInsideTheCutoffOnce) {
    // Pair (0, 1) is exactly at the cutoff and pair (0, 3) just inside it. Pairs come out once
    // each, with i < j, in that order.
    const System system = with_atoms(kCube10, {{0, 0, 0}, {3, 0, 0}, {9, 0, 0}, {0, 2.9999, 0}});
    const auto pairs = system.get_neighbor_list(3.0);
    ASSERT_TRUE(pairs);
    // (0, 1) at exactly 3.0 is left out; (0, 2) is 1.0 apart through the face.
    const std::vector<NeighborPair> expected{{0, 2, 1.0}, {0, 3, 2.9999}};
    ASSERT_EQ(pairs->size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ((*pairs)[k].i, expected[k].i);
        EXPECT_EQ((*pairs)[k].j, expected[k].j);
        EXPECT_NEAR((*pairs)[k].distance, expected[k].distance, 1e-12);
    }
    // A negative cutoff acts like its absolute value, and a zero cutoff lists nothing.
    EXPECT_EQ(*system.get_neighbor_list(-3.0), *pairs);
    EXPECT_TRUE(system.get_neighbor_list(0.0)->empty());
}

// The definitions the kernels must reproduce bit for bit: one minimum image per pair, in order.
std::vector<NeighborPair> literal_neighbor_list(const System& system, double cutoff) {
    // The cutoff is compared squared, so its sign does not matter. An infinite cutoff takes in
    // every finite pair, while NaN distances fail the comparison and are left out.
    std::vector<NeighborPair> pairs;
    for (std::size_t i = 0; i < system.atoms.size(); ++i)
        for (std::size_t j = i + 1; j < system.atoms.size(); ++j) {
            const Vec3 d = minimum_image(system.atoms[i].pos - system.atoms[j].pos, system.cell(), system.inv_cell());
            if (norm2(d) < cutoff * cutoff) pairs.push_back({i, j, std::sqrt(norm2(d))});
        }
    return pairs;
}

double literal_distance(const System& system, bool mic, std::size_t a, std::size_t i) {
    // The diagonal is set to zero directly, so an atom with a NaN or infinite coordinate still has
    // distance 0 to itself.
    if (a == i) return 0.0;
    const Vec3 d = system.atoms[a].pos - system.atoms[i].pos;
    return norm(mic ? minimum_image(d, system.cell(), system.inv_cell()) : d);
}

// Random atoms in cells of every kind the kernels tell apart, with the oddities a user can hand
// in: an atom on a face, one far outside the cell, two on one spot, non-finite coordinates, and
// (in the last case) one so far away that the rounding cannot run in plain arithmetic.
struct GeometryCase {
    const char* name;
    Mat3 cell;
    std::size_t n;
    // The PairSquares rule the kernels are expected to choose for this cell and atom set.
    PairSquares::Rule rule;
};
const GeometryCase kGeometryCases[] = {
    {"cube", kCube10, 400, PairSquares::Rule::Diagonal},
    {"tilted", kTilted, 400, PairSquares::Rule::Rounded},
    {"skewed beyond the reduced form", Mat3{Vec3{12, 0, 0}, Vec3{10.5, 5, 0}, Vec3{-5, 4.5, 9}}, 400,
     PairSquares::Rule::Rounded},
    {"left-handed slab", Mat3{Vec3{0, 30, 0}, Vec3{31, 0, 0}, Vec3{1, 2, -3}}, 300, PairSquares::Rule::Rounded},
    {"large cube", Mat3{Vec3{60, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 60}}, 2000, PairSquares::Rule::Diagonal},
    {"far atom", kTilted, 300, PairSquares::Rule::Scalar},
};

// Atom 2 sits a whole lattice vector from atom 1, so their minimum-image distance is zero. Atoms 3
// and 4 coincide, atom 5 is far outside, and atoms 6 and 7 hold NaN and -infinity. Every case has
// at least nine atoms, so these indices exist.
System case_system(const GeometryCase& c) {
    System system = random_system(c.cell, c.n);
    system.atoms[1].pos = Vec3{0, 0, 0};
    system.atoms[2].pos = c.cell[0] + c.cell[1];  // on a corner, a whole lattice vector away from atom 1
    system.atoms[3].pos = system.atoms[4].pos;
    system.atoms[5].pos += Vec3{1e6, -3e5, 2e6};
    system.atoms[6].pos.y = std::numeric_limits<double>::quiet_NaN();
    system.atoms[7].pos.z = -std::numeric_limits<double>::infinity();
    if (c.rule == PairSquares::Rule::Scalar) system.atoms[8].pos = Vec3{4.1e16, 3.3e16, 2.7e16};
    return system;
}

TEST(NeighborList, MatchesTheLiteralDefinitionInEveryCell) {
    for (const GeometryCase& c : kGeometryCases) {
        const System system = case_system(c);
        // Half the narrowest distance between opposite faces is the radius below which each pair
        // can have only one image inside the cutoff.
        const double half_face =
            0.5 * std::min({face_distances(system.inv_cell()).x, face_distances(system.inv_cell()).y,
                            face_distances(system.inv_cell()).z});
        // Below and above half the narrowest face distance, where a pair has several images
        // within the cutoff and only the rounded one counts; the last cutoffs take in every pair.
        for (const double cutoff :
             {0.7, 0.9 * half_face, 2.5, 1.5 * half_face, 9.0, 1e3, std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(cutoff));
            const auto pairs = system.get_neighbor_list(cutoff);
            ASSERT_TRUE(pairs);
            EXPECT_EQ(*pairs, literal_neighbor_list(system, cutoff));
        }
    }
}

TEST(Distances, MatchTheLiteralDefinitionInEveryCell) {
    for (const GeometryCase& c : kGeometryCases) {
        const System system = case_system(c);
        // The rule is chosen from the cell, the minimum-image flag and the largest finite
        // coordinate, so the far atom alone moves the last case to Scalar.
        EXPECT_EQ(PairSquares(system.cell(), system.inv_cell(), true, largest_finite_coordinate(system.atoms)).rule(),
                  c.rule);
        for (const bool mic : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mic ? " with" : " without") + " minimum image");
            const auto matrix = system.get_all_distances(mic);
            ASSERT_TRUE(matrix);
            // Mismatches are counted instead of checked one entry at a time, because the large
            // cube alone has 4 million entries. NaN is accepted only against NaN.
            std::size_t mismatches = 0;
            for (std::size_t a = 0; a < c.n; ++a)
                for (std::size_t i = 0; i < c.n; ++i) {
                    const double expected = literal_distance(system, mic, a, i), got = (*matrix)(a, i);
                    if (!(got == expected || (std::isnan(got) && std::isnan(expected)))) ++mismatches;
                }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(Distances, RefuseAMatrixLargerThanMemory) {
    const std::uint64_t memory = memory_bound_bytes();
    if (memory > (std::uint64_t{1} << 40)) GTEST_SKIP() << "more memory than a test's atom list can outgrow";
    // n is the smallest size whose n by n double matrix exceeds memory. With 2^30 bytes, n =
    // 11586, and 11586^2 * 8 = 1073883168 bytes, which is more than 1073741824. The atoms need no
    // positions because the request is refused before any distance is computed.
    const auto n = static_cast<std::size_t>(std::sqrt(static_cast<double>(memory) / sizeof(double))) + 1;
    System system(kCube10);
    system.atoms.resize(n);
    const auto r = system.get_all_distances(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Value);
    EXPECT_EQ(r.error().message(), "Distance matrix too large: " + std::to_string(n) + " atoms");
}

TEST(NeighborList, RefusesMorePairsThanAllowed) {
    const System system = random_system(kCube10, 300);
    const auto all = system.get_neighbor_list(4.0);
    ASSERT_TRUE(all);
    // A limit equal to the number of pairs passes, and one below it fails with the limit named in
    // the message.
    EXPECT_TRUE(system.get_neighbor_list(4.0, all->size()));
    const auto r = system.get_neighbor_list(4.0, all->size() - 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Value);
    EXPECT_EQ(r.error().message(), "Neighbor list too large: more than " + std::to_string(all->size() - 1) + " pairs");
}

TEST(Parallel, OneThreadGivesTheSameBitsAsAll) {
    System system = random_system(kTilted, 1500);
    const char* elements[] = {"C", "H", "O", "N", "R"};
    // Cycling through five elements, including "R", mixes known and unknown masses into the sums.
    for (std::size_t k = 0; k < system.atoms.size(); ++k) system.atoms[k].element = elements[k % 5];
    const std::vector<AngleIndices> angles{{0, 1, 2}, {5, 9, 100}, {1499, 0, 17}};
    auto run = [&] {
        return std::tuple(*system.get_all_distances(true), *system.get_neighbor_list(3.0),
                          *bond_angles(system, true, angles), mass_weighted_sums(system.atoms).weighted,
                          total_mass(system.atoms));
    };
    const auto all = run();
    // The whole tuple must be identical, bit for bit, when parallelism is capped at one thread.
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_TRUE(run() == all);
}

TEST(Angles, FollowTheDegreeConventions) {
    const System system = with_atoms(kCube10, {{1, 0, 0},
                                               {0, 0, 0},
                                               {0, 1, 0},
                                               {-1, 0, 0},
                                               {0, 0, 1},
                                               {0, 1, 1},
                                               {1, 0, 1},
                                               {-1, 0, 1},
                                               {9.5, 0, 0},
                                               {-1, -1, -1},
                                               {-1, -1, 0},
                                               {-1, -1, 1}});
    const struct {
        AngleIndices t;
        bool mic;
        double expected;
    } angles[] = {
        {{0, 1, 2}, false, 90.0}, {{0, 1, 3}, false, 180.0}, {{8, 1, 0}, true, 180.0}, {{8, 1, 0}, false, 0.0}};
    for (const auto& c : angles) {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(*bond_angle(system, c.mic, c.t), c.expected, 1e-12);
    }
    // A zero-length arm yields NaN instead of an error.
    EXPECT_TRUE(std::isnan(*bond_angle(system, false, {0, 1, 1})));

    const struct {
        DihedralIndices t;
        double expected;
    } dihedrals[] = {{{0, 1, 4, 5}, -90.0},
                     {{0, 1, 4, 6}, 0.0},
                     {{0, 1, 4, 7}, 180.0},
                     {{3, 1, 4, 0}, 180.0},
                     {{9, 1, 10, 11}, 180.0}};  // atan2 gives -pi here: reported as +180
    for (const auto& c : dihedrals) {
        SCOPED_TRACE(c.expected);
        // Dihedrals are signed; {0, 1, 4, 5} gives -90. They are compared exactly, so 0 and +180
        // must come out with no rounding.
        EXPECT_EQ(*dihedral_angle(system, false, c.t), c.expected);
    }
    EXPECT_TRUE(std::isnan(*dihedral_angle(system, false, {0, 1, 1, 5})));

    const std::vector<DihedralIndices> tuples{{0, 1, 4, 5}, {0, 1, 4, 12}};
    const auto r = dihedral_angles(system, false, tuples);
    ASSERT_FALSE(r);
    // Any index in the batch that is out of range fails the whole call, and the message gives the
    // index and the atom count.
    EXPECT_EQ(r.error().message(), "Atom index out of range: 12 (12 atoms)");
    EXPECT_TRUE(bond_angles(system, true, std::vector<AngleIndices>{})->empty());
}

TEST(Mass, SumsTableMassesAndSkipsUnknownSymbols) {
    System water = with_atoms(kCube10, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    water.atoms[0].element = "O";
    water.atoms[1].element = "H";
    water.atoms[2].element = "h";
    water.atoms[3].element = "R";
    // "h" counts as hydrogen while "R" adds nothing, so the mass is one oxygen plus two hydrogens.
    // The center of mass has x equal to 1.008 divided by that total, from the hydrogen at x 1.
    EXPECT_DOUBLE_EQ(total_mass(water.atoms), 15.999 + 2 * 1.008);
    const Vec3 com = center_of_mass(water.atoms);
    EXPECT_DOUBLE_EQ(com.x, 1.008 / (15.999 + 2 * 1.008));
    EXPECT_DOUBLE_EQ(com.y, com.x);
    EXPECT_EQ(com.z, 0.0);

    const System unknown = with_atoms(kCube10, {{1, 2, 3}, {4, 5, 6}}, "Xx");
    // With no known masses, the center of mass is the origin instead of a NaN from dividing by
    // zero.
    EXPECT_EQ(center_of_mass(unknown.atoms), (Vec3{0, 0, 0}));
    EXPECT_EQ(total_mass(unknown.atoms), 0.0);
}

TEST(Density, TakesTheVolumeUnsignedAndIsZeroInAFlatCell) {
    const System carbon = with_atoms(kCube10, {{1, 2, 3}});
    const Mat3 left_handed{Vec3{0, 10, 0}, Vec3{10, 0, 0}, Vec3{0, 0, 10}};
    // Swapping the first two axes makes the determinant negative, yet the volume comes out
    // positive.
    EXPECT_EQ(cell_volume(left_handed), 1000.0);
    EXPECT_DOUBLE_EQ(density(carbon.atoms, left_handed), 12.011 / (1000.0 * 0.602214076));
    // A flat cell has zero volume, and the density is reported as 0.
    EXPECT_EQ(density(carbon.atoms, kSingular), 0.0);
}

}  // namespace
}  // namespace kuvo
