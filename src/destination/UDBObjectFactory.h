// Database object factories: one per database kind, reached by the rest of the program through
// the application object.
//
// A kind's classes are found through the class registry by convention name:
// "U" + K + Role + ".T" + K + Role, with K the normalised kind ("DBF" for "Dbf"). A kind is
// available when its logon option class ("DBLogonOption") is registered; the application creates
// a factory only for an available kind, so that a build without a kind's classes runs without it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/URttiUtil.h"

namespace dalvera {

class TDBDictionary;
class TTableWriter;

class TDBObjectFactory : public TObject {
public:
    explicit TDBObjectFactory(std::string dbType) : FDBType(std::move(dbType)) {}
    std::string ClassName() const override { return "TDBObjectFactory"; }

    // The kind as given ("Dbf"), not normalised.
    virtual std::string DBType() const { return FDBType; }
    // The catalogue reader of the kind's connection; none before the kind is built.
    virtual TDBDictionary* Dictionary() { return nullptr; }
    // The database as shown to the user (for DBF the folder).
    virtual std::string DatabaseName() const { return {}; }

    // Kind names normalised on their lower-case text: contains "postgres" -> "Postgres",
    // "sql server" -> "MsSql", "mysql" -> "Mysql", "sqlite" -> "Sqlite", "dbf" -> "DBF";
    // otherwise unchanged.
    static std::string NormalizeKind(const std::string& kind);
    // "U" + K + role + ".T" + K + role for the normalised kind K.
    static std::string ConventionClassName(const std::string& kind, const std::string& role);
    static bool KindAvailable(const std::string& kind);

    // Logon of the kind's connection. `param` answers the value of a command-line parameter by
    // name; a section logon reads the keys of that section of a session file. A failed logon
    // raises the kind's message ("Can not via cmd login database " + database + ". " + reason,
    // or "Can not via ini login database ..."). This base class has no connection to open.
    using TParamLookup = std::function<std::string(const std::string& name)>;
    virtual void LogonFromParams(const TParamLookup& param);
    virtual void LogonFromIni(const std::string& fileName, const std::string& section);
    virtual bool Connected() const { return false; }
    // Runs an SQL script on the open connection; the first failing statement raises its error.
    virtual void ExecuteSqlScript(const std::string& script);

private:
    std::string FDBType;
};

// Creates the row writer and the date-format parser of a kind, bound to that kind's factory.
class TDBConvertObjectFactory : public TObject {
public:
    std::string ClassName() const override { return "TDBConvertObjectFactory"; }
    void SetDBFactory(TDBObjectFactory* factory) { FDBFactory = factory; }
    TDBObjectFactory* DBFactory() const { return FDBFactory; }
    // The kind's row writer ("U" + K + "Writer.T" + K + "Writer"), through the class registry.
    std::unique_ptr<TTableWriter> NewWriter() const;

private:
    TDBObjectFactory* FDBFactory = nullptr;  // not owned
};

// The destination factories the application publishes for the whole process (tests publish their
// own); none until published.
void PublishDestFactories(TDBObjectFactory* factory, TDBConvertObjectFactory* convertFactory);
TDBObjectFactory* PublishedDestFactory();
TDBConvertObjectFactory* PublishedDestConvertFactory();

}  // namespace dalvera
