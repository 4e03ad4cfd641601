// Small molecules and the literal clash scan shared by the placement tests and benchmarks.
#pragma once

#include <string>
#include <vector>

#include "core/builder/placement.h"
#include "core/builder/system.h"
#include "core/builder/types.h"

namespace kuvo::placement_fixtures {

inline Template water() {
    Template t;
    t.atoms = {Atom{.res_name = "WAT", .element = "O", .pos = {0.0, 0.0, 0.0}},
               Atom{.res_name = "WAT", .element = "H", .pos = {0.9572, 0.0, 0.0}},
               Atom{.res_name = "WAT", .element = "H", .pos = {-0.2400, 0.9266, 0.0}}};
    t.bonds = {{0, 1, 1.0}, {0, 2, 1.0}};
    return t;
}

inline Template ethanol() {
    Template t;
    const struct {
        const char* element;
        Vec3 pos;
    } atoms[] = {{"C", {-1.2300, -0.2400, 0.0}}, {"C", {0.0100, 0.6300, 0.0}},    {"O", {1.1900, -0.1600, 0.0}},
                 {"H", {-2.1300, 0.3800, 0.0}},  {"H", {-1.2400, -0.8800, 0.89}}, {"H", {-1.2400, -0.8800, -0.89}},
                 {"H", {0.0200, 1.2800, 0.89}},  {"H", {0.0200, 1.2800, -0.89}},  {"H", {1.9700, 0.4000, 0.0}}};
    for (const auto& a : atoms) t.atoms.push_back(Atom{.res_name = "ETH", .element = a.element, .pos = a.pos});
    t.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}, {0, 5, 1.0}, {1, 6, 1.0}, {1, 7, 1.0}, {2, 8, 1.0}};
    return t;
}

inline std::vector<PlacementInstance> copies(const Template& body, const std::string& name, std::size_t n,
                                             std::size_t component = 0) {
    return std::vector<PlacementInstance>(n, PlacementInstance{body.atoms, body.bonds, name, component});
}

inline System empty_box(double a, double b, double c) {
    return System(Mat3{Vec3{a, 0.0, 0.0}, Vec3{0.0, b, 0.0}, Vec3{0.0, 0.0, c}});
}

// The clash test as first stated: every atom already in the system whose element is not exactly
// "H", compared by its minimum-image squared distance. It reads the system, not what it is told.
class AllPairsScan final : public ClashIndex {
public:
    explicit AllPairsScan(const System& system) : system_(system) {}
    void add(const Vec3&) override {}
    bool clashes(const Vec3& trial) const override {
        for (const Atom& atom : system_.atoms)
            if (atom.element != "H" &&
                norm2(minimum_image(trial - atom.pos, system_.cell(), system_.inv_cell())) < 6.25)
                return true;
        return false;
    }

private:
    const System& system_;
};

}  // namespace kuvo::placement_fixtures
