// A connection of the data-access layer: a provider name, the database and credentials, the
// provider's named options, and the open session with its transaction state.
//
// Options are validated when assigned: a value the provider does not accept raises
// "Invalid value: " + value + " for option " + name. Opening fills every option the connection
// does not name with the provider's default. A provider's process-wide options (see
// TDAProvider::SetProcessOption) are set and read through to the process, never kept here.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/UDAProvider.h"

namespace dalvera {

class TUniConnection {
public:
    TUniConnection() = default;
    explicit TUniConnection(std::string providerName) : FProviderName(std::move(providerName)) {}
    ~TUniConnection();
    TUniConnection(const TUniConnection&) = delete;
    TUniConnection& operator=(const TUniConnection&) = delete;

    const std::string& ProviderName() const { return FProviderName; }
    void SetProviderName(const std::string& name);
    std::string Database;
    std::string Username;
    std::string Password;

    // Raises "Invalid value: ..." for a value the provider's option does not accept, and
    // "Unknown option: " + name for a name it does not declare.
    void SetOption(const std::string& name, const std::string& value);
    std::string Option(const std::string& name) const;
    const TDAOptions& Options() const { return FOptions; }

    // Raises "Unknown provider: " + name, or the provider's connect failure.
    void Open();
    void Close();
    bool Connected() const { return FSession != nullptr; }

    void StartTransaction();
    void Commit();
    // Commits and goes on in a new transaction at once: one of a run of transactions, so the
    // provider may keep between them what it holds for speed (a DBF table's write lock, for a
    // short while). Starts a transaction when none is active.
    void CommitRetaining();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }

    // The open session; raises "Connection is not open" when closed.
    TDASession& Session() const;
    std::string ServerVersion() const;

private:
    TDAProvider& Provider() const;

    std::string FProviderName;
    TDAOptions FOptions;
    std::unique_ptr<TDASession> FSession;
    bool FInTransaction = false;
};

}  // namespace dalvera
