// The template entries of kuvo_probe.abi3.so: the SMILES pipeline stopped after a chosen stage,
// chain growth with the charge-and-relax tail, and the charges and VSEPR geometry of a template
// given as plain tuples and its relaxation, each under a fixed seed where the module's own faces draw a fresh one; and
// the element data templates are built from.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/charges.h"
#include "core/builder/elements.h"
#include "core/builder/polymer.h"
#include "core/builder/recipe.h"
#include "core/builder/relax.h"
#include "core/builder/smiles.h"
#include "core/builder/smiles_internal.h"
#include "platform/element_symbols.h"
#include "platform/rng.h"
#include "python/errors.h"
#include "python/module.h"
#include "tests/tools/kuvo_probe.h"
#include "vantgeo/vantgeo.h"

namespace kuvo::python::probe {
namespace {

using BondTuple = std::tuple<std::uint64_t, std::uint64_t, double>;

// The settings the SMILES pipeline gives the VSEPR optimiser.
constexpr vantgeo::VseprConfig kPipelineVsepr{.max_iter = 1500, .step = 0.15};

std::vector<BondTuple> bond_rows(const Template& t) {
    std::vector<BondTuple> rows;
    for (const auto& b : t.bonds) rows.emplace_back(b.i, b.j, b.order);
    return rows;
}

// (elements, formal charges, charges, positions, bonds), or the message of the step that failed.
Ref template_or_message(const Result<Template>& t) {
    if (!t) return to_python(t.error().message());
    std::tuple<std::vector<std::string>, std::vector<double>, std::vector<double>, std::vector<Vec3>,
               std::vector<BondTuple>>
        rows;
    auto& [elements, formal_charges, charges, positions, bonds] = rows;
    for (const auto& a : t->atoms) {
        elements.push_back(a.element);
        formal_charges.push_back(a.formal_charge);
        charges.push_back(a.charge);
        positions.push_back(a.pos);
    }
    bonds = bond_rows(*t);
    return to_python(rows);
}

Result<Template> smiles_stage(std::string_view smiles, std::string_view stage) {
    if (stage == "full") return smiles_to_template(smiles);
    auto t = smiles_start_template(smiles);
    if (!t || stage == "start") return t;
    if (auto ok = vantgeo::optimize_geometry(kPipelineVsepr, t->atoms, t->bonds); !ok) return ok.error();
    return t;
}

// For each SMILES text `runs` results, the pipeline stopped after "start" (the start positions),
// "vsepr" (the VSEPR geometry) or "full" (None); a seed fixes the random draws of the whole call.
std::vector<std::vector<Ref>> smiles_templates(std::vector<std::string> smiles, std::uint64_t runs,
                                               std::optional<std::uint64_t> seed, std::optional<std::string> given) {
    const std::string stage = given.value_or("full");
    if (stage != "start" && stage != "vsepr" && stage != "full") raise(Exc::ValueError, "unknown stage " + stage);
    std::optional<rng::ScopedSeed> fixed;
    if (seed) fixed.emplace(*seed);
    std::vector<std::vector<Ref>> results;
    for (const auto& text : smiles) {
        auto& row = results.emplace_back();
        for (std::uint64_t run = 0; run < runs; ++run) row.push_back(template_or_message(smiles_stage(text, stage)));
    }
    return results;
}

// (h_leaving, head, tail, t_leaving)
using ChainIndices =
    std::tuple<std::optional<std::uint64_t>, std::uint64_t, std::uint64_t, std::optional<std::uint64_t>>;
// (indices, mass in g/mol, elements, residue ids, grown positions, bonds, charges and positions after
// the charge-and-relax tail, both empty without it)
using ChainRows = std::tuple<ChainIndices, double, std::vector<std::string>, std::vector<std::uint64_t>,
                             std::vector<Vec3>, std::vector<BondTuple>, std::vector<double>, std::vector<Vec3>>;

Result<ChainRows> grow(const std::string& smiles, std::uint64_t degree, const std::string& tacticity, bool relax) {
    auto monomer = smiles_to_template(smiles);
    if (!monomer) return monomer.error();
    PolymerParams request{.degree = degree, .n_chains = 1, .tacticity = tacticity_from_word(tacticity)};
    if (auto resolved = complete_polymer_indices(*monomer, request); !resolved) return resolved.error();
    auto chain = grow_polymer(*monomer, request);
    if (!chain) return chain.error();
    ChainRows rows;
    auto& [indices, mass, elements, res_ids, grown, bonds, charges, relaxed] = rows;
    indices = {request.head_leaving_index, *request.head_index, *request.tail_index, request.tail_leaving_index};
    for (const auto& a : chain->atoms) {
        mass += atomic_mass(a.element);
        elements.push_back(a.element);
        res_ids.push_back(a.res_id);
        grown.push_back(a.pos);
    }
    bonds = bond_rows(*chain);
    if (!relax) return rows;
    // The same steps as build_polymer's tail, on the chain as grown.
    if (auto ok = assign_partial_charges(*chain); !ok) return ok.error();
    if (auto ok = relax_fixed(*chain); !ok) return ok.error();
    for (const auto& a : chain->atoms) {
        charges.push_back(a.charge);
        relaxed.push_back(a.pos);
    }
    return rows;
}

// One chain (or the message of the step that failed) per (SMILES, degree, tacticity word) request,
// from the monomer template and the indices the resolver proposes, all under one seed.
std::vector<Ref> polymer_chains(std::vector<std::tuple<std::string, std::uint64_t, std::string>> requests,
                                std::uint64_t seed, bool relax) {
    const rng::ScopedSeed fixed(seed);
    std::vector<Ref> results;
    for (const auto& [smiles, degree, tacticity] : requests) {
        auto chain = grow(smiles, degree, tacticity, relax);
        results.push_back(chain ? to_python(*chain) : to_python(chain.error().message()));
    }
    return results;
}

// (element, formal charge, [x, y, z])
using AtomIn = std::tuple<std::string, double, Vec3>;

Template to_template(const std::vector<AtomIn>& atoms, const std::vector<BondTuple>& bonds) {
    Template t;
    for (const auto& [element, formal_charge, pos] : atoms)
        t.atoms.push_back(
            {.res_name = "MOL", .element = element, .pos = pos, .formal_charge = static_cast<float>(formal_charge)});
    for (const auto& [i, j, order] : bonds) t.bonds.push_back({i, j, order});
    return t;
}

std::vector<Vec3> positions_of(const Template& t) {
    std::vector<Vec3> positions;
    for (const auto& a : t.atoms) positions.push_back(a.pos);
    return positions;
}

// The Gasteiger-Marsili charges of a template; its errors are ValueErrors.
std::vector<double> template_charges(std::vector<AtomIn> atoms, std::vector<BondTuple> bonds) {
    Template t = to_template(atoms, bonds);
    value_or_raise(assign_partial_charges(t));
    std::vector<double> charges;
    for (const auto& a : t.atoms) charges.push_back(a.charge);
    return charges;
}

// The positions after the VSEPR optimiser with the pipeline's settings.
std::vector<Vec3> template_geometry(std::vector<AtomIn> atoms, std::vector<BondTuple> bonds) {
    Template t = to_template(atoms, bonds);
    value_or_raise(vantgeo::optimize_geometry(kPipelineVsepr, t.atoms, t.bonds));
    return positions_of(t);
}

// The positions after kuvo's template relaxation, quiet.
std::vector<Vec3> relax_template(std::vector<AtomIn> atoms, std::vector<BondTuple> bonds, std::uint64_t steps,
                                 double threshold) {
    Template t = to_template(atoms, bonds);
    value_or_raise(relax(t, {.steps = steps, .threshold = threshold, .verbose = false}));
    return positions_of(t);
}

// (symbol, atomic number, mass) rows of kuvo's element table, and the periodic symbols 1 to 118.
std::tuple<std::vector<std::tuple<std::string, std::uint64_t, double>>, std::vector<std::string>> element_data() {
    std::vector<std::tuple<std::string, std::uint64_t, double>> table;
    for (const auto& row : ElementTable::rows())
        table.emplace_back(std::string(row.symbol), row.atomic_number, row.mass);
    return {table, {PERIODIC_SYMBOLS.begin(), PERIODIC_SYMBOLS.end()}};
}

}  // namespace

void add_template_entries(PyObject* module) {
    add_plain(module, function<&smiles_templates>("smiles_templates", "(smiles, runs=1, seed=None, stage=None)"));
    add_plain(module, function<&polymer_chains>("polymer_chains", "(requests, seed=1, relax=False)"));
    add_plain(module, function<&template_charges>("template_charges", "(atoms, bonds)"));
    add_plain(module, function<&template_geometry>("template_geometry", "(atoms, bonds)"));
    add_plain(module, function<&relax_template>("relax_template", "(atoms, bonds, steps, threshold)"));
    add_plain(module, function<&element_data>("element_data", "()"));
}

}  // namespace kuvo::python::probe
