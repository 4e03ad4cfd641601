#include "python/module.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/io.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/text.h"
#include "python/builder.h"
#include "python/functions.h"
#include "python/molecule.h"
#include "python/system.h"

namespace kuvo::python {
namespace {

// No per-module state (size 0 rather than -1): the interpreter then calls the init function again
// when the module is imported anew, and that call can refuse with ImportError.
PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "kuvo", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
bool initialised = false;

// INFO and above to descriptor 1, coloured unless NO_COLOR holds a non-empty text. A subscriber
// installed earlier stays.
void install_log_subscriber() {
    (void)log::set_global_subscriber(std::make_unique<log::StdoutSubscriber>(log::colour_from_environment()));
}

// With RULVA_NUM_THREADS set to any readable text the pool is left to size itself from it on first
// use; otherwise it gets 4 threads now. A pool made earlier stays.
void start_worker_pool() {
    const char* threads = std::getenv("RULVA_NUM_THREADS");
    if (threads != nullptr && is_valid_utf8(threads)) return;
    if (pool::init_global(4)) pool::wait_for_global_workers(4, std::chrono::seconds(1));
}

}  // namespace

void add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
        PyErr_Clear();
        all = Ref::check(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    }
    Ref text = Ref::check(PyUnicode_FromString(name));
    check_status(PyList_Append(all.get(), text.get()));
    check_status(PyObject_SetAttrString(module, name, value));
}

Ref new_function(PyObject* module, PyMethodDef definition) {
    PyMethodDef* kept = keep_for_process(definition);  // a function object points to its row
    Ref module_name = Ref::check(PyModule_GetNameObject(module));
    return Ref::check(PyCFunction_NewEx(kept, module, module_name.get()));
}

void add_function(PyObject* module, PyMethodDef definition) {
    add_to_module(module, definition.ml_name, new_function(module, definition).get());
}

void init_module(PyObject* module) {
    install_log_subscriber();
    start_worker_pool();
    // Every writer runs inside an entry, on the thread holding the interpreter lock.
    set_output_flush(&flush_streams);
    add_class<BuilderModel>(module);
    add_class<SystemValue>(module);
    add_class<Molecule>(module);
    Ref version = Ref::check(PyUnicode_FromString(KUVO_VERSION));
    add_to_module(module, "__version__", version.get());
    add_functions(module);
}

PyObject* create_module() noexcept {
    return guard([]() -> PyObject* {
        if (initialised) raise(Exc::ImportError, "kuvo may be initialized only once per interpreter process");
        Ref module = Ref::check(PyModule_Create(&module_definition));
        init_module(module.get());
        initialised = true;
        return module.release();
    });
}

}  // namespace kuvo::python
