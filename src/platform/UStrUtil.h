// Small text helpers used across the program. Texts are UTF-8; case folding is ASCII-only, which
// is what names in session files, INI files and on the command line need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dalvera {

char AsciiLower(char c);
char AsciiUpper(char c);
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool ContainsText(std::string_view haystack, std::string_view needle);  // ignoring case
bool StartsText(std::string_view prefix, std::string_view s);           // ignoring case
bool EndsText(std::string_view suffix, std::string_view s);             // ignoring case

// Removes leading and trailing blanks and control characters (every byte <= ' ').
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Splits a text into lines at CR LF, LF or CR; a final line end does not add an empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Every occurrence of from (not empty) replaced by to, scanning on after each replacement.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Joins with the given separator.
std::string JoinText(const std::vector<std::string>& parts, std::string_view separator);

// Parses a whole decimal integer (optional sign, surrounding blanks allowed); false otherwise.
bool TryStrToInt(std::string_view s, long long& value);

// The candidate closest to word by edit distance (ignoring case), for "did you mean" hints; empty
// when none is close enough to be a likely misspelling (at most 2 edits, and fewer edits than
// half the word's length).
std::string NearestName(std::string_view word, const std::vector<std::string>& candidates);

struct TCaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

}  // namespace dalvera
