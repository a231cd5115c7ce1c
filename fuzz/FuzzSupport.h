// Helpers shared by the fuzz targets: a reader that takes option values off the front of the
// input, and a scratch folder for the parsers that read files.
//
// Invariants:
// - TFuzzInput never reads past the input: a value asked for past the end is 0 (or empty), so
//   every input is a valid choice of options followed by a payload.
// - TScratchFolder is one folder per process, in memory (/dev/shm) where the system has it, or
//   under DALVERA_FUZZ_SCRATCH; it is removed when the process ends normally (a crash leaves it
//   for inspection). Every file a target writes goes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dalvera::fuzz {

// Reports a broken property of the code under test and aborts, which libFuzzer records as a
// finding with the input that caused it.
[[noreturn]] void Fail(const std::string& what);

class TFuzzInput {
public:
    TFuzzInput(const std::uint8_t* data, std::size_t size)
        : FData(reinterpret_cast<const char*>(data)), FSize(size) {}

    std::uint8_t Byte() { return FPos < FSize ? static_cast<std::uint8_t>(FData[FPos++]) : 0; }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value in [0, count); count > 0.
    std::size_t Pick(std::size_t count) { return Byte() % count; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // The next text up to a '\n' (not included), or the rest.
    std::string_view Line() {
        const std::string_view rest = Rest();
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        FPos += end == std::string_view::npos ? rest.size() : end + 1;
        return line;
    }
    // Everything not taken yet (and takes it).
    std::string_view TakeRest() {
        const std::string_view rest = Rest();
        FPos = FSize;
        return rest;
    }
    std::string_view Rest() const { return {FData + FPos, FSize - FPos}; }

private:
    const char* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// The process's scratch folder, created on first use; Path() ends with '/'.
class TScratchFolder {
public:
    static TScratchFolder& Instance();
    const std::string& Path() const { return FPath; }
    // Writes (replacing) a file in the folder; returns its full path.
    std::string Write(const std::string& name, std::string_view bytes) const;
    // Removes everything in the folder, so that one input's files never meet the next input.
    void Clear() const;

    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

private:
    TScratchFolder();
    std::string FPath;
};

}  // namespace dalvera::fuzz
