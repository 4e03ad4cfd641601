// The module functions.
#pragma once

#include <Python.h>

namespace kuvo::python {

// Adds the module functions in the module's order: compute_rdf, compute_msd, build_system,
// from_ase, from_rdkit, run_analyze_cli, run_build_cli (each as add_function(module,
// function<&f>("name", "(text signature)"))).
void add_functions(PyObject* module);

// Flushes Python's sys.stdout and sys.stderr, then C's streams: kuvo writes straight to the
// descriptors, so what Python still holds in its buffers goes first and the lines come out in the
// order they were made. Needs the interpreter lock; a stream that cannot flush is passed over.
void flush_streams();

}  // namespace kuvo::python
