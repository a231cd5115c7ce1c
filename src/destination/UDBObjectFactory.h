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

#include "platform/URttiUtil.h"

namespace dalvera {

class TDBDictionary;
class TTableWriter;

class TDBLogon;
class TUniSqlExecutor;
class TUniConnection;

// One per database kind: owns the kind's logon (with its connection), its catalogue reader and
// its SQL executor, created by convention name when the factory is built.
class TDBObjectFactory : public TObject {
public:
    explicit TDBObjectFactory(std::string dbType);
    ~TDBObjectFactory() override;
    std::string ClassName() const override { return "TDBObjectFactory"; }

    // The kind as given ("Dbf"), not normalised.
    virtual std::string DBType() const { return FDBType; }
    // The catalogue reader of the kind's connection.
    virtual TDBDictionary* Dictionary() { return FDictionary.get(); }
    // The database as shown to the user (for DBF the folder).
    virtual std::string DatabaseName() const;
    TDBLogon* Logon() const { return FLogon.get(); }
    TUniSqlExecutor* SqlExecutor() const { return FSqlExecutor.get(); }
    TUniConnection* Connection() const;

    // Kind names normalised on their lower-case text: contains "postgres" -> "Postgres",
    // "sql server" -> "MsSql", "mysql" -> "Mysql", "sqlite" -> "Sqlite", "dbf" -> "DBF";
    // otherwise unchanged.
    static std::string NormalizeKind(const std::string& kind);
    // "U" + K + role + ".T" + K + role for the normalised kind K.
    static std::string ConventionClassName(const std::string& kind, const std::string& role);
    static bool KindAvailable(const std::string& kind);

    // Logon of the kind's connection. `param` answers the value of a command-line parameter by
    // name; a section logon reads the keys of that section of a session file. A failed logon
    // raises "Can not via cmd login database " + database + ". " + reason (or "... via ini ...");
    // options that cannot be applied raise their own message.
    using TParamLookup = std::function<std::string(const std::string& name)>;
    virtual void LogonFromParams(const TParamLookup& param);
    virtual void LogonFromIni(const std::string& fileName, const std::string& section);
    virtual bool Connected() const;
    // Runs an SQL script on the open connection; the first failing statement raises its error.
    virtual void ExecuteSqlScript(const std::string& script);

protected:
    // A factory without logon, catalogue or executor, for stand-ins that provide their own.
    struct TNoParts {};
    TDBObjectFactory(std::string dbType, TNoParts);

private:
    std::string FDBType;
    std::unique_ptr<TDBLogon> FLogon;
    std::unique_ptr<TDBDictionary> FDictionary;
    std::unique_ptr<TUniSqlExecutor> FSqlExecutor;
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
