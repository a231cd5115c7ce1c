/*
 * Splits one SQL statement into a flat list of tokens in a single left-to-right pass in the
 * constructor, skipping whitespace and both comment forms. Each plain word gets its keyword code
 * from a case-insensitive search of the keyword table. Tokens keep their byte offsets, so
 * TextBetween can cut the original text lying between two tokens. At hands back a shared end token
 * past the last one, so callers can look ahead without checking bounds.
 */
#include "dbf/sql/UDBFParser.h"

#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

struct TKeywordEntry {
    const char* word;
    int code;
};

constexpr TKeywordEntry kKeywords[] = {
    {"CREATE", kwCreate},   {"DROP", kwDrop},       {"TABLE", kwTable},     {"PACK", kwPack},
    {"MEMO", kwMemo},       {"DBF", kwDbf},         {"ZAP", kwZap},         {"REINDEX", kwReindex},
    {"ALTER", kwAlter},     {"ADD", kwAdd},         {"COLUMN", kwColumn},   {"NOT", kwNot},
    {"NULL", kwNull},       {"PRIMARY", kwPrimary}, {"UNIQUE", kwUnique},   {"DEFAULT", kwDefault},
    {"NEXTVALUE", kwNextValue}, {"STEP", kwStep},   {"INDEX", kwIndex},     {"ON", kwOn},
    {"FOREIGN", kwForeign}, {"DELETE", kwDelete},   {"CHECK", kwCheck},     {"IN", kwIn},
    {"COLLATE", kwCollate}, {"CASE", kwCase},       {"EXCEPT", kwExcept},
};

// Any byte from 0x80 up starts or continues a word, so multibyte letters stay inside one
// identifier instead of becoming symbols.
bool IsWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
// Digits, '$' and '#' may follow the first character but never start a word: "a1$" is one word,
// while "1a" lexes as the number "1" and then the word "a".
bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TDBFToken::IsWord(std::string_view word) const { return kind == TDBFTokenKind::tkIdent && SameText(text, word); }

// A linear scan of the table; the first entry whose text matches in any case gives the code.
int TDBFParser::KeywordCode(std::string_view word) {
    for (const TKeywordEntry& k : kKeywords)
        if (SameText(word, k.word)) return k.code;
    return kwNone;
}

// An index past the end yields FEnd, which keeps its default kind tkEnd, position 0 and empty
// text.
const TDBFToken& TDBFParser::At(std::size_t index) const { return index < FTokens.size() ? FTokens[index] : FEnd; }

std::string TDBFParser::TextBetween(std::size_t from, std::size_t to) const {
    // For "CREATE  TABLE", TextBetween(0, 1) takes begin = 0 + 6 and end = 8, giving the two
    // spaces.
    const std::size_t begin = At(from).pos + At(from).text.size();
    // A `to` past the last token means the rest of the statement.
    const std::size_t end = to < FTokens.size() ? FTokens[to].pos : FSql.size();
    // Empty when the tokens overlap or `to` comes before `from`.
    return begin < end ? FSql.substr(begin, end - begin) : std::string();
}

TDBFParser::TDBFParser(std::string_view sql, std::size_t maxTokens) : FSql(sql) {
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Reads past the end as 0, which matches no test, so lookahead such as at(i + 2) never leaves
    // the input.
    auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(sql[k]) : 0; };
    // Once maxTokens are taken the rest is not scanned, so errors further on, such as an
    // unterminated string, go unreported.
    while (i < n && FTokens.size() < maxTokens) {
        const unsigned char c = at(i);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // The newline itself is then skipped as whitespace; with no newline the comment runs to
        // the end of the input.
        if (c == '-' && at(i + 1) == '-') {
            while (i < n && sql[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) throw EDalveraError("Unterminated comment");
            i = end + 2;
            continue;
        }
        TDBFToken t;
        const std::size_t start = i;
        t.pos = start;
        if (c == '\'' || c == '"' || c == '`') {
            t.kind = c == '\'' ? TDBFTokenKind::tkString : TDBFTokenKind::tkQuotedIdent;
            ++i;
            bool closed = false;
            while (i < n) {
                if (static_cast<unsigned char>(sql[i]) == c) {
                    // A doubled quote stands for one: 'it''s' gives value it's while text keeps
                    // it''s with its quotes.
                    if (at(i + 1) == c) {
                        t.value += sql[i];
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.value += sql[i++];
            }
            if (!closed)
                throw EDalveraError(c == '\'' ? "Unterminated string" : "Unterminated quoted identifier");
            t.text.assign(sql.substr(start, i - start));
        } else if (IsWordStart(c)) {
            while (i < n && IsWordChar(at(i))) ++i;
            t.kind = TDBFTokenKind::tkIdent;
            t.text.assign(sql.substr(start, i - start));
            t.value = t.text;
            t.keyword = KeywordCode(t.text);
        } else if (IsDigit(c) || (c == '.' && IsDigit(at(i + 1)))) {
            while (IsDigit(at(i))) ++i;
            // The fraction is optional, so "1." is one number token; ".5" reaches here through the
            // '.' test above.
            if (at(i) == '.') {
                ++i;
                while (IsDigit(at(i))) ++i;
            }
            // An exponent is taken only when a digit follows the 'e' or its sign, so "1e" lexes as
            // "1" and then the word "e", while "2e+3" is one token.
            if ((at(i) == 'e' || at(i) == 'E') &&
                (IsDigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && IsDigit(at(i + 2))))) {
                // Skips the 'e' and then either the sign or the first digit.
                i += 2;
                while (IsDigit(at(i))) ++i;
            }
            t.kind = TDBFTokenKind::tkNumber;
            t.text.assign(sql.substr(start, i - start));
            t.value = t.text;
        } else {
            // Every other byte is a symbol of its own, so ">=" becomes two tokens.
            ++i;
            t.kind = TDBFTokenKind::tkSymbol;
            t.text.assign(1, static_cast<char>(c));
            t.value = t.text;
        }
        FTokens.push_back(std::move(t));
    }
}

}  // namespace dalvera
