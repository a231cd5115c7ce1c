// The unattended run: name=value arguments name a session file, a workspace of session files or
// an SQL script; the run logs on to the destination, does the one action and writes its lines
// to the log file named by "logfile".
//
// Argument grammar: each argv element is one argument; double quotes are dropped wherever they
// stand; the name is the text before the first "=" and compares without regard to case; the
// value is the rest, trimmed of blanks and control characters; the first occurrence of a name
// counts; arguments without "=" are ignored; a missing parameter reads as empty.
//
// Action precedence: "workspace", then "session", then "source_sql", "dest_sql", "sql".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ULog.h"
#include "session/UConvertSessionExecutor.h"

namespace dalvera {

class TConvertSession;

class TConvertSessionObjectFactory;
class TDBObjectFactory;
class TDBConvertObjectFactory;

// The parameters the program reads. A name that is not here is reported as unknown (with the
// nearest of these as a hint); any name that contains "database" or "server" still selects the
// logon from the command line.
const std::vector<std::string>& CommandLineParameterNames();

class TCmdLineProcessor {
public:
    explicit TCmdLineProcessor(std::vector<std::string> arguments);
    virtual ~TCmdLineProcessor();
    TCmdLineProcessor(const TCmdLineProcessor&) = delete;
    TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

    // Prepare, ParseArguments, then Process inside a handler; an exception escaping Process is
    // logged as an error and gives false.
    bool Execute();

    // 0, 1 or 2 (see UApp.h); the worst outcome of the run.
    int ExitCode() const { return FExitCode; }
    // The run's error messages, in order (for the summary on standard error without a log file).
    const std::vector<std::string>& Errors() const { return FErrors; }
    // How each session item of the run ended, in order.
    const std::vector<TConvertSessionExecutor::TItemResult>& Outcomes() const { return FOutcomes; }
    const std::string& LogFileName() const { return FLogFileName; }

    // The trimmed value of the first argument of that name; empty when there is none.
    std::string Param(const std::string& name) const;
    // Whether any argument name, in lower case, contains the text.
    bool AnyNameContains(const std::string& text) const;
    // Any name that contains "database" or "server" selects the logon from the command line.
    bool LogonFromCommandLine() const { return AnyNameContains("database") || AnyNameContains("server"); }
    const std::vector<std::string>& Arguments() const { return FArguments; }

    // Splits one argument into name and value by the grammar above; false without "=".
    static bool SplitArgument(const std::string& argument, std::string& name, std::string& value);

protected:
    virtual bool Prepare() { return true; }
    bool ParseArguments();
    virtual bool Process() { return false; }

    void LogInfo(const std::string& text);
    // Logs the error and raises the run's exit code to at least exitCode.
    void LogError(const std::string& text, int exitCode);
    void RaiseExitCode(int exitCode);
    // A line on standard error ("dalvera: warning: " + text) now, and a warn line in the log with
    // the next line the run logs: a log file is written only once it is known to be no data file
    // of the run (see OutputsAllowed), and the lines of info and error level come after that.
    void Warn(const std::string& text);
    void WritePendingWarnings();
    void AddOutcomes(const std::vector<TConvertSessionExecutor::TItemResult>& outcomes);
    // Stops writing to the log file: later lines go nowhere, and a failure of the run is
    // summarised on standard error as for a run without a log file.
    void DropLogFile();

    TLogger& FLogger;

private:
    std::vector<std::string> FRawArguments;
    std::vector<std::string> FArguments;  // quotes removed
    std::string FLogFileName;
    std::unique_ptr<TFileLogAppender> FAppender;
    int FExitCode = 0;
    std::vector<std::string> FErrors;
    std::vector<TConvertSessionExecutor::TItemResult> FOutcomes;
    std::vector<std::string> FPendingWarnings;

    // A log file that cannot be opened for appending is dropped with a warning naming the file
    // and the system's reason; the run goes on as a run without a log file.
    void CheckLogFile();
};

// Runs one session file with its outputer and executor.
class TConvertSessionCmdHandler {
public:
    explicit TConvertSessionCmdHandler(TConvertSessionObjectFactory& factory) : FFactory(factory) {}
    // Returns true when every item ended "Success". Raises when the session cannot be loaded.
    bool RunSession(const std::string& fileName, const std::string& logFileName);
    // The same for a session already loaded.
    bool RunSession(std::unique_ptr<TConvertSession> session, const std::string& logFileName);
    // How the items of the last run ended.
    const std::vector<TConvertSessionExecutor::TItemResult>& Outcomes() const { return FOutcomes; }

private:
    TConvertSessionObjectFactory& FFactory;
    std::vector<TConvertSessionExecutor::TItemResult> FOutcomes;
};

class TDBConvertCmdLineProcessor : public TCmdLineProcessor {
public:
    TDBConvertCmdLineProcessor(std::vector<std::string> arguments, TConvertSessionObjectFactory* sessionFactory,
                               TDBObjectFactory* sourceFactory, TDBObjectFactory* destFactory,
                               TDBConvertObjectFactory* sourceConvertFactory,
                               TDBConvertObjectFactory* destConvertFactory);

protected:
    bool Process() override;

private:
    bool Logon();
    // Warns about every argument whose name the program does not read.
    void CheckParameterNames();
    // CheckSessionFile: warnings are reported and the run goes on; errors are logged with the
    // given exit code and give false.
    bool SessionFileValid(const std::string& fileName, bool logonFromCommandLine, int failure);
    void RunSessionFile(const std::string& fileName, bool inWorkspace);
    // CheckSessionOutputFiles; a refusal is logged (a refused log file is dropped first, so the
    // refusal goes to standard error) and gives false.
    bool OutputsAllowed(TConvertSession& session, const std::string& fileName, int failure);
    // Whether the log file is no data file of any session the workspace lists (those that load).
    bool LogFileFitsWorkspace(const std::vector<std::string>& sessionFiles);
    void RunWorkspace();
    void RunSqlScript(const std::string& target);
    // import=FILE: checks the parameters before the logon (false when they stop the run).
    bool ImportParametersValid();
    // Creates or finds the table, writes the session (save_session= or a temporary file) and
    // runs it.
    void RunImport();
    // Whether the log file is no file of a table of the database the script runs on; a refusal
    // is logged as OutputsAllowed does and gives false.
    bool LogFileIsNoTableFile(TDBObjectFactory& factory);

    TConvertSessionObjectFactory* FSessionFactory;
    TDBObjectFactory* FSourceFactory;
    TDBObjectFactory* FDestFactory;
    // The convert factories are not kept: sessions reach the destination's through the published
    // destination factories (PublishDestFactories), and this program has no source database.
    std::string FWorkspaceFileName;
    std::string FSessionFileName;
    std::string FImportFileName;
    std::string FSqlFileName;
};

// Reads an SQL script file: a UTF-8 or UTF-16 byte-order mark selects its encoding; without
// one, zero bytes in the first two code units mean UTF-16 (little or big endian by where they
// stand), valid UTF-8 is taken as it is and anything else as the "Ansi" code page.
std::string LoadScriptText(const std::string& fileName);

}  // namespace dalvera
