// The catalogue reader of the destination database: table names, field names, field database
// types, columns and indexes, and the few catalogue statements.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dataaccess/UFieldTypes.h"
#include "destination/UTableInfo.h"
#include "platform/UNameList.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TUniConnection;

class TDBDictionary : public TObject {
public:
    // The destination connection (not owned); readers of the catalogue go through it.
    virtual void SetConnection(TUniConnection* connection) { FConnection = connection; }
    TUniConnection* Connection() const { return FConnection; }

    virtual std::string NormalizeName(const std::string& name) const { return name; }
    virtual std::vector<std::string> GetSchemaNames() = 0;
    virtual std::string GetDefaultSchema() = 0;
    virtual std::vector<std::string> GetTableNames(const std::string& schema) = 0;
    virtual std::vector<std::string> GetViewNames(const std::string& schema) = 0;
    // Field name -> database type text, one pair per column in table order.
    virtual TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table) = 0;
    // Result field names and data types of a statement that returns no rows.
    virtual std::vector<std::pair<std::string, TFieldType>> FetchFieldNamesAndTypes(const std::string& sql) = 0;
    virtual std::vector<std::string> GetKeyColumnCandidates(const std::string& schema, const std::string& table) = 0;
    virtual std::string QualifiedName(const std::string& schema, const std::string& table) const = 0;
    // The files that hold the table, existing or not (for DBF: the table file and the names of
    // its memo, index and index-mark files); empty when the kind keeps no table in files.
    virtual std::vector<std::string> TableFiles(const std::string& schema, const std::string& table) const {
        (void)schema;
        (void)table;
        return {};
    }
    virtual std::string DropTableSQL(const std::string& schema, const std::string& table) const {
        return "drop table " + QualifiedName(schema, table);
    }

    std::string SelectAllSQL(const std::string& schema, const std::string& table) const {
        return "select * from " + QualifiedName(schema, table);
    }
    std::string SelectCountSQL(const std::string& schema, const std::string& table) const {
        return "select count(1) from " + QualifiedName(schema, table);
    }

protected:
    TUniConnection* FConnection = nullptr;
};

}  // namespace dalvera
