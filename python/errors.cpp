#include "python/errors.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace kuvo::python {
namespace {

PyObject* panic_class = nullptr;  // process lifetime, never released

// Messages can carry bytes from files that are not UTF-8; they must not turn the intended
// exception into a UnicodeDecodeError.
PyObject* message_object(std::string_view message) {
    return PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
}

std::string str_of(PyObject* object) {
    Ref text = Ref::steal(PyObject_Str(object));
    Py_ssize_t size = 0;
    const char* data = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    if (data == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// The panic's report, then the exception. Any failure here leaves the interpreter's own exception
// (MemoryError, say) set instead, which still ends the call.
void raise_panic(std::string_view message) {
    const std::string text = message.empty() ? std::string(kPanicWithoutMessage) : std::string(message);
    std::fprintf(stderr, "kuvo panicked: %s\n", text.c_str());
    std::fflush(stderr);
    PyObject* type = panic_exception_class();
    if (type == nullptr) return;
    PyObject* argument = message_object(text);
    if (argument == nullptr) return;
    PyErr_SetObject(type, argument);
    Py_DECREF(argument);
}

// A panic raised by a nested entry went through Python code (a callback, a converter text) and is
// back in native code: it is no ordinary error, so the call it interrupted stops as a panic too.
[[noreturn]] void resume_panic() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const std::string message = value != nullptr ? str_of(value) : std::string();
    std::fputs("kuvo: a panic came back through Python code; resuming it\n", stderr);
    std::fflush(stderr);
    PyErr_Restore(type, value, traceback);
    PyErr_PrintEx(0);
    throw Panic(message);
}

}  // namespace

void throw_python_error() {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } else if (panic_class != nullptr && PyErr_ExceptionMatches(panic_class)) {
        resume_panic();
    }
    throw PythonError{};
}

PyObject* exception_class(Exc exc) {
    switch (exc) {
        case Exc::OSError: return PyExc_OSError;
        case Exc::ValueError: return PyExc_ValueError;
        case Exc::RuntimeError: return PyExc_RuntimeError;
        case Exc::TypeError: return PyExc_TypeError;
        case Exc::ImportError: return PyExc_ImportError;
    }
    panic("unknown exception class");
}

void raise(Exc exc, std::string_view message) {
    Ref argument = Ref::check(message_object(message));
    PyErr_SetObject(exception_class(exc), argument.get());
    throw PythonError{};
}

bool poll_python_signals() { return PyErr_CheckSignals() != 0; }

void set_interrupt_exception() noexcept {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
}

void raise(const Error& error, const ErrorReport& report) {
    // Whatever the work said when it stopped for Ctrl-C, the caller sees the interrupt, not a
    // failure of the work.
    if (error.kind() == ErrorKind::Interrupted || interrupt_seen()) {
        set_interrupt_exception();
        throw PythonError{};
    }
    Exc exc = Exc::RuntimeError;
    switch (error.kind()) {
        case ErrorKind::Io: exc = report.io; break;
        case ErrorKind::Parse: exc = report.parse; break;
        case ErrorKind::Value: exc = report.value; break;
        case ErrorKind::State: exc = report.state; break;
        case ErrorKind::Interrupted: break;
    }
    raise(exc, std::string(report.prefix) + error.message());
}

void raise_from_current(Exc exc, std::string_view message) {
    PyObject* type = nullptr;
    PyObject* cause = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &cause, &traceback);
    PyErr_NormalizeException(&type, &cause, &traceback);
    if (cause != nullptr && traceback != nullptr) PyException_SetTraceback(cause, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    PyObject* argument = message_object(message);
    if (argument == nullptr) {
        Py_XDECREF(cause);
        throw PythonError{};
    }
    PyObject* error = PyObject_CallFunctionObjArgs(exception_class(exc), argument, nullptr);
    Py_DECREF(argument);
    if (error == nullptr) {
        Py_XDECREF(cause);
        throw PythonError{};
    }
    if (cause != nullptr) PyException_SetCause(error, cause);  // steals cause
    PyErr_SetObject(exception_class(exc), error);
    Py_DECREF(error);
    throw PythonError{};
}

void set_python_exception_from_current() noexcept {
    try {
        throw;
    } catch (const PythonError&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } catch (const Panic& p) {
        raise_panic(p.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        // Only a bug lets a C++ exception other than these reach a boundary.
        raise_panic(e.what());
    } catch (...) {
        raise_panic({});
    }
}

PyObject* panic_exception_class() {
    if (panic_class == nullptr) {
        panic_class = PyErr_NewExceptionWithDoc(
            "kuvo.PanicException",
            "Raised when kuvo finds one of its own internal rules broken: a bug in kuvo, not in the "
            "calling code. It derives from BaseException, so `except Exception` does not catch it.",
            PyExc_BaseException, nullptr);
    }
    return panic_class;
}

}  // namespace kuvo::python
