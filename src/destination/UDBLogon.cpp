/*
 * Builds a logon from a kind name and opens its connection from a session file, from command-line
 * parameters or from the option as it stands. It also runs SQL scripts on a connection. Each logon
 * path first has the option apply itself to the connection, then closes and reopens it, so a
 * changed setting takes effect even on a connection that was open.
 */
#include "destination/UDBLogon.h"

#include "dataaccess/UUniScript.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string TDBLogon::ProviderNameOfKind(const std::string& kind) {
    // The kind is normalized first, so the spellings NormalizeKind accepts map alike; any kind not
    // listed is returned in its normalized form.
    const std::string k = TDBObjectFactory::NormalizeKind(kind);
    if (k == "MsSql") return "SQL Server";
    if (k == "Mysql") return "MySQL";
    if (k == "Postgres") return "PostgreSQL";
    if (k == "Sqlite") return "SQLite";
    return k;
}

TDBLogon::TDBLogon(const std::string& kind) : FDBType(kind), FConnection(ProviderNameOfKind(kind)) {
    FOption = TRttiUtil::CreateAs<TDBLogonOption>(TDBObjectFactory::ConventionClassName(kind, "DBLogonOption"),
                                                  "TDBLogonOption");
}

bool TDBLogon::Open(const char* via) {
    try {
        FConnection.Close();
        FConnection.Open();
    } catch (const std::exception& e) {
        throw EDalveraError(std::string("Can not via ") + via + " login database " + FConnection.Database + ". " +
                            e.what());
    }
    return FConnection.Connected();
}

bool TDBLogon::LogonFromIni(const TIniFile& file, const std::string& section) {
    FOption->LoadFromIni(file, section);
    FOption->ApplyToConnection(FConnection);
    return Open("ini");
}

bool TDBLogon::LogonFromParams(const std::function<std::string(const std::string&)>& param) {
    FOption->LoadFromParams(param);
    FOption->ApplyToConnection(FConnection);
    return Open("cmd");
}

bool TDBLogon::LogonWithOption() {
    FOption->ApplyToConnection(FConnection);
    FConnection.Close();
    FConnection.Open();
    return FConnection.Connected();
}

bool TDBLogon::EnsureConnected() {
    if (!FConnection.Connected()) FConnection.Open();
    return FConnection.Connected();
}

bool TUniSqlExecutor::Execute(const std::string& sql) {
    TLog::GetLogger().Debug(sql);
    // FSucceeded is set before the run and cleared only when the script throws; the exception
    // still reaches the caller.
    FSucceeded = true;
    TUniScript script(FConnection);
    script.SQL = sql;
    try {
        script.Execute();
    } catch (...) {
        FSucceeded = false;
        throw;
    }
    // Reopening lets the engine see the table files the script created or changed; other providers
    // keep their connection as it is.
    if (SameText(FConnection.ProviderName(), "DBF")) {
        FConnection.Close();
        FConnection.Open();
    }
    return FSucceeded;
}

}  // namespace dalvera
