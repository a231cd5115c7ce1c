// Recognises the layout of a date or time text from an ordered table of 88 candidate formats.
//
// Each candidate is a format name and a Perl-compatible pattern; the first pattern that matches
// the prepared text names the format. The patterns are compiled (with JIT) once per process, the
// first time a detector is created, and shared by every detector. A detector keeps only a match
// block of its own, so it is cheap to create but must not be used by two threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dalvera {

inline constexpr const char* kCannotDetect = "Cannot Detect";         // a value matches no format
inline constexpr const char* kCannotDetectColumn = "CANNOT DETECT";   // a column without values
inline constexpr const char* kDefaultDateFormat = "yyyy-mm-dd hh24:mi:ss";

// Sample rows read before a run: each row a list of values.
using TSampleRows = std::vector<std::vector<std::string>>;
// Maps a format name to the name shown to the user.
using TDisplayNameFunc = std::function<std::string(const std::string&)>;

// Dequoting with quote q: a text that does not start with q stays as it is; otherwise it becomes
// the text after that q up to the next q that is not doubled (a doubled q counts as one) and the
// rest is dropped; without such a closing q the text stays, except that a text ending with q
// becomes the rest after the opening q with doubled q counted as one.
std::string DequoteText(std::string_view text, char q);

class TDateFormatDetector {
public:
    TDateFormatDetector();
    ~TDateFormatDetector();
    TDateFormatDetector(const TDateFormatDetector&) = delete;
    TDateFormatDetector& operator=(const TDateFormatDetector&) = delete;

    // The format of one value, or "Cannot Detect". The text is trimmed of characters up to 32,
    // upper-cased (ASCII) and dequoted with the double and then the single quote before matching.
    std::string DetectValueFormat(std::string_view text) const;

    // The format of the last non-empty value of the column, or "CANNOT DETECT" when there is none
    // (no rows, or the first row has no such column). detect, when given, replaces the single-value
    // detection (a date format parser passes its own, which also resets its caches).
    std::string DetectColumnFormat(const TSampleRows& rows, std::size_t column,
                                   const std::function<std::string(const std::string&)>& detect = {}) const;
    // The display name of the column's format: values that are empty or "N/A" (any case) are
    // skipped, the last other value decides; no such value, or one that cannot be detected, gives
    // the display name of "yyyy-mm-dd hh24:mi:ss".
    std::string DetectColumnFormatOrDefault(const TSampleRows& rows, std::size_t column,
                                            const TDisplayNameFunc& displayName = {}) const;

    // Whether the pattern of format number index (in FormatNames order) matches text as it is:
    // the caller prepares it as DetectValueFormat does. False for an index beyond the table.
    // Allocates nothing, so a caller can test every value of a column against a few formats.
    bool MatchesFormat(std::size_t index, std::string_view prepared) const;

    // Format names of the candidate table, in matching order.
    static const std::vector<std::string>& FormatNames();
    // The expanded pattern of a format name; empty when the name is not in the table.
    static std::string PatternOfFormat(std::string_view formatName);

private:
    struct TMatchData;
    std::unique_ptr<TMatchData> FMatch;
};

// The choices for a date-format setting: "Auto Detect", then the display name of every candidate
// format in table order.
std::vector<std::string> FormatChoices(const TDisplayNameFunc& displayName = {});

}  // namespace dalvera
