// The pieces of kuvo_probe.abi3.so that its entry files share (kuvo_probe.cpp).
#pragma once

#include <Python.h>

namespace kuvo::python::probe {

// Adds a function to the probe module without listing it in __all__, which belongs to kuvo's
// initialisation.
void add_plain(PyObject* module, PyMethodDef definition);

// converter_probe.cpp
void add_converter_entries(PyObject* module);
// template_entries.cpp
void add_template_entries(PyObject* module);
// placement_entries.cpp
void add_placement_entries(PyObject* module);
// analysis_entries.cpp
void add_analysis_entries(PyObject* module);
// recipe_entries.cpp
void add_recipe_entries(PyObject* module);
// uff_entries.cpp
void add_uff_entries(PyObject* module);
// structure_entries.cpp
void add_structure_entries(PyObject* module);

}  // namespace kuvo::python::probe
