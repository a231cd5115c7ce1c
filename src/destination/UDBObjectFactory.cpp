/*
 * Turns a database kind name into the classes that serve it, and keeps per kind a logon, a
 * catalogue reader and an SQL executor that share the logon's connection. A kind name is
 * normalised into a convention class name, and the class registry creates that class. The convert
 * factory builds row writers the same way and binds each one to its factory's connection. Two
 * process-wide pointers publish the destination factories.
 */
#include "destination/UDBObjectFactory.h"

#include "destination/UDBDictionary.h"
#include "destination/UDBLogon.h"
#include "destination/UTableWriter.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

// The tests run on the lower-cased text in this order, and the first match wins. An unknown kind
// comes back in its own case: "Oracle" stays "Oracle", while "Dbf" becomes "DBF".
std::string TDBObjectFactory::NormalizeKind(const std::string& kind) {
    const std::string lower = LowerCase(kind);
    if (lower.find("postgres") != std::string::npos) return "Postgres";
    if (lower.find("sql server") != std::string::npos) return "MsSql";
    if (lower.find("mysql") != std::string::npos) return "Mysql";
    if (lower.find("sqlite") != std::string::npos) return "Sqlite";
    if (lower.find("dbf") != std::string::npos) return "DBF";
    return kind;
}

// Kind "Dbf" with role "Writer" gives "UDBFWriter.TDBFWriter".
std::string TDBObjectFactory::ConventionClassName(const std::string& kind, const std::string& role) {
    const std::string k = NormalizeKind(kind);
    return "U" + k + role + ".T" + k + role;
}

// An empty kind is never available, and the registry is not asked.
bool TDBObjectFactory::KindAvailable(const std::string& kind) {
    return !kind.empty() && TRttiUtil::IsRegistered(ConventionClassName(kind, "DBLogonOption"));
}

// The logon is built first because the catalogue reader and the executor are both bound to its
// connection.
TDBObjectFactory::TDBObjectFactory(std::string dbType) : FDBType(std::move(dbType)) {
    FLogon = std::make_unique<TDBLogon>(FDBType);
    FDictionary = TRttiUtil::CreateAs<TDBDictionary>(ConventionClassName(FDBType, "DBDictionary"), "TDBDictionary");
    FDictionary->SetConnection(&FLogon->Connection());
    FSqlExecutor = std::make_unique<TUniSqlExecutor>(FLogon->Connection());
}

// All three parts stay null, so Connection gives nullptr, DatabaseName gives "", Connected gives
// false, and the logon and script methods throw.
TDBObjectFactory::TDBObjectFactory(std::string dbType, TNoParts) : FDBType(std::move(dbType)) {}

TDBObjectFactory::~TDBObjectFactory() = default;

TUniConnection* TDBObjectFactory::Connection() const { return FLogon ? &FLogon->Connection() : nullptr; }

std::string TDBObjectFactory::DatabaseName() const { return FLogon ? FLogon->Connection().Database : std::string(); }

void TDBObjectFactory::LogonFromParams(const TParamLookup& param) {
    if (!FLogon) throw EDalveraError("Database kind " + FDBType + " has no logon");
    FLogon->LogonFromParams(param);
}

void TDBObjectFactory::LogonFromIni(const std::string& fileName, const std::string& section) {
    if (!FLogon) throw EDalveraError("Database kind " + FDBType + " has no logon");
    FLogon->LogonFromIni(TIniFile(fileName), section);
}

bool TDBObjectFactory::Connected() const { return FLogon && FLogon->Connection().Connected(); }

void TDBObjectFactory::ExecuteSqlScript(const std::string& script) {
    if (!FSqlExecutor) throw EDalveraError("Database kind " + FDBType + " has no connection");
    FSqlExecutor->Execute(script);
}

std::unique_ptr<TTableWriter> TDBConvertObjectFactory::NewWriter() const {
    if (FDBFactory == nullptr) throw EDalveraError("No destination database");
    std::unique_ptr<TTableWriter> writer = TRttiUtil::CreateAs<TTableWriter>(
        TDBObjectFactory::ConventionClassName(FDBFactory->DBType(), "Writer"), "TDBWriter");
    // The connection comes from the bound factory and is nullptr for a factory built without
    // parts.
    writer->SetConnection(FDBFactory->Connection());
    return writer;
}

namespace {
// These pointers are not owned here, and each PublishDestFactories call replaces both.
TDBObjectFactory* gDestFactory = nullptr;
TDBConvertObjectFactory* gDestConvertFactory = nullptr;
}  // namespace

void PublishDestFactories(TDBObjectFactory* factory, TDBConvertObjectFactory* convertFactory) {
    gDestFactory = factory;
    gDestConvertFactory = convertFactory;
}

TDBObjectFactory* PublishedDestFactory() { return gDestFactory; }

TDBConvertObjectFactory* PublishedDestConvertFactory() { return gDestConvertFactory; }

}  // namespace dalvera
