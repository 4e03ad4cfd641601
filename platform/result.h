// Error values with a cause chain, the result type of every fallible kuvo function, and panics.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace kuvo {

// Thrown for internal invariant violations only. The Python boundary turns it into the
// dedicated BaseException subclass; nothing else catches it.
class Panic : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void panic(const std::string& message);

// What went wrong, decided where the error is made, so that a boundary (the Python module, the
// commands) can choose how to report it from one table instead of guessing per call.
enum class ErrorKind {
    Io,           // a file or stream could not be opened, read or written
    Parse,        // a text (file contents, recipe, query) does not follow its format
    Value,        // an argument or record value is out of range, inconsistent or unsupported
    State,        // the operation does not fit the current state of an object or the process
    Interrupted,  // the user interrupted the work (Ctrl-C) before it was done
};

// Short lower-case name of a kind, for logs and test messages.
const char* to_string(ErrorKind kind);

// An error message, optionally wrapping the error that caused it. Only the outermost message is
// shown to users; the chain is kept so that tests and logs can see what lies behind it.
class Error {
public:
    Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    // Wraps `cause`; the outer layer names what failed and decides the kind it reports.
    Error(ErrorKind kind, std::string message, Error cause)
        : kind_(kind), message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // The wrapped error, or nullptr when this error is the root.
    const Error* cause() const { return cause_.get(); }

private:
    ErrorKind kind_;
    std::string message_;
    std::shared_ptr<const Error> cause_;  // immutable, so copies may share it
};

// Either a value or an Error. Converts to true when it holds a value.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the value of an error, or the error of a value, is a caller's bug: it panics rather
    // than letting std::get throw an exception no boundary expects.
    T& value() & { return std::get<0>(checked_value()); }
    const T& value() const& { return std::get<0>(checked_value()); }
    T&& value() && { return std::get<0>(std::move(checked_value())); }
    const Error& error() const {
        if (ok()) panic("Result::error() called on a value");
        return std::get<1>(v_);
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error>& checked_value() {
        if (!ok()) panic("Result::value() called on an error: " + std::get<1>(v_).message());
        return v_;
    }
    const std::variant<T, Error>& checked_value() const {
        if (!ok()) panic("Result::value() called on an error: " + std::get<1>(v_).message());
        return v_;
    }

    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::make_shared<Error>(std::move(error))) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        if (ok()) panic("Result::error() called on a success");
        return *error_;
    }

private:
    std::shared_ptr<Error> error_;
};

}  // namespace kuvo
