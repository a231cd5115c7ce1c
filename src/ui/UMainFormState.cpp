/*
 * Holds one static table that gives each main-window command its caption, its QAction object name,
 * whether it needs a logon and an optional note for a command not yet built; every TMainFormState
 * query looks a command up in it. The only state is the logged-on flag and the window caption, and
 * LoggedOnChanged updates both. DisabledReason combines the table and the flag into one text,
 * empty when the command is enabled.
 */
#include "ui/UMainFormState.h"

namespace dalvera {

namespace {

// One row of the command table; Caption and Action are static string literals.
struct TCommandInfo {
    TMainCommand Command;
    const char* Caption;
    const char* Action;
    bool NeedsLogon;
    const char* Missing;  // nullptr when built
};

// The table's order is the order in which Commands returns the commands; every entry here has a
// null Missing.
const TCommandInfo kCommands[] = {
    {TMainCommand::Logon, "Logon", "actLogon", false, nullptr},
    {TMainCommand::Logoff, "Logoff", "actLogoff", true, nullptr},
    {TMainCommand::ImportData, "Import Data", "actImportData", true, nullptr},
    {TMainCommand::OpenSessionFile, "Open Session File", "actOpenSessionFile", true, nullptr},
    {TMainCommand::SqlQuery, "Sql Query", "actSqlQuery", true, nullptr},
    {TMainCommand::SelectTask, "Select Task", "actSelectTask", true, nullptr},
    {TMainCommand::LoadSessionFile, "Load Session - Import From File", "actLoadSessionFile", true, nullptr},
    {TMainCommand::LoadSessionFolder, "Load Session - Import From Folder", "actLoadSessionFolder", true, nullptr},
    {TMainCommand::OpenSqlFile, "Open Sql File", "actOpenSqlFile", true, nullptr},
    {TMainCommand::ImportFromFile, "Import From File", "actImportFromFile", true, nullptr},
    {TMainCommand::ImportFromFolder, "Import From Folder", "actImportFromFolder", true, nullptr},
    {TMainCommand::CreateBatchFile, "Create Batch File", "actCreateBatchFile", true, nullptr},
    {TMainCommand::ScheduledTasks, "Scheduled Tasks", "actScheduledTasks", false, nullptr},
    {TMainCommand::DatabaseInformation, "Database Information", "actDatabaseInformation", true, nullptr},
    {TMainCommand::Settings, "Settings", "actSettings", false, nullptr},
    {TMainCommand::ShowLog, "Show Log", "actShowLog", false, nullptr},
    {TMainCommand::OpenExceptionFile, "Open Exception File", "actOpenExceptionFile", false, nullptr},
    {TMainCommand::About, "About Dalvera", "actAbout", false, nullptr},
    {TMainCommand::Exit, "Exit", "actExit", false, nullptr},
};

// A linear scan of the table; a command missing from it gets the Logon row.
const TCommandInfo& Info(TMainCommand command) {
    for (const TCommandInfo& info : kCommands)
        if (info.Command == command) return info;
    return kCommands[0];
}

}  // namespace

const std::vector<TMainCommand>& TMainFormState::Commands() {
    // The list is built from the table once, on the first call, and is shared by every later call.
    static const std::vector<TMainCommand> commands = [] {
        std::vector<TMainCommand> all;
        for (const TCommandInfo& info : kCommands) all.push_back(info.Command);
        return all;
    }();
    return commands;
}

std::string TMainFormState::Caption(TMainCommand command) { return Info(command).Caption; }

std::string TMainFormState::ActionName(TMainCommand command) { return Info(command).Action; }

std::string TMainFormState::NotYetBuilt(TMainCommand command) {
    const char* missing = Info(command).Missing;
    return missing != nullptr ? missing : "";
}

void TMainFormState::LoggedOnChanged(bool loggedOn) {
    // The "Not Logged On" caption is set only on a change from logged on to logged off; a first
    // call with false leaves the caption unchanged.
    if (FLoggedOn && !loggedOn) FCaption = "Dalvera -- Not Logged On";
    if (loggedOn) FCaption = "Dalvera";
    FLoggedOn = loggedOn;
}

bool TMainFormState::Enabled(TMainCommand command) const { return DisabledReason(command).empty(); }

std::string TMainFormState::DisabledReason(TMainCommand command) const {
    const TCommandInfo& info = Info(command);
    // A not-built note wins over every other reason; next Logon is disabled while logged on, and
    // then logon-only commands are disabled while logged off, so Settings, whose NeedsLogon is
    // false, is always enabled.
    if (info.Missing != nullptr) return info.Missing;
    if (command == TMainCommand::Logon) return FLoggedOn ? "Already logged on" : "";
    if (info.NeedsLogon && !FLoggedOn) return "Log on to a folder of DBF tables first";
    return {};
}

}  // namespace dalvera
