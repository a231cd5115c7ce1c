// Running the text of a query editor against a connection, without any window code: the DEFINE
// substitutions, the choice between a query (rows to show) and a script (statements to run), and
// the run itself on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "dataaccess/UUniConnection.h"
#include "dataaccess/UUniQuery.h"

namespace dalvera {

// The DEFINE lines of an editor text and the "&&name" macros they feed.
//
// A DEFINE line is a line whose first word is DEFINE (any case): `DEFINE tab=orders "who=Ann Lee"`.
// On such a line " =" and "= " become "=" (until none is left), the line is split like a command
// line (blanks separate words, double-quoted parts group and lose their quotes) and every word
// holding "=" becomes an entry name=value; the word DEFINE and words without "=" make no entry.
// Names compare without regard to case; the first entry of a name counts.
//
// A macro is "&&" followed by letters, digits, "_" or "|" (the pattern &&([\d|\w]+)).
class TDefinedValuesParser {
public:
    // Asks for the value of a macro that has no entry; nothing when the user cancels.
    using TAsk = std::function<std::optional<std::string>(const std::string& name)>;

    // Reads the entries of every DEFINE line of text.
    explicit TDefinedValuesParser(const std::string& text);

    const std::vector<std::pair<std::string, std::string>>& Entries() const { return FEntries; }
    std::optional<std::string> Value(const std::string& name) const;

    static bool IsDefineLine(std::string_view line);
    // text with the content of its DEFINE lines removed; the lines themselves stay (empty), so that
    // the line numbers of error messages still match the editor. DEFINE lines never reach SQL.
    static std::string WithoutDefineLines(const std::string& text);
    // The words of a DEFINE line after the "=" clean-up, quotes removed.
    static std::vector<std::string> SplitWords(const std::string& line);

    // Replaces every macro with an entry by its value; then asks for each macro name left (once
    // per name, in the order of first appearance) and replaces all of its occurrences. Nothing
    // when an answer is cancelled.
    std::optional<std::string> Substitute(const std::string& text, const TAsk& ask) const;

private:
    std::vector<std::pair<std::string, std::string>> FEntries;
};

// An open query and the rows fetched from it so far. Values are kept as text in one buffer (no
// allocation per value); only the rows asked for are ever read.
class TResultSet {
public:
    // query: open (its first row, if any, current).
    explicit TResultSet(std::unique_ptr<TUniQuery> query);

    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    const std::string& ColumnName(int column) const { return FColumns[static_cast<size_t>(column)]; }
    // A column of numbers (by its declared type, or by the first row's value for an expression).
    bool IsNumeric(int column) const { return FNumeric[static_cast<size_t>(column)]; }
    std::size_t RowCount() const { return FRows; }
    // The text of a fetched value (empty for a null).
    std::string_view Text(std::size_t row, int column) const;
    bool IsNull(std::size_t row, int column) const;
    // True when every row of the query has been fetched.
    bool AtEnd() const { return FQuery->Eof(); }
    // Fetches up to count more rows; stop (when given) is checked between rows. Returns the rows
    // fetched. Raises the query's error.
    std::size_t Fetch(std::size_t count, const std::atomic<bool>* stop = nullptr);

private:
    std::unique_ptr<TUniQuery> FQuery;
    std::vector<std::string> FColumns;
    std::vector<bool> FNumeric;
    std::string FText;              // every fetched value, one after the other
    std::vector<std::uint64_t> FEnds;  // end of each value in FText, row by row
    std::vector<bool> FNulls;
    std::size_t FRows = 0;
};

enum class TRunKind { Query, Script };

// What a finished run left.
struct TRunOutcome {
    TRunKind Kind = TRunKind::Script;
    bool Failed = false;
    bool Stopped = false;           // Stop() ended it before its end
    std::string Error;              // the failing statement's message
    long long Affected = 0;         // script: rows the statements affected, in total
    double Seconds = 0;
    std::unique_ptr<TResultSet> Result;  // query: open, its first block fetched
};

// Runs one text on a connection on a worker thread. The connection must stay open (or be
// openable) and alive until the run ends; the destructor asks the run to stop and waits for it.
//
// The connection is opened by the run when it is closed. A DBF session keeps every table it
// touched open, and another connection cannot then alter, drop or pack those tables ("is in use
// by another program"); so a run that hands over no result set (a script, a failed query) closes
// the connection at its end, unless a transaction it began is still open.
class TSqlRunner {
public:
    using TProgress = std::function<void(const std::string&)>;
    using TFinished = std::function<void()>;

    // The rows a query fetches before its result is handed over, and afterwards per block.
    static constexpr std::size_t kFetchBlock = 256;
    // The running total of affected rows is reported whenever it passes a multiple of this.
    static constexpr long long kProgressStep = 1000;

    explicit TSqlRunner(TUniConnection& connection) : FConnection(connection) {}
    ~TSqlRunner();
    TSqlRunner(const TSqlRunner&) = delete;
    TSqlRunner& operator=(const TSqlRunner&) = delete;

    // The selection when there is one, else the whole text.
    static std::string TextToRun(const std::string& text, const std::string& selection);
    // The text to run with its DEFINE lines removed and its macros substituted; the DEFINE lines
    // are read from the whole editor text, so that a selected statement gets them too. Nothing
    // when a question for a macro was cancelled.
    static std::optional<std::string> Prepare(const std::string& editorText, const std::string& selection,
                                              const TDefinedValuesParser::TAsk& ask);
    // Trimmed and lower-cased, the text starts with "select" or "pragma".
    static bool IsQueryText(const std::string& sql);

    // Starts running sql on the worker thread (a query when IsQueryText, else a script). Both
    // callbacks are called on the worker thread: progress with "Executing... N Affected" each
    // time the running total passes a multiple of kProgressStep while more statements follow;
    // finished once at the end, after which TakeOutcome() holds the outcome. Raises when a run
    // is still going.
    void Start(const std::string& sql, TProgress progress, TFinished finished);
    // Asks the run to end before its next statement or row.
    void Stop() { FStop = true; }
    // True from Start until the worker has stored its outcome.
    bool Running() const { return FRunning; }
    // Waits for the worker thread to end.
    void Wait();
    // The outcome of the finished run (waits for it first); moved out.
    TRunOutcome TakeOutcome();

private:
    void Run(const std::string& sql, const TProgress& progress);
    void RunQuery(const std::string& sql);
    void RunScript(const std::string& sql, const TProgress& progress);

    TUniConnection& FConnection;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRunning{false};
    TRunOutcome FOutcome;
};

}  // namespace dalvera
