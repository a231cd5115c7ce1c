/*
 * Prepares and runs the SQL of a query editor. TDefinedValuesParser reads the name=value entries
 * of DEFINE lines, fills "&&name" macros from them and asks for the rest. TSqlRunner removes the
 * DEFINE lines and runs the text on a worker thread, either as a query or as a script of
 * statements with its own handling of BEGIN, COMMIT and ROLLBACK. For a query, TResultSet fetches
 * the rows into one text buffer. The caller and the worker share only FStop, FRunning and
 * FOutcome; TakeOutcome joins the thread before it moves the outcome out.
 */
#include "ui/USqlRunner.h"

#include <sqlite3.h>

#include <chrono>

#include "dataaccess/UFieldTypes.h"
#include "dataaccess/UUniScript.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// Every control character and the space count as blank; bytes of 0x80 and above do not, because of
// the unsigned cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsMacroChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' || c == '|';
}

// Calls each(offset, length) for every line of text, its line break not included.
template <class F>
void ForEachLine(const std::string& text, F each) {
    size_t start = 0;
    // The "<=" lets a text that ends with a line break report one last empty line: for "a\n" the
    // calls are (0,1) and then (2,0).
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        each(start, end - start);
        if (end == text.size()) break;
        // A "\r\n" pair is one break and a lone "\r" or "\n" is another, so each kind of line
        // ending gives the same line count.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

// Replaces each macro of text by what value(name) gives; a macro without a value stays.
template <class F>
std::string ReplaceMacros(const std::string& text, F value) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A macro needs at least one name character after "&&": "&& x" and a trailing "&&" are
        // copied as they are.
        if (text.compare(i, 2, "&&") == 0 && i + 2 < text.size() && IsMacroChar(text[i + 2])) {
            size_t end = i + 2;
            while (end < text.size() && IsMacroChar(text[end])) ++end;
            const std::optional<std::string> replacement = value(text.substr(i + 2, end - i - 2));
            if (replacement) {
                out += *replacement;
                i = end;
                continue;
            }
            // An unknown macro is copied whole and the scan goes on after its name, so its
            // characters are never read again as the start of another macro.
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        out += text[i++];
    }
    return out;
}

bool IsTransactionWord(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

}  // namespace

// ---- TDefinedValuesParser ----

bool TDefinedValuesParser::IsDefineLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // The word is compared without regard to case after the leading blanks. "DEFINEX a=1" is
    // rejected by the next line because a blank or the end of the line must follow.
    if (line.size() - i < 6 || !SameText(line.substr(i, 6), "DEFINE")) return false;
    return line.size() - i == 6 || IsBlank(line[i + 6]);
}

std::vector<std::string> TDefinedValuesParser::SplitWords(const std::string& line) {
    std::string text = line;
    for (;;) {
        // The loop repeats until nothing changes, because one pass of each replacement can leave
        // another blank next to "=". For example, "a  =  b" becomes "a=b" only after two passes.
        std::string next = ReplaceAll(ReplaceAll(text, " =", "="), "= ", "=");
        if (next == text) break;
        text = std::move(next);
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            // A quote toggles the quoted state and is never copied, so `"who=Ann Lee"` gives the
            // single word `who=Ann Lee`.
            quoted = !quoted;
            inWord = true;  // "" is an empty word
        } else if (IsBlank(c) && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

TDefinedValuesParser::TDefinedValuesParser(const std::string& text) {
    ForEachLine(text, [&](size_t start, size_t length) {
        const std::string line = text.substr(start, length);
        if (!IsDefineLine(line)) return;
        for (const std::string& word : SplitWords(line)) {
            const size_t eq = word.find('=');
            // Words without "=" (the DEFINE keyword among them) and words that start with "=" have
            // no name, so they make no entry.
            if (eq == std::string::npos || eq == 0) continue;
            const std::string name = word.substr(0, eq);
            // Value is checked first so that a later DEFINE of the same name, in any case, cannot
            // replace the first one.
            if (!Value(name)) FEntries.emplace_back(name, word.substr(eq + 1));
        }
    });
}

std::optional<std::string> TDefinedValuesParser::Value(const std::string& name) const {
    for (const auto& [n, v] : FEntries)
        if (SameText(n, name)) return v;
    return std::nullopt;
}

std::string TDefinedValuesParser::WithoutDefineLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    ForEachLine(text, [&](size_t start, size_t length) {
        // Only DEFINE lines cut the copy. The text before such a line is copied, and its content
        // is skipped but its line break stays. For example, "DEFINE a=1\nselect 1" becomes
        // "\nselect 1".
        if (!IsDefineLine(std::string_view(text).substr(start, length))) return;
        out.append(text, copied, start - copied);
        copied = start + length;
    });
    out.append(text, copied, std::string::npos);
    return out;
}

std::optional<std::string> TDefinedValuesParser::Substitute(const std::string& text, const TAsk& ask) const {
    // The first pass fills every macro that has an entry. The text it leaves is scanned again, so
    // a value that itself holds "&&x" is treated as a macro in the later passes.
    std::string result = ReplaceMacros(text, [&](const std::string& name) { return Value(name); });
    // The macros left, each asked for once.
    std::vector<std::pair<std::string, std::string>> answers;
    bool cancelled = false;
    // This pass only collects answers and always returns nothing, so its result is thrown away. It
    // asks in the order of first appearance and skips names already answered. After a cancel it
    // stops asking.
    ReplaceMacros(result, [&](const std::string& name) -> std::optional<std::string> {
        if (cancelled) return std::nullopt;
        for (const auto& [n, v] : answers)
            if (SameText(n, name)) return std::nullopt;
        std::optional<std::string> answer = ask(name);
        if (!answer) {
            cancelled = true;
            return std::nullopt;
        }
        answers.emplace_back(name, *answer);
        return std::nullopt;
    });
    if (cancelled) return std::nullopt;
    // The last pass puts each answer in every place where its name occurs, with the name compared
    // without regard to case.
    return ReplaceMacros(result, [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [n, v] : answers)
            if (SameText(n, name)) return v;
        return std::nullopt;
    });
}

// ---- TResultSet ----

TResultSet::TResultSet(std::unique_ptr<TUniQuery> query) : FQuery(std::move(query)) {
    const int count = FQuery->FieldCount();
    FColumns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FColumns.push_back(FQuery->FieldName(i));
        // Whether a column is numeric is fixed once, from the field types the open query reports.
        FNumeric.push_back(IsNumericType(FQuery->FieldType(i)));
    }
}

std::string_view TResultSet::Text(std::size_t row, int column) const {
    // Cells are stored row by row. With 3 columns, row 2 column 1 is cell 7, and its text runs
    // from FEnds[6] to FEnds[7].
    const size_t cell = row * FColumns.size() + static_cast<size_t>(column);
    const size_t start = cell == 0 ? 0 : static_cast<size_t>(FEnds[cell - 1]);
    return std::string_view(FText).substr(start, static_cast<size_t>(FEnds[cell]) - start);
}

bool TResultSet::IsNull(std::size_t row, int column) const {
    return FNulls[row * FColumns.size() + static_cast<size_t>(column)];
}

std::size_t TResultSet::Fetch(std::size_t count, const std::atomic<bool>* stop) {
    size_t fetched = 0;
    const int columns = ColumnCount();
    while (fetched < count && !FQuery->Eof()) {
        // The stop flag is read before each row, never inside one, so every fetched row is
        // complete.
        if (stop != nullptr && *stop) break;
        for (int c = 0; c < columns; ++c) {
            const TDAValue value = FQuery->Value(c);
            FNulls.push_back(value.IsNull());
            // A null adds no text, so its end is the same as the previous end and Text gives an
            // empty view. FNulls tells it apart from an empty string.
            if (!value.IsNull()) FText += value.AsText();
            FEnds.push_back(FText.size());
        }
        ++FRows;
        ++fetched;
        FQuery->Next();
    }
    return fetched;
}

// ---- TSqlRunner ----

TSqlRunner::~TSqlRunner() {
    // The run is asked to stop and then joined, so the worker never outlives the runner or the
    // connection it borrows.
    Stop();
    Wait();
}

std::string TSqlRunner::TextToRun(const std::string& text, const std::string& selection) {
    return selection.empty() ? text : selection;
}

std::optional<std::string> TSqlRunner::Prepare(const std::string& editorText, const std::string& selection,
                                               const TDefinedValuesParser::TAsk& ask) {
    const TDefinedValuesParser parser(editorText);
    // The entries come from the whole editor text, but only the text to run loses its DEFINE lines
    // and gets its macros filled.
    return parser.Substitute(TDefinedValuesParser::WithoutDefineLines(TextToRun(editorText, selection)), ask);
}

bool TSqlRunner::IsQueryText(const std::string& sql) {
    const std::string start = LowerCase(Trim(sql).substr(0, 6));
    return start == "select" || start == "pragma";
}

void TSqlRunner::Start(const std::string& sql, TProgress progress, TFinished finished) {
    if (FRunning) throw EDalveraError("A statement is still running");
    // A finished run's thread must still be joined before FThread is assigned again. Assigning to
    // a joinable std::thread terminates the program.
    Wait();
    FStop = false;
    FOutcome = TRunOutcome();
    // FRunning is set before the thread starts, so Running() is already true when Start returns.
    FRunning = true;
    // The lambda holds a copy of sql, so the caller's string may go away while the run goes on.
    FThread = std::thread([this, sql, progress = std::move(progress), finished = std::move(finished)] {
        Run(sql, progress);
        // FRunning is cleared before finished is called, so the callback can start another run. It
        // still runs on the old worker thread, which the next Start joins.
        FRunning = false;
        if (finished) finished();
    });
}

void TSqlRunner::Wait() {
    if (FThread.joinable()) FThread.join();
}

TRunOutcome TSqlRunner::TakeOutcome() {
    Wait();
    // The outcome is moved, so a second call without a new run gives a moved-from Result.
    return std::move(FOutcome);
}

void TSqlRunner::Run(const std::string& sql, const TProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    // The kind is decided before anything can fail, so a failed run still reports whether it was a
    // query or a script.
    FOutcome.Kind = IsQueryText(sql) ? TRunKind::Query : TRunKind::Script;
    try {
        if (!FConnection.Connected()) FConnection.Open();
        if (FOutcome.Kind == TRunKind::Query)
            RunQuery(sql);
        else
            RunScript(sql, progress);
    } catch (const std::exception& e) {
        FOutcome.Failed = true;
        FOutcome.Error = e.what();
        // A failed query hands over no rows, so the close below also applies to it.
        FOutcome.Result.reset();
    }
    if (!FOutcome.Result && !FConnection.InTransaction()) {
        try {
            FConnection.Close();
        } catch (const std::exception&) {
            // Closing only lets go of the table files; the next run opens the connection again.
        }
    }
    // The time covers opening, running, fetching the first block and the close above.
    FOutcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void TSqlRunner::RunQuery(const std::string& sql) {
    auto query = std::make_unique<TUniQuery>(FConnection);
    query->SetSQL(sql);
    query->Open();
    auto result = std::make_unique<TResultSet>(std::move(query));
    // Only the first kFetchBlock rows are read on the worker. The caller reads the rest through
    // the returned TResultSet, which keeps the query and so keeps the connection open.
    result->Fetch(kFetchBlock, &FStop);
    FOutcome.Stopped = FStop;
    FOutcome.Result = std::move(result);
}

void TSqlRunner::RunScript(const std::string& sql, const TProgress& progress) {
    const std::vector<TScriptStatement> statements = SplitScriptStatements(sql);
    sqlite3* db = FConnection.Session().Db();
    // This is the index of the BEGIN statement, or -1 when this script has no open transaction of
    // its own.
    int begun = -1;  // statements that ran before the BEGIN of the transaction this script opened
    for (size_t i = 0; i < statements.size(); ++i) {
        if (FStop) {
            FOutcome.Stopped = true;
            break;
        }
        const TScriptStatement& statement = statements[i];
        // A transaction word is recognised only when the whole upper-cased statement equals it.
        // "BEGIN IMMEDIATE", for example, runs as an ordinary statement.
        const std::string word = UpperCase(statement.Text);
        try {
            if (IsTransactionWord(word, {"BEGIN", "BEGIN TRANSACTION", "START TRANSACTION"})) {
                FConnection.StartTransaction();
                begun = static_cast<int>(i);
            } else if (IsTransactionWord(word, {"COMMIT", "END", "COMMIT TRANSACTION", "END TRANSACTION"})) {
                FConnection.Commit();
                begun = -1;
            } else if (IsTransactionWord(word, {"ROLLBACK", "ROLLBACK TRANSACTION"})) {
                FConnection.Rollback();
                begun = -1;
            } else {
                // SQLite keeps the count of the last changing statement across a SELECT; the
                // difference of the total counts is what this statement changed (the statements
                // the provider runs itself change no rows).
                const long long before = sqlite3_total_changes64(db);
                TUniQuery query(FConnection);
                query.SetSQL(statement.Text);
                query.Execute();
                const long long affected = sqlite3_total_changes64(db) - before;
                if (affected > 0) {
                    const long long previous = FOutcome.Affected;
                    FOutcome.Affected += affected;
                    // A report is made only when the total crosses a multiple of kProgressStep and
                    // more statements follow. For example, from 900 plus 250 gives 1150, and
                    // 1150/1000 = 1 is greater than 900/1000 = 0, so it is reported.
                    if (FOutcome.Affected / kProgressStep > previous / kProgressStep && i + 1 < statements.size() &&
                        progress)
                        progress("Executing... " + std::to_string(FOutcome.Affected) + " Affected");
                }
            }
        } catch (const std::exception& e) {
            std::string cause = e.what();
            // kept is the number of statements that ran before the failing one, and rolledBack is
            // -1 when nothing was undone.
            int kept = static_cast<int>(i);
            int rolledBack = -1;
            if (begun >= 0 && FConnection.InTransaction()) {
                // What the script began is undone rather than left open in the tab's connection.
                kept = begun;
                // For example, with BEGIN at index 2 and a failure at index 5, two statements
                // before BEGIN are kept, and two statements (indexes 3 and 4) are rolled back.
                rolledBack = static_cast<int>(i) - begun - 1;
                try {
                    FConnection.Rollback();
                } catch (const std::exception& rollback) {
                    cause += "; the rollback of the open transaction failed: " + std::string(rollback.what());
                }
            }
            // The error carries the failing statement and the counts, and leaves RunScript for
            // Run's handler.
            throw EScriptError(statement, cause, kept, rolledBack);
        }
    }
}

}  // namespace dalvera
