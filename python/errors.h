// How failures leave the boundary: kuvo's error values become built-in Python exceptions through
// one table, and every entry runs under guard(), which keeps any C++ exception from crossing the C
// API: PythonError passes the set exception on, std::bad_alloc becomes MemoryError, and a panic
// (or any other C++ exception, which only a bug can throw) becomes the panic exception class.
#pragma once

#include <Python.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/interrupt.h"
#include "platform/result.h"
#include "python/ref.h"

namespace kuvo::python {

// The built-in classes the entries report with (IOError is the interpreter's OSError).
enum class Exc { OSError, ValueError, RuntimeError, TypeError, ImportError };

PyObject* exception_class(Exc exc);

// Raises `exc` with one argument, the message.
[[noreturn]] void raise(Exc exc, std::string_view message);

// How an entry reports an error value: the class for each error kind, and a fixed text put before
// the error's outermost message ("Failed to read file: "). The defaults are the boundary's scheme:
// files IOError, parse and state failures RuntimeError, bad values ValueError; an entry overrides
// the kinds it reports otherwise, e.g. {.prefix = "Invalid query: ", .parse = Exc::ValueError}.
struct ErrorReport {
    std::string_view prefix;
    Exc io = Exc::OSError;
    Exc parse = Exc::RuntimeError;
    Exc value = Exc::ValueError;
    Exc state = Exc::RuntimeError;
};

[[noreturn]] void raise(const Error& error, const ErrorReport& report = {});

// The value of `result`, or its error raised as `report` says.
template <class T>
requires(!std::is_void_v<T>) T value_or_raise(Result<T>&& result, const ErrorReport& report = {}) {
    if (!result) raise(result.error(), report);
    return std::move(result).value();
}
inline void value_or_raise(const Result<void>& result, const ErrorReport& report = {}) {
    if (!result) raise(result.error(), report);
}
// A temporary Result<void> would otherwise pick the template above, which cannot return void's value.
inline void value_or_raise(Result<void>&& result, const ErrorReport& report = {}) {
    if (!result) raise(result.error(), report);
}

// Replaces the set exception by `exc` with `message`, keeping the replaced one as its cause, and
// throws PythonError.
[[noreturn]] void raise_from_current(Exc exc, std::string_view message);

// Called inside a catch block: turns the exception being handled into the Python exception of the
// call. A panic's report goes to the standard error stream first.
void set_python_exception_from_current() noexcept;

// Asks the interpreter for pending signals and runs their handlers; true when one raised (the
// default SIGINT handler raises KeyboardInterrupt), with that exception set. Needs the
// interpreter lock, which the thread running an entry holds for the whole call.
bool poll_python_signals();

// The exception of an interrupted call: the one the signal handler raised, or KeyboardInterrupt.
void set_interrupt_exception() noexcept;

// Runs an entry's body; the body returns a new reference or throws. Returns null with a Python
// exception set on any failure. A throw while the exception is being made ends the process.
// Long work inside the body sees Ctrl-C through the interrupt scope; a call during which the
// handler raised ends with that exception even where the work happened to finish.
template <class Body>
PyObject* guard(Body&& body) noexcept {
    const InterruptScope scope(&poll_python_signals);
    try {
        PyObject* result = std::forward<Body>(body)();
        if (!interrupt_seen()) return result;
        Py_XDECREF(result);
        set_interrupt_exception();
        return nullptr;
    } catch (...) {
        set_python_exception_from_current();
        return nullptr;
    }
}

// The panic exception class (a direct subclass of BaseException, not of Exception), created on
// first use and kept for the life of the process. Python code meets it only as a raised instance.
PyObject* panic_exception_class();
inline constexpr const char* kPanicWithoutMessage = "kuvo panicked without a message";

}  // namespace kuvo::python
