// TSqlCursor: reads the plain SQL forms of the statements the table-file handler runs without
// SQLite (UDBFDirectInsert, UDBFDirectUpdate): words, names and parameter placeholders.
#pragma once

#include <cctype>
#include <string>

#include "platform/UStrUtil.h"

namespace dalvera {

// Reads words, names and parameter placeholders from a statement's text, skipping blanks.
class TSqlCursor {
public:
    // REQUIRES: s outlives the cursor (it is read in place)
    explicit TSqlCursor(const std::string& s) : FText(s) {}
    void Blanks() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    }
    bool Word(const char* word) {
        Blanks();
        const size_t n = std::char_traits<char>::length(word);
        if (FText.size() - FPos < n || !SameText(FText.substr(FPos, n), word)) return false;
        if (FPos + n < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos + n])) || FText[FPos + n] == '_'))
            return false;
        FPos += n;
        return true;
    }
    bool Symbol(char c) {
        Blanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    // A name: bare, in brackets or in double quotes.
    bool Name(std::string& name) {
        Blanks();
        if (FPos >= FText.size()) return false;
        const char open = FText[FPos];
        if (open == '[' || open == '"') {
            const char close = open == '[' ? ']' : '"';
            const size_t end = FText.find(close, FPos + 1);
            if (end == std::string::npos) return false;
            name = FText.substr(FPos + 1, end - FPos - 1);
            FPos = end + 1;
            return !name.empty() && name.find(close) == std::string::npos;
        }
        const size_t start = FPos;
        while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) ++FPos;
        name = FText.substr(start, FPos - start);
        return !name.empty();
    }
    bool Placeholder(std::string& name) {
        Blanks();
        if (FPos >= FText.size() || FText[FPos] != ':') return false;
        ++FPos;
        const size_t start = FPos;
        while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) ++FPos;
        name = FText.substr(start, FPos - start);
        return !name.empty();
    }
    bool AtEnd() {
        Blanks();
        while (FPos < FText.size() && FText[FPos] == ';') {
            ++FPos;
            Blanks();
        }
        return FPos == FText.size();
    }

private:
    const std::string& FText;
    size_t FPos = 0;
};

}  // namespace dalvera
