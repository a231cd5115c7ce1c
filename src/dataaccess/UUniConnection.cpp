#include "dataaccess/UUniConnection.h"

#include "platform/UExceptions.h"

namespace dalvera {

TUniConnection::~TUniConnection() {
    try {
        Close();
    } catch (...) {
        // Closing in a destructor must not throw; a failed rollback leaves the journal to recovery.
    }
}

void TUniConnection::SetProviderName(const std::string& name) {
    if (SameText(name, FProviderName)) return;
    Close();
    FProviderName = name;
    FOptions.clear();
}

TDAProvider& TUniConnection::Provider() const {
    TDAProvider* provider = TDAProvider::Find(FProviderName);
    if (provider == nullptr) throw EDalveraError("Unknown provider: " + FProviderName);
    return *provider;
}

void TUniConnection::SetOption(const std::string& name, const std::string& value) {
    if (Provider().SetProcessOption(name, value)) return;
    for (const TDAOptionInfo& info : Provider().Options()) {
        if (!SameText(info.Name, name)) continue;
        std::string normalized;
        if (!info.Accepts(value, normalized)) throw EDalveraError("Invalid value: " + value + " for option " + info.Name);
        FOptions[info.Name] = normalized;
        return;
    }
    throw EDalveraError("Unknown option: " + name);
}

std::string TUniConnection::Option(const std::string& name) const {
    std::string processValue;
    if (Provider().ProcessOption(name, processValue)) return processValue;
    auto it = FOptions.find(name);
    if (it != FOptions.end()) return it->second;
    for (const TDAOptionInfo& info : Provider().Options())
        if (SameText(info.Name, name)) return info.Default;
    return {};
}

void TUniConnection::Open() {
    if (FSession) return;
    TDAProvider& provider = Provider();
    TDAConnectParams params{Database, Username, Password, {}};
    for (const TDAOptionInfo& info : provider.Options()) {
        auto it = FOptions.find(info.Name);
        params.Options[info.Name] = it != FOptions.end() ? it->second : info.Default;
    }
    FSession = provider.Connect(params);
    FInTransaction = false;
}

void TUniConnection::Close() {
    if (!FSession) return;
    std::unique_ptr<TDASession> session = std::move(FSession);
    if (FInTransaction) {
        FInTransaction = false;
        session->Rollback();
    }
}

TDASession& TUniConnection::Session() const {
    if (!FSession) throw EDalveraError("Connection is not open");
    return *FSession;
}

void TUniConnection::StartTransaction() {
    if (FInTransaction) throw EDalveraError("A transaction is already active");
    Session().StartTransaction();
    FInTransaction = true;
}

void TUniConnection::Commit() {
    if (!FInTransaction) return;
    Session().Commit();
    FInTransaction = false;
}

void TUniConnection::CommitRetaining() {
    if (!FInTransaction) return StartTransaction();
    Session().CommitRetaining();  // a failure leaves the transaction counted as open, as Commit does
}

void TUniConnection::Rollback() {
    if (!FInTransaction) return;
    FInTransaction = false;
    Session().Rollback();
}

std::string TUniConnection::ServerVersion() const { return Session().ServerVersion(); }

}  // namespace dalvera
