// The function table of key expressions: the xBase functions, computed over TDBFValue.
//
// Values follow the handler's conventions: texts are UTF-8, dates are day numbers since
// 1899-12-30 (vkFloat) or "yyyy-mm-dd" texts, Booleans are vkInteger 0 or 1. Character
// functions count UTF-8 characters, not bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/core/UDBFValue.h"

namespace dalvera {

// The type an expression node (or a function) yields; the root's is the key type of a tag.
enum class TDBFResultType : std::uint8_t { rtNone, rtString, rtInteger, rtFloat, rtBoolean, rtDate };

enum class TDBFArgKind : std::uint8_t { akString, akOrdinal, akNumeric, akBoolean, akDate, akAny };

// caFirst: null when the first argument is null; caAll: null when any is; caNone: the
// function sees null arguments itself.
enum class TDBFNullRule : std::uint8_t { caFirst, caAll, caNone };

// Results longer than this many characters (REPLICATE, SPACE, PADx, STR, STRTRAN) are refused
// instead of allocated.
inline constexpr std::int64_t kDBFMaxFunctionResult = 65535;

struct TDBFFunctionInfo {
    std::string Name;                // upper case
    int Code = 0;
    std::vector<TDBFArgKind> Args;   // every argument the function takes
    int MinArgs = 0;                 // the trailing Args.size() - MinArgs ones are optional
    TDBFNullRule NullRule = TDBFNullRule::caAll;
    TDBFResultType ResultType = TDBFResultType::rtNone;

    int MaxArgs() const { return static_cast<int>(Args.size()); }
};

class TDBFFunctions {
public:
    TDBFFunctions() = default;

    // The table with every built-in function.
    static const TDBFFunctions& Default();

    void Add(TDBFFunctionInfo info);
    // Case-insensitive; nullptr when there is no such function.
    const TDBFFunctionInfo* Find(std::string_view name) const;
    // Checks the argument count and kinds, applies the null rule and computes the result.
    // Throws EDBFDataError with "Invalid type of argument #n for function NAME" and similar.
    TDBFValue Execute(const TDBFFunctionInfo& info, const std::vector<TDBFValue>& args) const;

    const std::vector<TDBFFunctionInfo>& Items() const { return FItems; }

private:
    std::vector<TDBFFunctionInfo> FItems;
};

// UTF-8 helpers shared with the expression engine: the case mapping of UPPER() and LOWER(),
// which also changes the letters of Latin-1, Latin Extended-A, Greek and Cyrillic ("é" to "É",
// "ı" to "I"). Names that go into files (tags, fields, tables) use the ASCII-only UpperCase of
// platform/UStrUtil.h instead, so that they never depend on the text's script or the locale.
std::string DBFUpperCase(std::string_view s);
std::string DBFLowerCase(std::string_view s);

}  // namespace dalvera
