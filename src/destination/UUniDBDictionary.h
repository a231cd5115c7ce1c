// The catalogue reader over a connection of the data-access layer, and its DBF variant.
#pragma once

#include <memory>

#include "destination/UDBDictionary.h"
#include "destination/UDBHelper.h"

namespace dalvera {

class TUniDBDictionary : public TDBDictionary {
public:
    std::string ClassName() const override { return "TUniDBDictionary"; }
    // Also creates the kind's helper from the connection's provider name.
    void SetConnection(TUniConnection* connection) override;

    std::vector<std::string> GetSchemaNames() override { return {}; }
    std::string GetDefaultSchema() override { return {}; }
    // Catalogue "Tables" of type "TABLE" / "VIEW".
    std::vector<std::string> GetTableNames(const std::string& schema) override;
    std::vector<std::string> GetViewNames(const std::string& schema) override;
    // "decimal"/"numeric" as t(precision,scale); "varchar", "nvarchar", "char", "nchar",
    // "vargraphic", "varbinary" as t(length); any other type as it is; lower case.
    TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table) override;
    std::vector<std::pair<std::string, TFieldType>> FetchFieldNamesAndTypes(const std::string& sql) override;
    // Single-column unique indexes.
    std::vector<std::string> GetKeyColumnCandidates(const std::string& schema, const std::string& table) override;
    std::string QualifiedName(const std::string& schema, const std::string& table) const override;
    // Names of the result fields of "select * ... where 1=0"; an empty list when that fails.
    std::vector<std::string> GetFieldNames(const std::string& schema, const std::string& table);
    TTableInfo GetTableInfo(const std::string& schema, const std::string& table);
    std::string DatabaseName() const;
    TDBHelper& Helper() const { return *FHelper; }

protected:
    virtual void LoadIndexes(const std::string& schema, const std::string& table, TTableInfo& info);
    void LoadColumns(const std::string& schema, const std::string& table, TTableInfo& info);

    std::unique_ptr<TDBHelper> FHelper;
};

class TDBFDBDictionary : public TUniDBDictionary {
public:
    std::string ClassName() const override { return "TDBFDBDictionary"; }
    std::vector<std::string> GetViewNames(const std::string&) override { return {}; }
    // Every indexed column.
    std::vector<std::string> GetKeyColumnCandidates(const std::string& schema, const std::string& table) override;
    // <folder>/<table>.DBF and the same name with ".DBT", ".FPT", ".SMT", ".MDX", ".CDX" and
    // ".DBF.REINDEX" (the engine finds each in any letter case); empty for a name that is no
    // plain table name.
    std::vector<std::string> TableFiles(const std::string& schema, const std::string& table) const override;
    // "drop table " + the table name, unquoted, without schema.
    std::string DropTableSQL(const std::string& schema, const std::string& table) const override;

protected:
    // Each "IndexColumns" row but "DELETED" is a non-unique index named after its column.
    void LoadIndexes(const std::string& schema, const std::string& table, TTableInfo& info) override;
};

}  // namespace dalvera
