// The main window's commands and when each can be used: plain C++, so that the enabling rules are
// tested without a window.
//
// Two states, logged on and not, switched only by Logon and Logoff. Logon, and the commands that
// need no destination (Show Log, Open Exception File, About, Exit), work in both. The rest work
// only while logged on. Commands whose windows this build does not have yet stay disabled in both
// states with a tooltip saying so; none pretends to work.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

enum class TMainCommand {
    Logon,
    Logoff,
    ImportData,          // toolbar "Import Data" (drop-down of the two imports)
    OpenSessionFile,     // toolbar "Open Session File" (drop-down of the two session loads)
    SqlQuery,
    SelectTask,
    LoadSessionFile,     // "Load Session - Import From File"
    LoadSessionFolder,   // "Load Session - Import From Folder"
    OpenSqlFile,
    ImportFromFile,
    ImportFromFolder,
    CreateBatchFile,
    ScheduledTasks,
    DatabaseInformation,
    Settings,
    ShowLog,
    OpenExceptionFile,
    About,
    Exit,
};

class TMainFormState {
public:
    static const std::vector<TMainCommand>& Commands();
    // The caption the command's menu item or button shows.
    static std::string Caption(TMainCommand command);
    // The objectName of the command's action ("actLogon", ...).
    static std::string ActionName(TMainCommand command);
    // Empty when the command is built; else the tooltip that says where it comes from.
    static std::string NotYetBuilt(TMainCommand command);

    bool LoggedOn() const { return FLoggedOn; }
    // "Dalvera" until the first Logoff, then "Dalvera -- Not Logged On" while logged off.
    const std::string& WindowCaption() const { return FCaption; }
    void LoggedOnChanged(bool loggedOn);

    bool Enabled(TMainCommand command) const;
    // The tooltip of a disabled command: why it cannot be used now; empty when enabled.
    std::string DisabledReason(TMainCommand command) const;

private:
    bool FLoggedOn = false;
    std::string FCaption = "Dalvera";
};

}  // namespace dalvera
