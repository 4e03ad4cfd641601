#include "python/functions.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/builder/model.h"
#include "core/cli/analyze.h"
#include "core/cli/build.h"
#include "core/msd.h"
#include "core/rdf.h"
#include "core/selection.h"
#include "python/boundary.h"
#include "python/builder.h"
#include "python/frames.h"
#include "python/rdkit_reader.h"
#include "python/system.h"

namespace kuvo::python {
namespace {

constexpr double kRdkitCubeEdge = 20.0;
constexpr const char* kEmpty = "Empty ASE object";

// Query errors, index checks and the analyses' refusals (bins, memory, singular cells) are all
// ValueErrors.
constexpr ErrorReport kAsValueError{
    .io = Exc::ValueError, .parse = Exc::ValueError, .value = Exc::ValueError, .state = Exc::ValueError};

Ref numpy_of(const std::vector<double>& values) {
    return new_float64_array({values.size()},
                             [&](std::span<double> out) { std::copy(values.begin(), values.end(), out.begin()); });
}

// The atom count of the first frame, which every later one must reach.
Result<std::size_t> first_frame_atoms(const FrameSet& set) {
    if (set.frames.empty()) return Error(ErrorKind::Value, kEmpty);
    return set.frames.front().size();
}

std::tuple<Ref, Ref> compute_rdf(PyObject* input, std::string_view query, double r_max, std::uint64_t n_bins) {
    const FrameSet set = extract_frames(input);
    const SelectionPair pair = value_or_raise(
        select_pair_within(set.topology, query, [&](const SelectionPair&) { return first_frame_atoms(set); }),
        kAsValueError);
    const auto arrays = value_or_raise(set.to_arrays());
    const RdfResult rdf = value_or_raise(
        calculate_rdf(arrays.first, arrays.second, pair.group_a, pair.group_b, r_max, n_bins), kAsValueError);
    return {numpy_of(rdf.r), numpy_of(rdf.g)};
}

Ref compute_msd(PyObject* input, std::string_view query, std::uint64_t max_lag, double dt) {
    const FrameSet set = extract_frames(input);
    const std::vector<std::size_t> selection = value_or_raise(
        select_atoms_within(set.topology, query, [&](std::span<const std::size_t>) { return first_frame_atoms(set); }),
        kAsValueError);
    const auto arrays = value_or_raise(set.to_arrays());
    const MsdResult msd =
        value_or_raise(calculate_msd(arrays.first, arrays.second, selection, max_lag, dt), kAsValueError);
    Ref out = Ref::check(PyDict_New());
    check_status(PyDict_SetItemString(out.get(), "time", numpy_of(msd.time).get()));
    check_status(PyDict_SetItemString(out.get(), "msd", numpy_of(msd.total).get()));
    return out;
}

SystemValue build_system(std::filesystem::path recipe_path) {
    BuilderModel model;
    load_recipe_into(model, recipe_path.string());
    return build_into(model);
}

SystemValue from_ase(PyObject* atoms) {
    const FrameSet set = extract_frames(atoms);
    if (set.frames.empty()) raise(Exc::ValueError, kEmpty);
    const std::vector<Vec3>& positions = set.frames.front();
    if (set.topology.size() < positions.size())
        raise(Exc::ValueError, fmt::format("The first frame has {} positions but {} atom records", positions.size(),
                                           set.topology.size()));
    std::vector<Atom> out;
    out.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const AtomInfo& info = set.topology[i];
        out.push_back(Atom{.res_name = info.res_name,
                           .element = info.element,
                           .atom_type = info.element,
                           .id = i,
                           .res_id = 0,
                           .pos = positions[i],
                           .charge = 0.0,
                           .component_id = 0,
                           .formal_charge = 0.0f});
    }
    return system_value(std::move(out), {}, cell_from_numbers(set.cells.front()));
}

SystemValue from_rdkit(PyObject* mol) {
    Template body = rdkit_to_atoms(mol, "MOL");
    const Mat3 cube{Vec3{kRdkitCubeEdge, 0, 0}, Vec3{0, kRdkitCubeEdge, 0}, Vec3{0, 0, kRdkitCubeEdge}};
    return system_value(std::move(body.atoms), std::move(body.bonds), cube);
}

void flush_python_stream(const char* name) {
    PyObject* stream = PySys_GetObject(name);  // borrowed; null or None when the stream is gone
    if (stream == nullptr || stream == Py_None) return;
    Ref result = Ref::steal(PyObject_CallMethod(stream, "flush", nullptr));
    if (!result) PyErr_Clear();  // a stream that cannot flush must not hide the exit status
}

// A NUL cannot reach a real program's argument vector; from Python it would cut a path short
// where the command opens it.
void check_arguments(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg.find('\0') != std::string::npos) raise(Exc::ValueError, "Argument contains a NUL character");
}

// Where a program would end (help, version, a usage error) the interpreter is not killed: both
// streams are flushed and SystemExit carries the status, so the installed commands exit with it
// and a Python caller may catch it.
void finish_command(Result<cli::CommandOutcome> outcome) {
    const cli::CommandOutcome done =
        value_or_raise(std::move(outcome), {.io = Exc::RuntimeError, .value = Exc::RuntimeError});
    if (!done.exit_status) return;
    flush_streams();
    Ref status = Ref::check(PyLong_FromLong(*done.exit_status));
    PyErr_SetObject(PyExc_SystemExit, status.get());
    throw PythonError{};
}

// The installed commands leave SIGINT to its default action (kuvo_commands.py), so Ctrl-C ends them
// at once, with nothing written. Once the output is complete and about to take its name, SIGINT is
// ignored for the rest of the process, which has only to print "Saved to" and exit: so a command
// that dies of SIGINT never has replaced its output, and one that has replaced it finishes as
// usual. Where Python's handler takes SIGINT (a script calling run_build_cli), it is asked one
// last time instead.
bool commit_command_output() {
    if (poll_python_signals()) return false;
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL)
        (void)::signal(SIGINT, SIG_IGN);
    return true;
}

template <class Command>
void run_command(Command command, const std::vector<std::string>& args) {
    check_arguments(args);
    flush_streams();
    const InterruptScope scope(&poll_python_signals, &commit_command_output);
    finish_command(command(args));
}

void run_analyze_cli(std::vector<std::string> args) { run_command(&cli::run_analyze, args); }

void run_build_cli(std::vector<std::string> args) { run_command(&cli::run_build, args); }

}  // namespace

void flush_streams() {
    flush_python_stream("stdout");
    flush_python_stream("stderr");
    std::fflush(nullptr);
}

void add_functions(PyObject* module) {
    add_function(module, function<&compute_rdf>("compute_rdf", "(input, query, r_max=10.0, n_bins=200)",
                                                "Compute RDF with smart query."));
    add_function(module, function<&compute_msd>("compute_msd", "(input, query, max_lag=0, dt=1.0)",
                                                "Compute MSD with smart query."));
    add_function(module,
                 function<&build_system>("build_system", "(recipe_path)", "Build a system from a recipe YAML file."));
    add_function(module,
                 function<&from_ase>("from_ase", "(atoms)", "Create a System object from an ASE Atoms object."));
    add_function(module,
                 function<&from_rdkit>("from_rdkit", "(mol)", "Create a System object from an RDKit Mol object."));
    add_function(module, function<&run_analyze_cli>("run_analyze_cli", "(args)",
                                                    "Helper function to run the analyze CLI logic from Python"));
    add_function(module, function<&run_build_cli>("run_build_cli", "(args)"));
}

}  // namespace kuvo::python
