// kuvo_probe.abi3.so: kuvo's module initialisation plus entries that put each piece of the Python
// boundary within reach of pytest (every conversion, the binding texts, borrows, object creation,
// error mapping, panics, logging), before kuvo's own classes and functions use them, and typed
// entries for what only the C++ level reaches (template_entries.cpp, placement_entries.cpp,
// analysis_entries.cpp, recipe_entries.cpp, uff_entries.cpp, structure_entries.cpp). Imported
// only by tests/python and bench/.
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/types.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/result.h"
#include "python/arrays.h"
#include "python/module.h"
#include "python/molecule.h"
#include "python/system.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python {
namespace probe {

// A value with atoms (for the array copy out) and a number (for borrow conflicts).
struct Probe {
    double value = 0.0;
    std::vector<Atom> atoms;
};

}  // namespace probe

template <>
struct PyClass<probe::Probe> {
    static constexpr const char* name = "Probe";
    static ClassData definition();
};

namespace probe {
namespace {

std::uint64_t echo_unsigned(std::uint64_t value) { return value; }
double echo_real(double value) { return value; }
bool echo_flag(bool value) { return value; }
std::string echo_text(std::string value) { return value; }
std::string echo_path(std::filesystem::path value) { return value.string(); }
std::vector<double> echo_floats(std::vector<double> values) { return values; }
std::vector<std::string> echo_texts(std::vector<std::string> values) { return values; }
std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> echo_bonds(
    std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> values) {
    return values;
}
std::vector<std::array<std::uint64_t, 3>> echo_triples(std::vector<std::array<std::uint64_t, 3>> values) {
    return values;
}
Mat3 echo_cell(Mat3 value) { return value; }
std::optional<std::uint64_t> echo_maybe(std::optional<std::uint64_t> value) { return value; }
Ref echo_any(PyObject* value) { return Ref::borrow(value); }

// Every number of the array as read through its strides, row by row.
std::vector<std::vector<double>> read_matrix(ArrayView array) {
    std::vector<std::vector<double>> rows(array.rows(), std::vector<double>(array.cols()));
    for (std::size_t r = 0; r < array.rows(); ++r)
        for (std::size_t c = 0; c < array.cols(); ++c) rows[r][c] = array(r, c);
    return rows;
}

F64Array copy_matrix(ArrayView array) {
    F64Array copy({array.rows(), array.cols()});
    for (std::size_t r = 0; r < array.rows(); ++r)
        for (std::size_t c = 0; c < array.cols(); ++c) copy.data()[r * array.cols() + c] = array(r, c);
    return copy;
}

// The converted arguments of a signature with required, None-default and other-default parameters.
std::tuple<std::string, std::uint64_t, std::uint64_t, std::optional<std::string>, bool, double> bind(
    std::string name, std::uint64_t count, std::uint64_t degree, std::optional<std::string> smiles, bool verbose,
    double cutoff) {
    return {name, count, degree, smiles, verbose, cutoff};
}

std::uint64_t one(std::uint64_t first) { return first; }
void nothing() {}

[[noreturn]] void raise_panic(std::string message) { panic(message); }
[[noreturn]] void raise_no_memory() { throw std::bad_alloc(); }

void raise_error(std::string kind, std::string message, std::string prefix) {
    const ErrorKind kinds[] = {ErrorKind::Io, ErrorKind::Parse, ErrorKind::Value, ErrorKind::State};
    for (const ErrorKind k : kinds)
        if (kind == to_string(k)) raise(Error(k, message, Error(ErrorKind::Io, "inner")), {.prefix = prefix});
    raise(Exc::ValueError, "unknown kind " + kind);
}

void log_line(std::string level, std::string message, std::string key, std::string value) {
    log::emit(
        log::Event{level == "debug" ? log::Level::Debug : log::Level::Info, "kuvo_probe", message, {{key, value}}});
}

Ref call(PyObject* callback) { return Ref::check(PyObject_CallNoArgs(callback)); }

Ref make_molecule(std::string name, std::uint64_t n_atoms) {
    Molecule molecule;
    molecule.name = std::move(name);
    molecule.body.atoms.resize(n_atoms);
    return new_molecule_object(std::move(molecule));
}

Ref make_system(std::uint64_t n_atoms) {
    SystemValue system;
    system.atoms.resize(n_atoms);
    system.n_atoms = n_atoms;
    return new_system_object(std::move(system));
}

std::string molecule_name(Shared<Molecule> molecule) { return molecule->name; }

// The workers of the process-wide pool that the module made at import, which a command's --threads
// must leave as they are.
std::uint64_t pool_workers() { return static_cast<std::uint64_t>(pool::global_arena().max_concurrency()); }

Probe construct(std::uint64_t n_atoms, double value) {
    Probe probe{value, std::vector<Atom>(n_atoms)};
    for (std::size_t i = 0; i < n_atoms; ++i) {
        const auto x = static_cast<double>(i);
        probe.atoms[i].pos = {x, 2 * x, 3 * x};
    }
    return probe;
}

Probe create(double value) { return Probe{value, {}}; }
double get(Shared<Probe> self) { return self->value; }
void set(Exclusive<Probe> self, double value) { self->value = value; }
void noop(Shared<Probe>) {}
Ref read_during(Shared<Probe>, PyObject* callback) { return call(callback); }
Ref change_during(Exclusive<Probe>, PyObject* callback) { return call(callback); }
void absorb(Exclusive<Probe> self, Shared<Probe> other) { self->value += other->value; }

Ref positions(Shared<Probe> self) {
    const std::vector<Atom>& atoms = self->atoms;
    return new_float64_array({atoms.size(), 3}, [&](std::span<double> out) {
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            out[3 * i] = atoms[i].pos[0];
            out[3 * i + 1] = atoms[i].pos[1];
            out[3 * i + 2] = atoms[i].pos[2];
        }
    });
}

}  // namespace
}  // namespace probe

ClassData PyClass<probe::Probe>::definition() {
    using namespace probe;
    return ClassSpec<Probe>()
        .constructor<&construct>("(n_atoms=0, value=0.0)")
        .method<&get>("get", "($self)")
        .method<&set>("set", "($self, value)")
        .method<&noop>("noop", "($self)")
        .method<&read_during>("read_during", "($self, callback)")
        .method<&change_during>("change_during", "($self, callback)")
        .method<&absorb>("absorb", "($self, other)")
        .method<&positions>("positions", "($self)")
        .static_method<&create>("create", "(value)")
        .getter<&get>("value");
}

namespace probe {

void add_plain(PyObject* module, PyMethodDef definition) {
    check_status(PyModule_AddObjectRef(module, definition.ml_name, new_function(module, definition).get()));
}

namespace {

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "kuvo_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyObject* create_probe() noexcept {
    return guard([] {
        Ref module = Ref::check(PyModule_Create(&definition));
        init_module(module.get());
        PyObject* m = module.get();
        add_plain(m, function<&echo_unsigned>("echo_unsigned", "(value)"));
        add_plain(m, function<&echo_real>("echo_real", "(value)"));
        add_plain(m, function<&echo_flag>("echo_flag", "(value)"));
        add_plain(m, function<&echo_text>("echo_text", "(value)"));
        add_plain(m, function<&echo_path>("echo_path", "(value)"));
        add_plain(m, function<&echo_floats>("echo_floats", "(values)"));
        add_plain(m, function<&echo_texts>("echo_texts", "(values)"));
        add_plain(m, function<&echo_bonds>("echo_bonds", "(values)"));
        add_plain(m, function<&echo_triples>("echo_triples", "(values)"));
        add_plain(m, function<&echo_cell>("echo_cell", "(value)"));
        add_plain(m, function<&echo_maybe>("echo_maybe", "(value=None)"));
        add_plain(m, function<&echo_any>("echo_any", "(value)"));
        add_plain(m, function<&read_matrix>("read_matrix", "(array)"));
        add_plain(m, function<&copy_matrix>("copy_matrix", "(array)"));
        add_plain(m, function<&bind>("bind", "(name, count, degree, smiles=None, verbose=True, cutoff=6.0)"));
        add_plain(m, function<&one>("one", "(first)"));
        add_plain(m, function<&nothing>("nothing", "()"));
        add_plain(m, function<&raise_panic>("raise_panic", "(message)"));
        add_plain(m, function<&raise_no_memory>("raise_no_memory", "()"));
        add_plain(m, function<&raise_error>("raise_error", "(kind, message, prefix)"));
        add_plain(m, function<&log_line>("log_line", "(level, message, key, value)"));
        add_plain(m, function<&call>("call", "(callback)"));
        add_plain(m, function<&make_molecule>("make_molecule", "(name, n_atoms=0)"));
        add_plain(m, function<&make_system>("make_system", "(n_atoms=0)"));
        add_plain(m, function<&molecule_name>("molecule_name", "(molecule)"));
        add_plain(m, function<&pool_workers>("pool_workers", "()"));
        add_converter_entries(m);
        add_template_entries(m);
        add_placement_entries(m);
        add_analysis_entries(m);
        add_recipe_entries(m);
        add_uff_entries(m);
        add_structure_entries(m);
        PyTypeObject* probe_class = type_object<Probe>();
        check_status(PyModule_AddObjectRef(m, "Probe", reinterpret_cast<PyObject*>(probe_class)));
        return module.release();
    });
}

}  // namespace
}  // namespace probe
}  // namespace kuvo::python

PyMODINIT_FUNC PyInit_kuvo_probe() { return kuvo::python::probe::create_probe(); }
