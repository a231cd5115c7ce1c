// TDBFParser: the lexer of the DBF SQL dialect. It splits a statement into tokens and knows the
// dialect's keywords, which the DDL recogniser works with.
//
// Lexical rules: "'" quotes a string ('' stands for one quote); '"' and '`' quote an identifier
// (doubled to stand for themselves); "[" and "]" are symbols, so a bracketed name is three tokens;
// -- starts a comment to the end of the line and /* ... */ a block comment; every other character
// that is not part of a word or a number is a symbol of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dalvera {

enum class TDBFTokenKind { tkEnd, tkIdent, tkQuotedIdent, tkString, tkNumber, tkSymbol };

// Keyword codes of the dialect; 0 for a word that is no keyword.
enum TDBFKeyword : int {
    kwNone = 0,
    kwCreate = 1000,
    kwDrop = 1001,
    kwTable = 1002,
    kwPack = 1003,
    kwMemo = 1004,
    kwDbf = 1005,
    kwZap = 1006,
    kwReindex = 1007,
    kwAlter = 1008,
    kwAdd = 1009,
    kwColumn = 1010,
    kwNot = 1011,
    kwNull = 1012,
    kwPrimary = 1013,
    kwUnique = 1014,
    kwDefault = 1016,
    kwNextValue = 1018,
    kwStep = 1019,
    kwIndex = 1020,
    kwOn = 1021,
    kwForeign = 1022,
    kwDelete = 1023,
    kwCheck = 1024,
    kwIn = 1025,
    kwCollate = 1026,
    kwCase = 1027,
    kwExcept = 1028,
};

struct TDBFToken {
    TDBFTokenKind kind = TDBFTokenKind::tkEnd;
    std::string text;   // as written, quotes included
    std::string value;  // unquoted value of a string or quoted identifier; else the text
    int keyword = kwNone;  // for a plain word that is a keyword of the dialect
    std::size_t pos = 0;   // offset of the token in the statement

    bool IsSymbol(char c) const { return kind == TDBFTokenKind::tkSymbol && text.size() == 1 && text[0] == c; }
    bool Is(int code) const { return kind == TDBFTokenKind::tkIdent && keyword == code; }
    // A plain word equal to word ignoring case (for words the dialect does not reserve).
    bool IsWord(std::string_view word) const;
    // A plain or quoted identifier.
    bool IsName() const { return kind == TDBFTokenKind::tkIdent || kind == TDBFTokenKind::tkQuotedIdent; }
};

class TDBFParser {
public:
    // Splits sql into tokens, at most maxTokens of them (the recogniser looks at the first word
    // before it reads a whole statement).
    explicit TDBFParser(std::string_view sql, std::size_t maxTokens = static_cast<std::size_t>(-1));

    const std::vector<TDBFToken>& Tokens() const { return FTokens; }
    // The token at index, or an end token past the last one.
    const TDBFToken& At(std::size_t index) const;
    std::size_t Count() const { return FTokens.size(); }
    // The statement text between the end of token `from` and the start of token `to`.
    std::string TextBetween(std::size_t from, std::size_t to) const;

    // The keyword code of a word (any case); kwNone when it is none.
    static int KeywordCode(std::string_view word);

private:
    std::string FSql;
    std::vector<TDBFToken> FTokens;
    TDBFToken FEnd;
};

}  // namespace dalvera
