// Packing molecules into a periodic box: each molecule goes to a point of a shuffled cubic grid
// with a random rotation, and a rotation is rejected when one of its clash atoms comes within
// 2.5 Angstrom of a clash atom already placed. Hydrogens ("H" exactly) never take part in that
// test, on either side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "platform/vec3.h"

namespace kuvo {

// One molecule to place: a copy of a component's optimised template or chain.
struct PlacementInstance {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;  // positions in `atoms`
    std::string name;         // the component's name; the res_name of every atom placed for it
    std::size_t component_index = 0;

    bool operator==(const PlacementInstance&) const = default;
};

// A unit quaternion with the scalar part last; the default is the identity rotation.
struct Quaternion {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;

    bool operator==(const Quaternion&) const = default;
};

// (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v) with u = (x, y, z): the rotation of v for a unit q.
// The clash test and the placement both go through here, so a trial position and the position
// the atom is placed at are the same bits before wrapping.
Vec3 rotate(const Quaternion& q, const Vec3& v);

// A uniformly distributed unit quaternion (Shoemake's method) from three uniform draws u1, u2, u3
// of this thread's generator: (sqrt(1-u1) sin 2 pi u2, sqrt(1-u1) cos 2 pi u2, sqrt(u1) sin 2 pi u3,
// sqrt(u1) cos 2 pi u3). The first value is the scalar part.
std::array<double, 4> random_quaternion();

// Where one molecule goes: each atom moves to rotate(rotation, pos - centroid) + target.
struct PlacementPose {
    std::uint64_t molecule_number = 0;  // every placed atom's res_id
    Quaternion rotation;
    Vec3 target;
    Vec3 centroid;
};

// Appends the instance's atoms (res_name = its name, id = the atom counter, res_id = the molecule
// number, component_id = its component index, element, atom_type and charges copied, position
// posed and wrapped into the cell) and its bonds offset by the counter's value on entry. The
// counter grows by one per atom. The system's cell must be invertible.
void add_placed_molecule(System& system, const PlacementInstance& instance, const PlacementPose& pose,
                         std::uint64_t& atom_counter);

// The edge g of the cubic grid for n instances: ceil(pow(n, 1/3)), so 27 gives 3 and 28 gives 4.
std::uint64_t grid_size(std::uint64_t n_instances);

inline constexpr double kClashDistanceSquared = 6.25;  // 2.5 Angstrom

// True when `element` takes part in the clash test: every symbol but "H" exactly, so "D", "h"
// and the dummy "R" do. These clash atoms are not the heavy atoms of the SMILES code, which leave
// out "R" as well: a dummy still in a template takes up room, but is no atom of the chain.
bool is_clash_atom(const Atom& atom);

// The clash atoms placed so far, as the placement loop asks about them.
class ClashIndex {
public:
    virtual ~ClashIndex() = default;
    // A clash atom was placed at `pos` (wrapped into the cell).
    virtual void add(const Vec3& pos) = 0;
    // True when some clash atom added so far has a squared minimum-image distance to `trial` below
    // kClashDistanceSquared; a distance that is NaN never clashes.
    virtual bool clashes(const Vec3& trial) const = 0;
};

struct PlacementOutcome {
    std::uint64_t fallbacks = 0;  // molecules placed unrotated at the lowest free point
};

// Places every instance, in order, into `system`, which holds the box (a diagonal, invertible
// cell) and no atoms, and whose clash atoms `placed` learns of as they are added. Instance m gets
// molecule number m + 1 and tries the free grid points from position m of the shuffled grid on,
// up to 15 of them with 8 random rotations each; when none takes it, it goes unrotated, without a
// clash test, to the lowest free point and a warning is printed. Prints the start, progress,
// warning and closing lines on standard output. Ctrl-C stops it between two molecules with the
// interrupted error, printing nothing further; `system` then holds the molecules placed so far.
Result<PlacementOutcome> place_instances(System& system, const std::vector<PlacementInstance>& instances,
                                         ClashIndex& placed);

}  // namespace kuvo
