#include "python/system_geometry.h"

#include <cmath>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "platform/memory.h"
#include "python/arrays.h"

namespace kuvo::python {
namespace {

// What one listed pair costs as Python objects: the tuple, a float and the list's slot (the ints are
// shared).
constexpr std::uint64_t kPythonBytesPerPair = 120;

template <std::size_t N>
void check_indices(std::span<const std::array<std::uint64_t, N>> tuples, std::size_t n_atoms) {
    for (const auto& tuple : tuples)
        for (const std::uint64_t index : tuple)
            if (index >= n_atoms)
                raise(Exc::ValueError,
                      fmt::format("Index {} is out of bounds for system with {} atoms", index, n_atoms));
}

// (i, j, distance) tuples. Each atom's index is made once and shared by its pairs: the ints, not
// the tuples, would otherwise be most of the objects made.
Ref neighbor_tuples(const std::vector<NeighborPair>& pairs, std::size_t n_atoms) {
    std::vector<Ref> indices(n_atoms);
    auto index = [&](std::uint64_t k) {
        if (!indices[k]) indices[k] = Convert<std::uint64_t>::to(k);
        return Ref(indices[k]).release();
    };
    Ref list = Ref::check(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        Ref tuple = Ref::check(PyTuple_New(3));
        PyTuple_SetItem(tuple.get(), 0, index(pairs[p].i));
        PyTuple_SetItem(tuple.get(), 1, index(pairs[p].j));
        PyTuple_SetItem(tuple.get(), 2, Convert<double>::to(pairs[p].distance).release());
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(p), tuple.release());
    }
    return list;
}

}  // namespace

Ref get_all_distances(Shared<SystemValue> self, bool mic) {
    const System model = model_system(*self, false);
    if (mic) value_or_raise(check_cell_invertible(model.cell()));
    const std::size_t n = model.atoms.size();
    // Checked before the array is made: its pages are touched only when the rows are written.
    if (!bytes_within_memory(n, sizeof(double) * n))
        raise(Exc::ValueError, fmt::format("Distance matrix too large: {} atoms", n));
    return new_float64_array({n, n},
                             [&](std::span<double> out) { value_or_raise(model.get_all_distances_into(mic, out)); });
}

Vec3 get_center_of_mass(Shared<SystemValue> self) { return center_of_mass(self->atoms); }

std::vector<double> get_angles(Shared<SystemValue> self, std::vector<AngleIndices> indices, bool mic) {
    check_indices<3>(indices, self->atoms.size());
    return value_or_raise(bond_angles(model_system(*self, false), mic, indices));
}

std::vector<double> get_dihedrals(Shared<SystemValue> self, std::vector<DihedralIndices> indices, bool mic) {
    check_indices<4>(indices, self->atoms.size());
    return value_or_raise(dihedral_angles(model_system(*self, false), mic, indices));
}

Ref get_neighbor_list(Shared<SystemValue> self, double cutoff) {
    // A NaN cutoff would list nothing and an infinite one every pair, both without a word.
    if (!std::isfinite(cutoff)) raise(Exc::ValueError, "Cutoff must be finite");
    // The search's shares, the joined pairs and the Python list are held at once.
    const std::uint64_t max_pairs = memory_bound_bytes() / (kPythonBytesPerPair + 2 * sizeof(NeighborPair));
    const std::vector<NeighborPair> pairs =
        value_or_raise(model_system(*self, false).get_neighbor_list(cutoff, max_pairs));
    return neighbor_tuples(pairs, self->atoms.size());
}

double get_volume(Shared<SystemValue> self) { return cell_volume(self->cell); }

double get_total_mass(Shared<SystemValue> self) { return total_mass(self->atoms); }

double get_density(Shared<SystemValue> self) { return density(self->atoms, self->cell); }

}  // namespace kuvo::python
