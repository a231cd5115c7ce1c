// The logon of one database kind: its connection and its logon option, logged on from a session
// file's section, from command-line parameters, or (in the window) interactively.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/UUniConnection.h"
#include "destination/UDBLogonOption.h"

namespace dalvera {

class TDBLogon {
public:
    // A connection with the kind's provider and the kind's logon option (by convention name).
    explicit TDBLogon(const std::string& kind);

    const std::string& DBType() const { return FDBType; }
    TUniConnection& Connection() { return FConnection; }
    TDBLogonOption& Option() { return *FOption; }

    // Loads the option, applies it (errors there propagate unchanged) and opens the connection;
    // an error while opening becomes "Can not via ini login database " + database + ". " + reason.
    bool LogonFromIni(const TIniFile& file, const std::string& section);
    // The same from command-line parameters: "Can not via cmd login database ...".
    bool LogonFromParams(const std::function<std::string(const std::string&)>& param);
    // The interactive logon: applies the option as it stands (the logon window fills it) and
    // opens the connection again; errors while applying or opening propagate unchanged, so the
    // window shows the provider's own reason. True when the connection is open afterwards.
    bool LogonWithOption();
    void Disconnect() { FConnection.Close(); }
    // Opens the connection when it is closed; true when it is open afterwards.
    bool EnsureConnected();
    std::string ConnectionText() const { return FOption->ConnectionText(FConnection); }

    // The provider name of a kind: "DBF" for "Dbf"; "SQL Server", "MySQL", "PostgreSQL", "SQLite".
    static std::string ProviderNameOfKind(const std::string& kind);

private:
    bool Open(const char* via);

    std::string FDBType;
    TUniConnection FConnection;
    std::unique_ptr<TDBLogonOption> FOption;
};

// Runs SQL scripts on a connection; after a successful run on a DBF connection the connection is
// opened again, so that the engine sees new or changed table files.
class TUniSqlExecutor {
public:
    explicit TUniSqlExecutor(TUniConnection& connection) : FConnection(connection) {}
    // Raises the first failing statement's error (and then does not reopen).
    bool Execute(const std::string& sql);
    bool Succeeded() const { return FSucceeded; }

private:
    TUniConnection& FConnection;
    bool FSucceeded = false;
};

}  // namespace dalvera
