// Exception classes shared by every subsystem.
//
// Failures travel as exceptions carrying an English message. A layer that adds context puts its
// own text in front of the message it caught (see Prefixed), so the innermost text stays last.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The largest size a table, memo or index file may reach: the programs these tables are made
// for open files only below 2^31 bytes (their file offsets are signed 32-bit numbers).
inline constexpr std::uint64_t kDBFFileSizeLimit = std::uint64_t{1} << 31;

// The size limit as the messages give it: "2147483648 bytes (2 GiB)".
std::string FileSizeLimitText(std::uint64_t limit);

// A write would make a file reach its size limit; nothing of the write was done. The message
// names the file and the limit; layers above recognise it by IsFileSizeLimitMessage also when
// only the text travels (SQLite passes error texts, not exceptions).
class EFileSizeLimit : public EInOutError {
public:
    EFileSizeLimit(const std::string& fileName, std::uint64_t limit);
};

// The text holds the message of an EFileSizeLimit; returns the line that holds it (or "").
std::string FileSizeLimitLine(std::string_view text);
inline bool IsFileSizeLimitMessage(std::string_view text) { return !FileSizeLimitLine(text).empty(); }

// Returns prefix + message of e; used by layers that add context to a caught failure.
inline std::string Prefixed(const std::string& prefix, const std::exception& e) {
    return prefix + e.what();
}

}  // namespace dalvera
