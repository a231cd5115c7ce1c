// The application object: one per process, owning what lives for the whole run, and choosing
// between the unattended command-line run and the window run.
//
// Class chain, root first: TApp < TDataApp < TConvertApp < TDBConvertApp < TMorrant < TDalvera.
// The generic levels are shared with other conversion programs of the same framework; TMorrant
// and TDalvera configure them for delimited text into DBF tables.
//
// Lifecycle: TDalvera::Instance() creates the singleton on first call; Run() does the whole
// work and leaves the exit code in ExitCode(); DestroyInstance() frees it. Only one singleton
// exists; constructing a second object leaves the first one in place.
//
// Exit codes of a run: 0 every item ended "Success" or there was nothing to do; 1 an item ended
// "Failed" or "Partly"; 2 the run could not start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ULog.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TConvertSessionObjectFactory;
class TDBObjectFactory;
class TDBConvertObjectFactory;

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitItemsFailed = 1;
inline constexpr int kExitCannotStart = 2;

// The process's arguments (without the program path) and the executable's path; set by main()
// before the application object is created.
void SetCommandLine(int argc, const char* const* argv);
const std::vector<std::string>& CommandLineArguments();
const std::string& ExecutablePath();

class TApp : public TObject {
public:
    ~TApp() override;
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    // The singleton; raises "TApp not create." when there is none.
    static TApp& Instance();
    static bool Exists();
    static void DestroyInstance();

    virtual bool IsCommandLineRun() const;     // at least one argument
    virtual void Init();                       // once, at the start of Run
    virtual void Run();
    virtual int RunCommandLine();              // returns the exit code
    virtual int RunWindow() = 0;               // returns the exit code
    virtual std::string EnvironmentText() const;

    const std::string& ApplicationName() const { return FApplicationName; }
    bool WindowMode() const { return FWindowMode; }
    int ExitCode() const { return FExitCode; }

protected:
    TApp();
    // Publishes this object as the singleton; false when one exists already.
    bool Publish();

    std::string FApplicationName;
    bool FWindowMode = false;
    int FExitCode = kExitSuccess;

private:
    void OpenWindowLogs();
    void CloseWindowLogs();

    std::unique_ptr<TFileLogAppender> FExceptionLog;
    static std::unique_ptr<TApp> FInstance;
    friend class TDalvera;
};

class TDataApp : public TApp {
public:
    void Init() override;  // caps the progress-report step at 1000 records
};

class TConvertApp : public TDataApp {
public:
    ~TConvertApp() override;
    static TConvertApp& Instance();  // "TConvertApp not create."

    TConvertSessionObjectFactory* SessionObjectFactory() const { return FSessionObjectFactory.get(); }

protected:
    // The construction steps after the singleton is published; a second object stops at once.
    void Construct();
    virtual std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() = 0;
    virtual void CreateDBFactories() = 0;
    virtual void FreeDBFactories() = 0;
    virtual bool SourceIsDatabaseFlag() const { return false; }

    std::unique_ptr<TConvertSessionObjectFactory> FSessionObjectFactory;
};

class TDBConvertApp : public TConvertApp {
public:
    ~TDBConvertApp() override;
    static TDBConvertApp& Instance();  // "TDBConvertApp not create."

    int RunCommandLine() override;
    std::string EnvironmentText() const override;

    const std::string& SourceKind() const { return FSourceKind; }
    const std::string& DestKind() const { return FDestKind; }
    TDBObjectFactory* SourceFactory() const { return FSourceFactory.get(); }
    TDBObjectFactory* DestFactory() const;
    TDBConvertObjectFactory* SourceConvertFactory() const { return FSourceConvertFactory.get(); }
    TDBConvertObjectFactory* DestConvertFactory() const { return FDestConvertFactory.get(); }

    // "My" -> "Mysql", "Ora" -> "Oracle", "PG" -> "Postgres", "Sql" -> "MsSql", "Mdb" -> "Access";
    // anything else unchanged.
    static std::string NormalizeKind(const std::string& kind);

protected:
    void CreateDBFactories() override;
    void FreeDBFactories() override;
    virtual void SourceDBType() { FSourceKind.clear(); }
    virtual void DestDBType() { FDestKind = NormalizeKind("Dbf"); }
    virtual bool SameDBForSourceAndDest() const { return false; }

    std::string FSourceKind;
    std::string FDestKind;
    std::unique_ptr<TDBObjectFactory> FSourceFactory;
    std::unique_ptr<TDBObjectFactory> FDestFactory;  // empty when shared with the source
    bool FDestIsSource = false;
    std::unique_ptr<TDBConvertObjectFactory> FSourceConvertFactory;
    std::unique_ptr<TDBConvertObjectFactory> FDestConvertFactory;
};

class TMorrant : public TDBConvertApp {
public:
    // The window run lives outside the core library; the window module installs it.
    using TWindowRunner = std::function<int(TMorrant& app)>;
    static void SetWindowRunner(TWindowRunner runner);

    int RunWindow() override;

protected:
    std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() override;
    void SourceDBType() override { FSourceKind.clear(); }
};

class TDalvera : public TMorrant {
public:
    // Creates the singleton on first call, then returns it.
    static TDalvera& Instance();
    std::string ClassName() const override { return "TDalvera"; }

private:
    TDalvera() = default;
};

// The cap of the progress-report step of a conversion, in records (set by TDataApp::Init).
int ProgressStepCap();

// The usage text printed by --help and in builds without the window mode.
std::string UsageText();

// Registers every class of the core that the framework creates by name. Idempotent.
void RegisterCoreClasses();

}  // namespace dalvera
