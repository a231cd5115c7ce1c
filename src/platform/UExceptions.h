// Exception classes shared by every subsystem.
//
// Failures travel as exceptions carrying an English message. A layer that adds context puts its
// own text in front of the message it caught (see Prefixed), so the innermost text stays last.
#pragma once

#include <stdexcept>
#include <string>

namespace dalvera {

// Base of every exception the program raises on purpose.
class EDalveraError : public std::runtime_error {
public:
    explicit EDalveraError(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A file could not be opened, read or written.
class EInOutError : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

// A file is locked by another program (an advisory lock conflict of our own file locks). The
// session executor adds a hint to close the file in the other program.
class EFileLocked : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// A text could not be converted to the value it should hold.
class EConvertError : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

// Returns prefix + message of e; used by layers that add context to a caught failure.
inline std::string Prefixed(const std::string& prefix, const std::exception& e) {
    return prefix + e.what();
}

}  // namespace dalvera
