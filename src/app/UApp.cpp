/*
 * Implements the application singleton and what it owns for the run. main() stores the arguments
 * through SetCommandLine; TDalvera::Instance then creates, publishes and constructs the one
 * application object, creating the session object factory and the database factories. Run() calls
 * Init(), then takes the command-line path when there is at least one argument and the window path
 * otherwise, leaving the exit code in FExitCode. The destination factories are published for other
 * code in CreateDBFactories, and FreeDBFactories unpublishes them before freeing, from the
 * TDBConvertApp destructor.
 */
#include "app/UApp.h"

#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

#include "UVersion.h"
#include "app/UCmdLineProcessor.h"
#include "dataaccess/USQLiteProvider.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "destination/UDBFWriter.h"
#include "destination/UDBHelper.h"
#include "destination/UTableCreator.h"
#include "destination/UDBLogonOption.h"
#include "destination/UDBObjectFactory.h"
#include "destination/USqlWriter.h"
#include "destination/UUniDBDictionary.h"
#include "platform/UFileUtil.h"
#include "platform/UPaths.h"
#include "platform/USettings.h"
#include "session/UFolderChoiceOptions.h"
#include "session/URunMode.h"
#include "session/USessionObjectFactory.h"
#include "session/UTableDestOptions.h"
#include "session/UTxtSourceOptions.h"
#include "values/UDBFDateFormatParser.h"

namespace dalvera {

namespace {

// The arguments exclude argv[0]; executable holds argv[0] or "dalvera" when it is absent.
struct TCommandLine {
    std::vector<std::string> arguments;
    std::string executable;
};

// A function-local static, constructed on first call, so SetCommandLine and the accessors can run
// before or after other static objects.
TCommandLine& CommandLine() {
    static TCommandLine commandLine;
    return commandLine;
}

// The cap of the progress-report step of a conversion, in records.
int gProgressStepCap = 0;

// Empty until SetWindowRunner installs a runner; RunWindow checks this to choose between the
// window and the usage text.
TMorrant::TWindowRunner& WindowRunner() {
    static TMorrant::TWindowRunner runner;
    return runner;
}

}  // namespace

// 0 until TDataApp::Init sets it to 1000.
int ProgressStepCap() { return gProgressStepCap; }

// Clears first, so a second call replaces the arguments rather than adding to them. Example: argc
// 3 with {"dalvera", "session=a.ldr", "logfile=x"} stores two arguments and the executable
// "dalvera".
void SetCommandLine(int argc, const char* const* argv) {
    TCommandLine& c = CommandLine();
    c.arguments.clear();
    c.executable = argc > 0 && argv[0] != nullptr ? argv[0] : "dalvera";
    for (int i = 1; i < argc; ++i) c.arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& CommandLineArguments() { return CommandLine().arguments; }

const std::string& ExecutablePath() { return CommandLine().executable; }

std::unique_ptr<TApp> TApp::FInstance;

// The name is the executable's file name with the first ".exe" removed wherever it occurs:
// "/opt/dalvera.exe" gives "dalvera", and "a.exe.bak" gives "a.bak".
TApp::TApp() {
    FApplicationName = ExtractFileName(ExecutablePath().empty() ? std::string("dalvera") : ExecutablePath());
    const size_t exe = FApplicationName.find(".exe");
    if (exe != std::string::npos) FApplicationName.erase(exe, 4);
}

// Turns the window-run state off only if Run set window mode. CloseWindowLogs skips the log part
// when no log was opened, as after a command-line run.
TApp::~TApp() {
    if (FWindowMode) SetWindowRun(false);
    CloseWindowLogs();
}

TApp& TApp::Instance() {
    if (!FInstance) throw EDalveraError("TApp not create.");
    return *FInstance;
}

bool TApp::Exists() { return FInstance != nullptr; }

void TApp::DestroyInstance() { FInstance.reset(); }

// On success FInstance owns this object, and DestroyInstance deletes it. On false, nothing is
// taken over, so the caller still owns the object.
bool TApp::Publish() {
    if (FInstance) return false;
    FInstance.reset(this);
    return true;
}

bool TApp::IsCommandLineRun() const { return !CommandLineArguments().empty(); }

void TApp::Init() {}

// Init runs before either path. Any std::exception from the command-line run is logged, printed to
// standard error and turned into exit code 2. The window path runs only when there are no
// arguments.
void TApp::Run() {
    TLog::GetLogger().Debug("Start " + FApplicationName);
    Init();
    if (IsCommandLineRun()) {
        try {
            FExitCode = RunCommandLine();
        } catch (const std::exception& e) {
            TLog::GetLogger().Debug(e.what());
            std::fprintf(stderr, "dalvera: %s\n", e.what());
            FExitCode = kExitCannotStart;
        }
        return;
    }
    FWindowMode = true;
    // Only the published singleton turns the window run on. An unpublished object still opens its
    // own logs.
    if (FInstance.get() == this) SetWindowRun(true);
    OpenWindowLogs();
    FExitCode = RunWindow();
    CloseWindowLogs();
}

int TApp::RunCommandLine() { return kExitSuccess; }

// Builds the text from uname's system name, release and machine, falling back to "Linux" when
// uname fails. An unset or empty LANG reads as "C". The lines are joined with CRLF, and the
// decimal separator is always reported as '.'.
std::string TApp::EnvironmentText() const {
    std::string os = "Linux";
    utsname u;
    if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release + " " + u.machine;
    const char* lang = std::getenv("LANG");
    return os + "\r\nSystem Language: " + (lang != nullptr && *lang ? lang : "C") +
           "\r\nSystem Decimal Separator: .";
}

// The appender is handed to the logger as a raw pointer, so CloseWindowLogs must remove it from
// the logger before resetting it. Only Error-level lines reach exception.log.
void TApp::OpenWindowLogs() {
    FExceptionLog = std::make_unique<TFileLogAppender>(DalveraFolder() + "exception.log");
    FExceptionLog->SetLevel(TLogLevel::Error);
    TLog::GetLogger().AddAppender(FExceptionLog.get());
    TExceptionStat::Start();
}

void TApp::CloseWindowLogs() {
    TExceptionStat::Stop();
    if (FExceptionLog) {
        TLog::GetLogger().RemoveAppender(FExceptionLog.get());
        FExceptionLog.reset();
    }
}

void TDataApp::Init() { gProgressStepCap = 1000; }

TConvertApp::~TConvertApp() = default;

// Throws when there is no singleton or when the singleton is not a TConvertApp.
TConvertApp& TConvertApp::Instance() {
    auto* app = TApp::Exists() ? dynamic_cast<TConvertApp*>(&TApp::Instance()) : nullptr;
    if (app == nullptr) throw EDalveraError("TConvertApp not create.");
    return *app;
}

// The session factory comes first, then the virtual CreateDBFactories. Both run only after
// Publish, as in TDalvera::Instance.
void TConvertApp::Construct() {
    FSessionObjectFactory = CreateSessionObjectFactory();
    CreateDBFactories();
}

// A virtual call in a destructor resolves to TDBConvertApp::FreeDBFactories, whatever the
// most-derived class.
TDBConvertApp::~TDBConvertApp() { FreeDBFactories(); }

TDBConvertApp& TDBConvertApp::Instance() {
    auto* app = TApp::Exists() ? dynamic_cast<TDBConvertApp*>(&TApp::Instance()) : nullptr;
    if (app == nullptr) throw EDalveraError("TDBConvertApp not create.");
    return *app;
}

std::string TDBConvertApp::NormalizeKind(const std::string& kind) {
    if (kind == "My") return "Mysql";
    if (kind == "Ora") return "Oracle";
    if (kind == "PG") return "Postgres";
    if (kind == "Sql") return "MsSql";
    if (kind == "Mdb") return "Access";
    return kind;
}

// When source and destination share a database, FDestFactory stays empty and the source factory
// serves both.
TDBObjectFactory* TDBConvertApp::DestFactory() const {
    return FDestIsSource ? FSourceFactory.get() : FDestFactory.get();
}

// The kind hooks must run first because the factories are built from FSourceKind and FDestKind.
// The convert factories are always created, even when a kind has no factory and they receive a
// null database factory.
void TDBConvertApp::CreateDBFactories() {
    SourceDBType();
    DestDBType();
    // A kind whose classes are not part of this build gets no factory.
    if (TDBObjectFactory::KindAvailable(FSourceKind)) FSourceFactory = std::make_unique<TDBObjectFactory>(FSourceKind);
    if (SameDBForSourceAndDest())
        FDestIsSource = true;
    else if (TDBObjectFactory::KindAvailable(FDestKind))
        FDestFactory = std::make_unique<TDBObjectFactory>(FDestKind);
    FSourceConvertFactory = std::make_unique<TDBConvertObjectFactory>();
    FSourceConvertFactory->SetDBFactory(FSourceFactory.get());
    FDestConvertFactory = std::make_unique<TDBConvertObjectFactory>();
    FDestConvertFactory->SetDBFactory(DestFactory());
    PublishDestFactories(DestFactory(), FDestConvertFactory.get());
}

// Unpublishes first, so the published pointers never refer to freed factories. The convert
// factories go before the database factories they hold pointers to.
void TDBConvertApp::FreeDBFactories() {
    PublishDestFactories(nullptr, nullptr);
    FSourceConvertFactory.reset();
    FDestConvertFactory.reset();
    FDestFactory.reset();
    FSourceFactory.reset();
}

std::string TDBConvertApp::EnvironmentText() const {
    // The server versions of open connections join this text once connections exist.
    return TApp::EnvironmentText();
}

// Matches whole arguments anywhere in the list, so "session=a.ldr --help" still prints the help.
static bool HasArgument(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
    for (const std::string& a : args)
        for (const char* n : names)
            if (a == n) return true;
    return false;
}

// Help and version return before any processor is built, so they never touch the factories or a
// session.
int TDBConvertApp::RunCommandLine() {
    const std::vector<std::string>& args = CommandLineArguments();
    if (HasArgument(args, {"--help", "-h"})) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (HasArgument(args, {"--version"})) {
        std::printf("Dalvera %s\n", DALVERA_VERSION);
        return kExitSuccess;
    }
    TDBConvertCmdLineProcessor processor(args, FSessionObjectFactory.get(), FSourceFactory.get(), DestFactory(),
                                         FSourceConvertFactory.get(), FDestConvertFactory.get());
    processor.Execute();
    const int code = processor.ExitCode();
    // Without a log file standard error is the only report of a failure: why the run could not
    // start, and how each item ended.
    if (code != kExitSuccess && processor.LogFileName().empty()) {
        for (const std::string& error : processor.Errors()) std::fprintf(stderr, "dalvera: %s\n", error.c_str());
        for (const TConvertSessionExecutor::TItemResult& outcome : processor.Outcomes())
            std::fprintf(stderr, "dalvera: %s\n", outcome.SummaryLine().c_str());
        if (processor.Errors().empty() && processor.Outcomes().empty()) std::fputs("dalvera: the run failed\n", stderr);
    }
    return code;
}

// Replaces any runner installed earlier.
void TMorrant::SetWindowRunner(TWindowRunner runner) { WindowRunner() = std::move(runner); }

int TMorrant::RunWindow() {
    if (!WindowRunner()) {
        // A build without the window mode: say how to use the command line instead.
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    }
    return WindowRunner()(*this);
}

std::unique_ptr<TConvertSessionObjectFactory> TMorrant::CreateSessionObjectFactory() {
    return std::make_unique<TMorrantSessionObjectFactory>();
}

// Only the first call creates the object. If Construct throws, the error is logged and
// DestroyInstance deletes the half-built object before rethrowing, so a later call starts again
// from scratch. If a TApp of another class is the singleton, the dynamic_cast yields null and the
// call throws.
TDalvera& TDalvera::Instance() {
    if (!TApp::Exists()) {
        auto* app = new TDalvera();
        app->Publish();
        try {
            app->Construct();
        } catch (const std::exception& e) {
            TLog::GetLogger().Error(e.what());
            TApp::DestroyInstance();
            throw;
        }
    }
    auto* app = dynamic_cast<TDalvera*>(&TApp::Instance());
    if (app == nullptr) throw EDalveraError("TApp not create.");
    return *app;
}

void RegisterCoreClasses() {
    // The session object factory of this program is created by the application itself; the
    // other framework classes register themselves in their own modules as they are built.
    TRttiUtil::RegisterShort<TMorrantSessionObjectFactory>("MorrantSessionObjectFactory");
    TRttiUtil::RegisterShort<TTableDestOptions>("TableDestOptions");
    TRttiUtil::RegisterShort<TTxtSourceOptions>("TxtSourceOptions");
    TRttiUtil::RegisterShort<TFolderChoiceOptions>("FolderChoiceOptions");
    TRttiUtil::RegisterShort<TDBFDateFormatParser>("DBFDateFormatParser");
    // The built-in providers are registered before the DBF provider is added with
    // TDAProvider::Register.
    RegisterBuiltInProviders();
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    TRttiUtil::RegisterShort<TDBFDBLogonOption>("DBFDBLogonOption");
    TRttiUtil::RegisterShort<TDBFDBHelper>("DBFDBHelper");
    TRttiUtil::RegisterShort<TDBFTableCreator>("DBFTableCreator");
    TRttiUtil::RegisterShort<TDBFDBDictionary>("DBFDBDictionary");
    TRttiUtil::RegisterShort<TDBFWriter>("DBFWriter");
    TRttiUtil::RegisterShort<TSqlWriter>("SqlWriter");
}

// DALVERA_VERSION is joined to the literals at compile time, so the text is one constant string.
std::string UsageText() {
    return "Dalvera " DALVERA_VERSION " - loads delimited text files into DBF tables.\n"
           "\n"
           "Usage:\n"
           "  dalvera                       open the main window\n"
           "  dalvera name=value ...        run unattended\n"
           "  dalvera --help | --version\n"
           "\n"
           "Parameters (names ignore case; the first occurrence of a name counts):\n"
           "  session=FILE        run a session file (.ldr: one text file, .ldm: a folder of files);\n"
           "                      its [TargetDB] section supplies the logon when no dbf_ parameters are given\n"
           "  workspace=FILE      run every session file listed in FILE, one path per line\n"
           "  import=FILE         load a delimited text file, creating the table when it is missing;\n"
           "                      needs dbf_database and dbf_format, and takes:\n"
           "    table=NAME          the table (default: the file's base name)\n"
           "    load_type=TYPE      append (default), replace, update or upsert\n"
           "    update_key=FIELD    the key of update and upsert\n"
           "    index=FIELD,...     index tags of a table the import creates\n"
           "    save_session=FILE   save the session that ran (.ldr), to repeat it with session=FILE\n"
           "  logfile=FILE        append the run's log lines to FILE (created when missing)\n"
           "  source_sql=FILE     run an SQL script on the source (this program has no source database)\n"
           "  dest_sql=FILE       run an SQL script on the destination folder of DBF tables\n"
           "  sql=FILE            run an SQL script on the destination\n"
           "  dbf_database=DIR    the folder of DBF tables (selects the command-line logon)\n"
           "  dbf_format=NAME     dialect: dfAuto, dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII, dfFoxPro2,\n"
           "                      dfVisualFoxPro, dfHiPerSix, dfCodebase, dfClipper\n"
           "  dbf_unicode=BOOL    True or False (default False)\n"
           "  dbf_username=NAME   dbf_password=TEXT\n"
           "Only one action runs: workspace, else session, else import, else source_sql, dest_sql, sql.\n"
           "\n"
           "Exit codes: 0 every item succeeded (or nothing to do); 1 an item failed or partly failed;\n"
           "            2 the run could not start (arguments, logon, session or workspace file, SQL script).\n"
           "\n"
           "Reference (in the source folder): docs/session-files.md (every session key), docs/sql.md\n"
           "(SQL scripts on DBF tables), and the manual page: man ./docs/dalvera.1\n";
}

}  // namespace dalvera
