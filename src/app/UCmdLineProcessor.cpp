/*
 * Runs the program unattended from name=value arguments. Execute strips quotes, opens the log
 * appender and calls Process. TDBConvertCmdLineProcessor::Process checks the parameter names and
 * any session or import inputs first, logs on to the destination, then runs one action: a
 * workspace, a session file, an import or an SQL script. Warnings reach standard error at once and
 * the log only with the next info or error line, so nothing is written before the log file is
 * proved not to be a data file. Each error raises a shared exit code that never goes down, and
 * item outcomes gather in FOutcomes.
 */
#include "app/UCmdLineProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <unistd.h>

#include "app/UApp.h"
#include "app/UImportCommand.h"
#include "dataaccess/UUniScript.h"
#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UCodePage.h"
#include "model/UDataConvertModel.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UOutputer.h"
#include "session/UOutputFileCheck.h"
#include "session/USessionCheck.h"
#include "session/USessionObjectFactory.h"

namespace dalvera {

// A function-local static is built once on first call; CheckParameterNames and NearestName hints
// read it. No listed name contains "server", so a name that selects the logon through "server" is
// still warned about as unknown.
const std::vector<std::string>& CommandLineParameterNames() {
    static const std::vector<std::string> names = {"logfile",      "session",      "workspace",    "source_sql",
                                                   "dest_sql",     "sql",          "dbf_username", "dbf_password",
                                                   "dbf_database", "dbf_format",   "dbf_unicode",  "import",
                                                   "table",        "load_type",    "update_key",   "index",
                                                   "save_session"};
    return names;
}

TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> arguments)
    : FLogger(TLog::GetLogger("cmdline")), FRawArguments(std::move(arguments)) {}

// The appender is owned here while FLogger is a reference to a logger held elsewhere, so the
// appender is detached before the unique_ptr frees it.
TCmdLineProcessor::~TCmdLineProcessor() {
    if (FAppender) FLogger.RemoveAppender(FAppender.get());
}

// Splits at the first "=": "a = b=c" gives name "a" and value "b=c"; "=x" gives an empty name and
// still returns true.
bool TCmdLineProcessor::SplitArgument(const std::string& argument, std::string& name, std::string& value) {
    const size_t eq = argument.find('=');
    if (eq == std::string::npos) return false;
    name = Trim(argument.substr(0, eq));
    value = Trim(argument.substr(eq + 1));
    return true;
}

// A linear scan that returns at the first matching name, so for "session=a.ldr Session=b.ldr" it
// gives "a.ldr"; arguments without "=" are skipped.
std::string TCmdLineProcessor::Param(const std::string& name) const {
    std::string n, v;
    for (const std::string& argument : FArguments)
        if (SplitArgument(argument, n, v) && SameText(n, name)) return v;
    return {};
}

// Only the name is lower-cased, so text must already be lower case to match.
bool TCmdLineProcessor::AnyNameContains(const std::string& text) const {
    std::string n, v;
    for (const std::string& argument : FArguments)
        if (SplitArgument(argument, n, v) && LowerCase(n).find(text) != std::string::npos) return true;
    return false;
}

bool TCmdLineProcessor::ParseArguments() {
    // With no arguments at all nothing is logged and the exit code stays 0; Execute just returns
    // false.
    if (FRawArguments.empty()) return false;
    FArguments.clear();
    // Every double quote is removed, not just enclosing ones: logfile="my log.txt" becomes
    // logfile=my log.txt, and no value can hold a quote.
    for (const std::string& raw : FRawArguments) {
        std::string argument;
        for (char c : raw)
            if (c != '"') argument += c;
        FArguments.push_back(std::move(argument));
    }
    FLogFileName = Param("logfile");
    FAppender = std::make_unique<TFileLogAppender>(FLogFileName);
    FAppender->SetLevel(TLogLevel::Info);
    FLogger.AddAppender(FAppender.get());
    // Must come after the appender is attached, because DropLogFile detaches it again when the
    // file cannot be appended to.
    CheckLogFile();
    return true;
}

void TCmdLineProcessor::CheckLogFile() {
    if (FLogFileName.empty()) return;
    // An empty reason means the file can be appended to; any other text is the system's reason and
    // is put into the warning.
    const std::string reason = CannotAppendReason(FLogFileName);
    if (reason.empty()) return;
    // Copied first because DropLogFile clears FLogFileName.
    const std::string name = FLogFileName;
    DropLogFile();
    Warn("cannot write the log file " + name + ": " + reason + "; the run goes on without a log file");
}

void TCmdLineProcessor::Warn(const std::string& text) {
    std::fprintf(stderr, "dalvera: warning: %s\n", text.c_str());
    // Queued rather than logged, since the log may later prove to be a data file and be dropped;
    // LogInfo and LogError flush the queue.
    FPendingWarnings.push_back(text);
}

void TCmdLineProcessor::WritePendingWarnings() {
    for (const std::string& text : FPendingWarnings) FLogger.Warn(text);
    FPendingWarnings.clear();
}

void TCmdLineProcessor::AddOutcomes(const std::vector<TConvertSessionExecutor::TItemResult>& outcomes) {
    FOutcomes.insert(FOutcomes.end(), outcomes.begin(), outcomes.end());
}

bool TCmdLineProcessor::Execute() {
    // Prepare runs before the arguments are parsed, so it cannot read parameters; an exception
    // from Process is logged with kExitCannotStart.
    if (!Prepare() || !ParseArguments()) return false;
    try {
        return Process();
    } catch (const std::exception& e) {
        LogError(e.what(), kExitCannotStart);
        return false;
    }
}

void TCmdLineProcessor::LogInfo(const std::string& text) {
    WritePendingWarnings();
    FLogger.Info(text);
}

// Each error is kept in FErrors as well as logged, so a run whose log was dropped can still
// summarise its failures.
void TCmdLineProcessor::LogError(const std::string& text, int exitCode) {
    WritePendingWarnings();
    FLogger.Error(text);
    FErrors.push_back(text);
    RaiseExitCode(exitCode);
}

void TCmdLineProcessor::DropLogFile() {
    if (FAppender) FLogger.RemoveAppender(FAppender.get());
    FAppender.reset();
    FLogFileName.clear();
}

// Keeps the worst code seen: a lower code never replaces a higher one.
void TCmdLineProcessor::RaiseExitCode(int exitCode) {
    if (exitCode > FExitCode) FExitCode = exitCode;
}

bool TConvertSessionCmdHandler::RunSession(const std::string& fileName, const std::string& logFileName) {
    return RunSession(CreateSessionFromFile(FFactory, fileName), logFileName);
}

bool TConvertSessionCmdHandler::RunSession(std::unique_ptr<TConvertSession> session, const std::string& logFileName) {
    // Declared in this order so that they are freed executor first, then outputer, then session.
    TLogConvertOutputer outputer;
    outputer.SetLogFile(logFileName);
    outputer.SetTerminalProgress(::isatty(STDERR_FILENO) == 1);
    TConvertSessionExecutor executor;
    executor.SetSession(session.get());
    executor.SetOutputer(&outputer);
    executor.SetCommandLine(true);
    const bool ran = executor.Execute();
    // Results are taken even when Execute returns false, so partly run sessions still report their
    // items.
    FOutcomes = executor.Results();
    return ran && executor.AllSucceeded();
}

TDBConvertCmdLineProcessor::TDBConvertCmdLineProcessor(std::vector<std::string> arguments,
                                                       TConvertSessionObjectFactory* sessionFactory,
                                                       TDBObjectFactory* sourceFactory,
                                                       TDBObjectFactory* destFactory,
                                                       TDBConvertObjectFactory* /*sourceConvertFactory*/,
                                                       TDBConvertObjectFactory* /*destConvertFactory*/)
    : TCmdLineProcessor(std::move(arguments)),
      FSessionFactory(sessionFactory),
      FSourceFactory(sourceFactory),
      FDestFactory(destFactory) {}

namespace {

// "invalid session file: " + name, with what is wrong with the name.
std::string InvalidSessionFileText(const std::string& fileName) {
    // Example: "job.LDR" passes SameText, so the hint asks for ".ldr"; "job.txt" gets the general
    // hint naming both extensions.
    std::string text = "invalid session file: " + fileName;
    const std::string ext = ExtractFileExt(fileName);
    if (SameText(ext, ".ldr") || SameText(ext, ".ldm"))
        text += " (the extension must be " + LowerCase(ext) + " in lower case)";
    else
        text += " (a session file name ends in .ldr for one text file or .ldm for a folder of files)";
    return text;
}

}  // namespace

// Runs before any action and only warns; no unknown or malformed argument stops the run.
void TDBConvertCmdLineProcessor::CheckParameterNames() {
    const std::vector<std::string>& known = CommandLineParameterNames();
    std::set<std::string> seen;
    std::string name, value;
    for (const std::string& argument : Arguments()) {
        if (!SplitArgument(argument, name, value)) {
            const std::string nearest = NearestName(Trim(argument), known);
            Warn("argument " + argument + " is not name=value, ignored" +
                 (nearest.empty() ? std::string() : " (did you mean " + nearest + "=...?)"));
            continue;
        }
        // The duplicate test comes before the known-name test, so a repeated unknown name is
        // reported only as repeated.
        if (!seen.insert(LowerCase(name)).second) {
            Warn("parameter " + name + " is given more than once; the first one counts");
            continue;
        }
        bool isKnown = false;
        // Known names compare without regard to case, as Param does.
        for (const std::string& k : known) isKnown = isKnown || SameText(k, name);
        if (isKnown) continue;
        std::string nearest = NearestName(name, known);
        // Such a name selects the logon from the command line, but only dbf_database gives it.
        if (nearest.empty() && LowerCase(name).find("database") != std::string::npos) nearest = "dbf_database";
        Warn("unknown parameter " + name + (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)"));
    }
}

bool TDBConvertCmdLineProcessor::SessionFileValid(const std::string& fileName, bool logonFromCommandLine,
                                                  int failure) {
    // Every warning is reported even when the check also fails.
    const TSessionCheckResult check = CheckSessionFile(fileName, logonFromCommandLine);
    for (const std::string& warning : check.Warnings) Warn(warning);
    if (check.Ok()) return true;
    // The file name is logged first so that the errors after it are tied to that file.
    LogInfo(fileName);
    for (const std::string& error : check.Errors) LogError(error, failure);
    return false;
}

bool TDBConvertCmdLineProcessor::Process() {
    CheckParameterNames();
    FSessionFileName = Param("session");
    FWorkspaceFileName = Param("workspace");
    // import is read only when neither workspace nor session is given; otherwise it is ignored.
    FImportFileName = FWorkspaceFileName.empty() && FSessionFileName.empty() ? Param("import") : std::string();
    // A session file that cannot run is reported before the logon, which would otherwise fail
    // for want of its "TargetDB" section and hide the real cause; nothing is written before the
    // whole session file has been checked.
    if (FWorkspaceFileName.empty() && !FSessionFileName.empty()) {
        if (!FileExists(FSessionFileName)) {
            LogError("session file: " + FSessionFileName + " not exists.", kExitCannotStart);
            return false;
        }
        if (FSessionFactory == nullptr || !FSessionFactory->IsSessionFile(FSessionFileName)) {
            LogInfo(FSessionFileName);
            LogError(InvalidSessionFileText(FSessionFileName), kExitCannotStart);
            return false;
        }
        // Without a destination database there is nothing to log on to, and no [TargetDB] to need.
        const bool logonGiven = FDestFactory == nullptr || LogonFromCommandLine();
        // When logon comes from the command line the check does not require a [TargetDB] section.
        if (!SessionFileValid(FSessionFileName, logonGiven, kExitCannotStart)) return false;
    }
    // Import parameters are checked before the logon, so a bad import request never reaches the
    // database.
    if (!FImportFileName.empty() && !ImportParametersValid()) return false;
    if (!Logon()) return false;
    if (!FWorkspaceFileName.empty()) {
        RunWorkspace();
    } else if (!FSessionFileName.empty()) {
        RunSessionFile(FSessionFileName, false);
    } else if (!FImportFileName.empty()) {
        RunImport();
    } else {
        // The first of source_sql, dest_sql, sql that has a value is run and the rest are ignored.
        static const char* const kScripts[][2] = {{"source_sql", "source"}, {"dest_sql", "dest"}, {"sql", "check"}};
        for (const auto& [name, target] : kScripts) {
            FSqlFileName = Param(name);
            if (!FSqlFileName.empty()) {
                RunSqlScript(target);
                break;
            }
        }
    }
    // True even when the action failed: failures are carried by the exit code and by Errors.
    return true;
}

bool TDBConvertCmdLineProcessor::Logon() {
    if (FSourceFactory == nullptr && FDestFactory == nullptr) return true;
    // This program has no source database: only the destination logs on.
    if (FDestFactory == nullptr) return true;
    const bool fromCommandLine = LogonFromCommandLine();
    try {
        if (fromCommandLine) {
            FDestFactory->LogonFromParams([this](const std::string& name) { return Param(name); });
        } else {
            std::string section;
            if (!FSessionFileName.empty() && FileExists(FSessionFileName)) {
                // The section name is matched without regard to case but passed on as the file
                // spells it; if several match, the last one wins.
                for (const std::string& s : TIniFile(FSessionFileName).ReadSections())
                    if (SameText(s, "TargetDB")) section = s;
            }
            if (section.empty()) {
                // A workspace run with no session parameter has no [TargetDB] to fall back on, so
                // it gets its own message.
                if (!FWorkspaceFileName.empty() && FSessionFileName.empty())
                    LogError("Can not logon Target DB: a workspace run needs dbf_database=FOLDER and dbf_format=NAME, "
                             "or session=FILE whose [TargetDB] section supplies the logon.",
                             kExitCannotStart);
                else
                    LogError("Can not logon Target DB, no cmd params, no ini values. Give dbf_database=FOLDER and "
                             "dbf_format=NAME, or session=FILE with a [TargetDB] section.",
                             kExitCannotStart);
                return false;
            }
            FDestFactory->LogonFromIni(FSessionFileName, section);
        }
    } catch (const std::exception& e) {
        LogError(e.what(), kExitCannotStart);
        return false;
    }
    // A factory that did not connect and threw nothing only raises the exit code; no line is
    // logged here.
    if (!FDestFactory->Connected()) {
        RaiseExitCode(kExitCannotStart);
        return false;
    }
    return true;
}

void TDBConvertCmdLineProcessor::RunSessionFile(const std::string& fileName, bool inWorkspace) {
    // Inside a workspace one bad session counts as failed items; a single session that cannot run
    // means the run could not start.
    const int failure = inWorkspace ? kExitItemsFailed : kExitCannotStart;
    if (!FileExists(fileName)) {
        LogError("session file: " + fileName + " not exists.", failure);
        return;
    }
    if (FSessionFactory == nullptr || !FSessionFactory->IsSessionFile(fileName)) {
        LogInfo(fileName);
        LogError(InvalidSessionFileText(fileName), failure);
        return;
    }
    // A single session was checked before the logon; a workspace entry is checked in its turn.
    if (inWorkspace && !SessionFileValid(fileName, true, failure)) return;
    std::unique_ptr<TConvertSession> session;
    try {
        // The file name is logged and the exception rethrown: RunWorkspace catches it for a
        // workspace entry, and otherwise Execute logs it with kExitCannotStart.
        session = CreateSessionFromFile(*FSessionFactory, fileName);
    } catch (const std::exception&) {
        LogInfo(fileName);
        throw;
    }
    // The first line of the session goes to the log only once the log is known to be no data file.
    if (!OutputsAllowed(*session, fileName, failure)) return;
    LogInfo(fileName);
    TConvertSessionCmdHandler handler(*FSessionFactory);
    // The session is moved into the handler, so it is not used here afterwards.
    const bool succeeded = handler.RunSession(std::move(session), LogFileName());
    AddOutcomes(handler.Outcomes());
    // Raised only to kExitItemsFailed; errors logged earlier with a higher code keep theirs.
    if (!succeeded) RaiseExitCode(kExitItemsFailed);
}

bool TDBConvertCmdLineProcessor::OutputsAllowed(TConvertSession& session, const std::string& fileName, int failure) {
    try {
        CheckSessionOutputFiles(session, LogFileName());
        return true;
    } catch (const EOutputFileConflict& e) {
        // When the conflict is the log itself, DropLogFile runs before LogError; when it is
        // another output, the session file name is logged first.
        if (e.IsLogFile())
            DropLogFile();  // the refusal then goes to standard error
        else
            LogInfo(fileName);
        LogError(e.what(), failure);
        return false;
    }
}

// Every listed session is loaded once here and again when it runs; only a log-file conflict stops
// the workspace, and every other problem is left for that session's turn.
bool TDBConvertCmdLineProcessor::LogFileFitsWorkspace(const std::vector<std::string>& sessionFiles) {
    if (LogFileName().empty() || FSessionFactory == nullptr) return true;
    for (const std::string& file : sessionFiles) {
        std::unique_ptr<TConvertSession> session;
        try {
            if (!FileExists(file) || !FSessionFactory->IsSessionFile(file)) continue;
            session = CreateSessionFromFile(*FSessionFactory, file);
            CheckSessionOutputFiles(*session, LogFileName());
        } catch (const EOutputFileConflict& e) {
            if (!e.IsLogFile()) continue;  // reported when that session runs
            DropLogFile();
            LogError(e.what(), kExitCannotStart);
            return false;
        } catch (const std::exception&) {
            // A session that cannot be loaded is reported when its turn comes.
        }
    }
    return true;
}

void TDBConvertCmdLineProcessor::RunWorkspace() {
    if (!FileExists(FWorkspaceFileName)) {
        LogError("workspace file: " + FWorkspaceFileName + " not exists.", kExitCannotStart);
        return;
    }
    // Each line is one session path; a non-blank line is passed to RunSessionFile as it stands,
    // without trimming.
    const std::vector<std::string> lines = SplitLines(ReadFileText(FWorkspaceFileName));
    // The log must be no data file of any listed session before its first line is written.
    if (!LogFileFitsWorkspace(lines)) return;
    LogInfo(FWorkspaceFileName);
    for (const std::string& line : lines) {
        // Blank lines separate groups of sessions; they name no session.
        if (Trim(line).empty()) continue;
        try {
            RunSessionFile(line, true);
        } catch (const std::exception& e) {
            // One session that cannot be loaded does not stop the others.
            LogError(e.what(), kExitItemsFailed);
        }
    }
}

void TDBConvertCmdLineProcessor::RunSqlScript(const std::string& target) {
    TDBObjectFactory* factory = nullptr;
    // "source" and "dest" take only their own factory; "check" prefers the source and falls back
    // to the destination.
    if (target == "source")
        factory = FSourceFactory;
    else if (target == "dest")
        factory = FDestFactory;
    else
        factory = FSourceFactory != nullptr ? FSourceFactory : FDestFactory;
    if (factory == nullptr) {
        LogError("can not execute sql file, check your parameter sql/source_sql/dest_sql.", kExitCannotStart);
        return;
    }
    // Checked before "start execute sql." so no line is written to a log that is a table file.
    if (!LogFileIsNoTableFile(*factory)) return;
    LogInfo("start execute sql.");
    try {
        const std::string script = LoadScriptText(FSqlFileName);
        // The whole script text goes to the log before it runs.
        LogInfo(script);
        factory->ExecuteSqlScript(script);
    } catch (const EScriptError& e) {
        // A script error logs two lines, its message and then its Outcome text, both with
        // kExitCannotStart.
        LogError(std::string("exception: ") + e.what(), kExitCannotStart);
        LogError(e.Outcome(), kExitCannotStart);
        return;
    } catch (const std::exception& e) {
        LogError(std::string("exception: ") + e.what(), kExitCannotStart);
        return;
    }
    LogInfo("end execute sql.");
}

namespace {

// Example: index="a, ,b" gives the index fields "a" and "b"; pieces that trim to empty are
// dropped.
TImportRequest ImportRequestOf(const std::function<std::string(const std::string&)>& param) {
    TImportRequest request;
    request.FileName = param("import");
    request.TableName = param("table");
    request.LoadType = param("load_type");
    request.UpdateKey = param("update_key");
    for (const std::string& field : SplitList(param("index"), ','))
        if (!Trim(field).empty()) request.IndexFields.push_back(Trim(field));
    return request;
}

// Removes a temporary session file when the import is over.
class TTempSessionFile {
public:
    // mkstemps replaces the six X characters and keeps the last four characters (".ldr") as a
    // suffix, making the file under TMPDIR or, when that is unset or empty, under /tmp. The
    // descriptor is closed at once, so only an empty file is left and the session is written to it
    // by name later.
    TTempSessionFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/dalvera-import-XXXXXX.ldr";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) throw EInOutError("Cannot create a temporary session file in " + pattern);
        ::close(fd);
        FName = pattern;
    }
    ~TTempSessionFile() { ::unlink(FName.c_str()); }
    // Copying is deleted so that exactly one destructor unlinks the file.
    TTempSessionFile(const TTempSessionFile&) = delete;
    TTempSessionFile& operator=(const TTempSessionFile&) = delete;
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

}  // namespace

bool TDBConvertCmdLineProcessor::ImportParametersValid() {
    const TImportRequest request = ImportRequestOf([this](const std::string& name) { return Param(name); });
    // The checks run in order and the first error wins; once error is set, later checks are
    // skipped.
    std::string error = request.ParameterError();
    if (error.empty() && !FileExists(request.FileName)) error = "import file: " + request.FileName + " not exists.";
    if (error.empty() && FDestFactory != nullptr && (Trim(Param("dbf_database")).empty() || Trim(Param("dbf_format")).empty()))
        error = "import=FILE needs dbf_database=FOLDER and dbf_format=NAME: the folder of the table and its dialect";
    const std::string saveAs = Param("save_session");
    // Compared with "!=", so ".LDR" is refused too.
    if (error.empty() && !saveAs.empty() && ExtractFileExt(saveAs) != ".ldr")
        error = "save_session=" + saveAs + ": a session file of one text file ends in .ldr";
    if (!error.empty()) {
        LogError(error, kExitCannotStart);
        return false;
    }
    // The log and the saved session are never the file read or a file of the table (made or
    // found); the session is not the log either.
    TOutputFileCheck check;
    check.AddDataFile(request.FileName, "the file to import");
    const std::string table = request.TableNameOrDefault();
    // Every listed extension is added for the table under dbf_database, whether those files exist
    // yet or not, so the log or the saved session cannot overwrite one that the import might make.
    for (const char* ext : {".dbf", ".fpt", ".dbt", ".cdx", ".mdx", ".smt", ".ntx", ".dbf.reindex"})
        check.AddDataFile(IncludeTrailingPathDelimiter(Param("dbf_database")) + table + ext, "a file of the table " + table);
    try {
        check.CheckOutput(LogFileName(), "log file", true);
        // Added only after the log has been checked, so the saved session is then also refused
        // when it is the log file.
        if (!LogFileName().empty()) check.AddDataFile(LogFileName(), "the log file");
        check.CheckOutput(saveAs, "session file", false);
    } catch (const EOutputFileConflict& e) {
        if (e.IsLogFile()) DropLogFile();
        LogError(e.what(), kExitCannotStart);
        return false;
    }
    // The import makes its table, and the folder for it when there is none yet.
    const std::string folder = Trim(Param("dbf_database"));
    // Without a destination factory the folder is never created; RunImport then reports that there
    // is no destination.
    if (FDestFactory != nullptr && !DirectoryExists(folder)) {
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        if (failed) {
            LogError("dbf_database=" + folder + ": the folder cannot be created: " + failed.message(), kExitCannotStart);
            return false;
        }
        Warn("dbf_database=" + folder + " did not exist; the import created it");
    }
    return true;
}

void TDBConvertCmdLineProcessor::RunImport() {
    if (FDestFactory == nullptr) {
        LogError("import: this program has no destination database", kExitCannotStart);
        return;
    }
    const TImportRequest request = ImportRequestOf([this](const std::string& name) { return Param(name); });
    // Created only when save_session is empty. The optional lives to the end of RunImport, so the
    // temporary file outlasts RunSessionFile and is unlinked afterwards.
    std::optional<TTempSessionFile> temporary;
    std::string sessionFile = Param("save_session");
    if (sessionFile.empty()) {
        temporary.emplace();
        sessionFile = temporary->Name();
    }
    // Messages from the import go through LogInfo and Warn, so they follow the same rules for
    // pending warnings and exit codes as the processor's own lines.
    TImportCommand import(
        *FDestFactory, [this](const std::string& text) { LogInfo(text); },
        [this](const std::string& text) { Warn(text); });
    try {
        import.Prepare(request, sessionFile);
    } catch (const EImportStop& e) {
        LogError(e.what(), kExitCannotStart);
        return;
    }
    if (!temporary) LogInfo("import: the session is saved as " + sessionFile);
    // The written session is checked as if logon came from the command line, since the import
    // wrote it for the destination already logged on to.
    if (!SessionFileValid(sessionFile, true, kExitCannotStart)) return;
    RunSessionFile(sessionFile, false);
}

bool TDBConvertCmdLineProcessor::LogFileIsNoTableFile(TDBObjectFactory& factory) {
    TDBDictionary* dictionary = factory.Dictionary();
    if (LogFileName().empty() || dictionary == nullptr) return true;
    try {
        TOutputFileCheck check;
        // Collects every file of every table the dictionary lists, and any conflict with the log
        // drops the log before the refusal is logged.
        for (const std::string& table : dictionary->GetTableNames(""))
            for (const std::string& file : dictionary->TableFiles("", table)) check.AddDataFile(file, "a file of the table " + table);
        check.CheckOutput(LogFileName(), "log file", true);
    } catch (const EOutputFileConflict& e) {
        DropLogFile();
        LogError(e.what(), kExitCannotStart);
        return false;
    }
    return true;
}

namespace {

// The UTF-16 order of a script without a byte-order mark: SQL text holds no NUL character, so
// zero bytes in the first two code units give UTF-16 away.
bool LooksLikeUtf16(std::string_view bytes, TTextDecoding& decoding) {
    if (bytes.size() < 4) return false;
    // Example: "S\0E\0" has zeros at 1 and 3 and reads as little-endian; "\0S\0E" reads as
    // big-endian.
    if (bytes[1] == '\0' && bytes[3] == '\0') {
        decoding = TTextDecoding::Utf16LE;
        return true;
    }
    if (bytes[0] == '\0' && bytes[2] == '\0') {
        decoding = TTextDecoding::Utf16BE;
        return true;
    }
    return false;
}

}  // namespace

std::string LoadScriptText(const std::string& fileName) {
    const std::string data = ReadFileText(fileName);
    std::string_view bytes(data);
    TTextDecoding decoding = TTextDecoding::Utf8;
    // A UTF-8 mark is stripped and the remaining bytes are returned without checking that they are
    // valid UTF-8.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return data.substr(3);
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        // FF FE marks little-endian and FE FF big-endian; the mark is removed before decoding.
        decoding = bytes[0] == '\xFF' ? TTextDecoding::Utf16LE : TTextDecoding::Utf16BE;
        bytes.remove_prefix(2);
    } else if (!LooksLikeUtf16(bytes, decoding)) {
        // Without a mark or zero bytes the text is used unchanged when it is valid UTF-8, and
        // otherwise converted from the configured Ansi code page.
        if (IsValidUtf8(data)) return data;
        return TCodePage::Get(AppSettings().AnsiCodePage).ToUtf8(data);
    }
    std::string text;
    DecodeText(decoding, bytes, text);
    return text;
}

}  // namespace dalvera
