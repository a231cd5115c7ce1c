#include "dataaccess/UUniScript.h"

#include <algorithm>

#include "dataaccess/UUniQuery.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Counts the lines of a text up to a position that only moves forward, so that numbering every
// statement of a script costs one pass over it.
class TLineCounter {
public:
    explicit TLineCounter(const std::string& text) : FText(text) {}
    int LineAt(size_t offset) {
        for (; FAt < offset; ++FAt) {
            const char c = FText[FAt];
            // CR LF ends one line: its LF is counted with the CR.
            if (c == '\r' || (c == '\n' && (FAt == 0 || FText[FAt - 1] != '\r'))) ++FLine;
        }
        return FLine;
    }

private:
    const std::string& FText;
    size_t FAt = 0;
    int FLine = 1;
};

// The text of the script from offset to the end of its line or to stop, trimmed; a long line is
// cut (at a whole UTF-8 character) so that a message stays readable.
std::string LineFrom(const std::string& script, size_t offset, size_t stop) {
    constexpr size_t kShown = 100;
    const size_t end = std::min(script.find_first_of("\r\n", offset), stop);
    std::string line = TrimRight(std::string_view(script).substr(offset, end - offset));
    if (line.size() <= kShown) return line;
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

}  // namespace

std::vector<TScriptStatement> SplitScriptStatements(const std::string& script) {
    std::vector<TScriptStatement> statements;
    TLineCounter lines(script);
    std::string current;
    size_t start = std::string::npos;  // offset of the current statement's first character outside comments
    // Ends the current statement at offset stop (its ";" or the end of the script).
    auto flush = [&](size_t stop) {
        // A statement that is only blanks and comments runs nothing.
        if (start != std::string::npos)
            statements.push_back({Trim(current), lines.LineAt(start), LineFrom(script, start, stop)});
        current.clear();
        start = std::string::npos;
    };
    const size_t n = script.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = script[i];
        if (c == '\'' || c == '"' || c == '[') {
            if (start == std::string::npos) start = i;
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            for (; j < n; ++j) {
                if (script[j] != close) continue;
                if (close != ']' && j + 1 < n && script[j + 1] == close) {
                    ++j;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            current.append(script, i, (j < n ? j + 1 : n) - i);
            i = j < n ? j : n - 1;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            const size_t end = script.find('\n', i);
            const size_t stop = end == std::string::npos ? n : end;
            current.append(script, i, stop - i);
            i = stop - 1;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const size_t end = script.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            current.append(script, i, stop - i);
            i = stop - 1;
        } else if (c == ';') {
            flush(i);
        } else {
            if (start == std::string::npos && !IsBlank(c)) start = i;
            current += c;
        }
    }
    flush(n);
    return statements;
}

std::vector<std::string> SplitScript(const std::string& script) {
    std::vector<std::string> texts;
    for (TScriptStatement& statement : SplitScriptStatements(script)) texts.push_back(std::move(statement.Text));
    return texts;
}

EScriptError::EScriptError(const TScriptStatement& statement, const std::string& cause, int kept, int rolledBack)
    : EDalveraError("statement at line " + std::to_string(statement.Line) + " (" + statement.FirstLine + "): " + cause),
      FLine(statement.Line),
      FCause(cause),
      FKept(kept),
      FRolledBack(rolledBack) {}

std::string EScriptError::Outcome() const {
    auto statements = [](int n) { return std::to_string(n) + (n == 1 ? " statement" : " statements"); };
    std::string text = "The script stopped at that statement; ";
    if (FRolledBack >= 0)
        text += "the transaction it had begun is rolled back (" + statements(FRolledBack) + " undone); the " +
                statements(FKept) + " before that transaction " + (FKept == 1 ? "stays" : "stay") + " done.";
    else
        text += "the " + statements(FKept) + " before it " + (FKept == 1 ? "stays" : "stay") + " done.";
    return text;
}

int TUniScript::Execute() {
    int ran = 0;
    int begun = -1;  // statements that ran before the BEGIN of the transaction the script opened
    for (const TScriptStatement& statement : SplitScriptStatements(SQL)) {
        const std::string word = UpperCase(statement.Text);
        try {
            if (word == "BEGIN" || word == "BEGIN TRANSACTION" || word == "START TRANSACTION") {
                FConnection.StartTransaction();
                begun = ran;
            } else if (word == "COMMIT" || word == "END" || word == "COMMIT TRANSACTION" || word == "END TRANSACTION") {
                FConnection.Commit();
                begun = -1;
            } else if (word == "ROLLBACK" || word == "ROLLBACK TRANSACTION") {
                FConnection.Rollback();
                begun = -1;
            } else {
                TUniQuery query(FConnection);
                query.SetSQL(statement.Text);
                query.Execute();
            }
        } catch (const std::exception& e) {
            std::string cause = e.what();
            int kept = ran;
            int rolledBack = -1;
            if (begun >= 0 && FConnection.InTransaction()) {
                // The statements since BEGIN are undone rather than left waiting in a
                // transaction that nothing would finish.
                kept = begun;
                rolledBack = ran - begun - 1;
                try {
                    FConnection.Rollback();
                } catch (const std::exception& rollback) {
                    cause += "; the rollback of the open transaction failed: " + std::string(rollback.what());
                }
            }
            throw EScriptError(statement, cause, kept, rolledBack);
        }
        ++ran;
    }
    return ran;
}

}  // namespace dalvera
