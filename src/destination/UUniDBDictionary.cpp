#include "destination/UUniDBDictionary.h"

#include "dataaccess/UUniMetaData.h"
#include "dataaccess/UUniQuery.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"

namespace dalvera {

void TUniDBDictionary::SetConnection(TUniConnection* connection) {
    TDBDictionary::SetConnection(connection);
    const std::string kind = TDBObjectFactory::NormalizeKind(connection != nullptr ? connection->ProviderName() : "");
    const std::string helper = TDBObjectFactory::ConventionClassName(kind, "DBHelper");
    if (TRttiUtil::IsRegistered(helper))
        FHelper = TRttiUtil::CreateAs<TDBHelper>(helper, "TDBHelper");
    else
        FHelper = std::make_unique<TDBFDBHelper>();
}

std::string TUniDBDictionary::QualifiedName(const std::string& schema, const std::string& table) const {
    return FHelper ? FHelper->QualifiedName(schema, table) : table;
}

std::string TUniDBDictionary::DatabaseName() const { return FConnection != nullptr ? FConnection->Database : ""; }

static std::vector<std::string> TablesOfType(TUniConnection& c, const std::string& schema, const std::string& type) {
    TUniMetaData meta(c);
    std::vector<std::string> names;
    TDAOptions restrictions{{"TABLE_TYPE", type}};
    if (!schema.empty()) restrictions["TABLE_SCHEMA"] = schema;
    for (const TDAMetaRow& row : meta.Rows("Tables", restrictions))
        if (SameText(row.at("TABLE_TYPE").AsText(), type)) names.push_back(row.at("TABLE_NAME").AsText());
    return names;
}

std::vector<std::string> TUniDBDictionary::GetTableNames(const std::string& schema) {
    return TablesOfType(*FConnection, schema, "TABLE");
}

std::vector<std::string> TUniDBDictionary::GetViewNames(const std::string& schema) {
    return TablesOfType(*FConnection, schema, "VIEW");
}

static std::string Value(const TDAMetaRow& row, const char* column) {
    auto it = row.find(column);
    return it == row.end() ? std::string() : it->second.AsText();
}

TNameValueList TUniDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table) {
    TLog::GetLogger().Info("TDBDictionary.GetDBFieldTypes: " + schema + "." + table);
    TUniMetaData meta(*FConnection);
    TNameValueList types;
    for (const TDAMetaRow& row : meta.Rows("Columns", {{"TABLE_SCHEMA", NormalizeName(schema)}, {"TABLE_NAME", NormalizeName(table)}})) {
        const std::string t = LowerCase(Value(row, "DATA_TYPE"));
        std::string text = t;
        if (t == "decimal" || t == "numeric")
            text = t + "(" + Value(row, "DATA_PRECISION") + "," + Value(row, "DATA_SCALE") + ")";
        else if (t == "varchar" || t == "nvarchar" || t == "char" || t == "nchar" || t == "vargraphic" || t == "varbinary")
            text = t + "(" + Value(row, "DATA_LENGTH") + ")";
        types.SetValue(Value(row, "COLUMN_NAME"), text);
    }
    return types;
}

std::vector<std::pair<std::string, TFieldType>> TUniDBDictionary::FetchFieldNamesAndTypes(const std::string& sql) {
    TUniQuery query(*FConnection);
    query.SetSQL(sql);
    query.Open();
    std::vector<std::pair<std::string, TFieldType>> fields;
    for (int i = 0; i < query.FieldCount(); ++i) fields.emplace_back(query.FieldName(i), query.FieldType(i));
    query.Close();
    return fields;
}

std::vector<std::string> TUniDBDictionary::GetFieldNames(const std::string& schema, const std::string& table) {
    const std::string sql = SelectAllSQL(schema, table) + " where 1=0";
    TLog::GetLogger().Info("TDBDictionary.GetFieldNames: " + sql);
    std::vector<std::string> names;
    try {
        for (auto& [name, type] : FetchFieldNamesAndTypes(sql)) names.push_back(name);
    } catch (const std::exception&) {
        // A table that cannot be read has no field names to offer.
    }
    return names;
}

void TUniDBDictionary::LoadColumns(const std::string& schema, const std::string& table, TTableInfo& info) {
    TUniMetaData meta(*FConnection);
    for (const TDAMetaRow& row : meta.Rows("Columns", {{"TABLE_SCHEMA", NormalizeName(schema)}, {"TABLE_NAME", NormalizeName(table)}})) {
        const std::string name = Value(row, "COLUMN_NAME");
        const std::string t = LowerCase(Value(row, "DATA_TYPE"));
        std::string text = t;
        if (t == "decimal" || t == "numeric") {
            text = t + "(" + Value(row, "DATA_PRECISION") + "," + Value(row, "DATA_SCALE") + ")";
        } else if (t == "varchar" || t == "nvarchar" || t == "varchar2" || t == "nvarchar2" || t == "vargraphic" ||
                   t == "varbinary") {
            const std::string length = Value(row, "DATA_LENGTH");
            text = t + "(" + (length == "-1" ? std::string("MAX") : length) + ")";
        } else if (t == "char" || t == "nchar") {
            text = t + "(" + Value(row, "DATA_LENGTH") + ")";
        }
        // A provider that knows its own type words (the DBF engine) gives them with the row.
        const std::string own = Value(row, "DBF_TYPE");
        if (!own.empty()) text = own;
        info.Columns.Add(name);
        info.ColumnTypes.SetValue(name, text);
        info.NotNullFlags.SetValue(name, TTableInfo::BoolText(Value(row, "NULLABLE") == "0"));
        info.DefaultValues.SetValue(name, Value(row, "DEFAULT_VALUE"));
    }
}

void TUniDBDictionary::LoadIndexes(const std::string& schema, const std::string& table, TTableInfo& info) {
    TUniMetaData meta(*FConnection);
    const TDAOptions restrictions{{"TABLE_SCHEMA", NormalizeName(schema)}, {"TABLE_NAME", NormalizeName(table)}};
    for (const TDAMetaRow& row : meta.Rows("Indexes", restrictions))
        info.IndexKinds.SetValue(Value(row, "INDEX_NAME"), TTableInfo::TextBool(Value(row, "UNIQUE")) ? "UNIQUE" : "NON_UNIQUE");
    for (const TDAMetaRow& row : meta.Rows("IndexColumns", restrictions)) {
        const std::string index = Value(row, "INDEX_NAME");
        const std::string columns = info.IndexColumns.Value(index);
        info.IndexColumns.SetValue(index, columns.empty() ? Value(row, "COLUMN_NAME") : columns + "," + Value(row, "COLUMN_NAME"));
    }
}

TTableInfo TUniDBDictionary::GetTableInfo(const std::string& schema, const std::string& table) {
    TLog::GetLogger().Info("TDBDictionary.GetTableInfo: " + schema + "." + table);
    TTableInfo info;
    info.SchemaName = schema;
    info.TableName = table;
    LoadColumns(schema, table, info);
    LoadIndexes(schema, table, info);
    return info;
}

std::vector<std::string> TUniDBDictionary::GetKeyColumnCandidates(const std::string& schema, const std::string& table) {
    TTableInfo scratch;
    LoadIndexes(schema, table, scratch);
    std::vector<std::string> keys;
    for (const auto& [index, kind] : scratch.IndexKinds) {
        const std::string columns = scratch.IndexColumns.Value(index);
        if (kind == "UNIQUE" && !columns.empty() && columns.find(',') == std::string::npos) keys.push_back(columns);
    }
    return keys;
}

void TDBFDBDictionary::LoadIndexes(const std::string& schema, const std::string& table, TTableInfo& info) {
    TUniMetaData meta(*FConnection);
    TDAMetaRows rows;
    try {
        rows = meta.Rows("IndexColumns", {{"TABLE_SCHEMA", schema}, {"TABLE_NAME", table}});
    } catch (const std::exception&) {
        rows = meta.Rows("IndexColumns", {{"TABLE_SCHEMA", schema}, {"TABLE_NAME", "[" + table + "]"}});
    }
    for (const TDAMetaRow& row : rows) {
        const std::string column = Value(row, "COLUMN_NAME");
        if (column.empty() || SameText(column, "DELETED")) continue;
        info.IndexKinds.SetValue(column, "NON_UNIQUE");
        info.IndexColumns.SetValue(column, column);
    }
}

std::vector<std::string> TDBFDBDictionary::GetKeyColumnCandidates(const std::string& schema, const std::string& table) {
    TTableInfo scratch;
    LoadIndexes(schema, table, scratch);
    std::vector<std::string> keys;
    for (const auto& [index, kind] : scratch.IndexKinds) keys.push_back(scratch.IndexColumns.Value(index));
    return keys;
}

std::vector<std::string> TDBFDBDictionary::TableFiles(const std::string&, const std::string& table) const {
    std::string name = Trim(table);
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '[' && name.back() == ']')))
        name = name.substr(1, name.size() - 2);
    if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".dbf")) name.resize(name.size() - 4);
    const std::string folder = DatabaseName();
    if (name.empty() || folder.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return {};
    std::vector<std::string> files;
    for (const char* ext : {".DBF", ".DBT", ".FPT", ".SMT", ".MDX", ".CDX", ".DBF.REINDEX"})
        files.push_back(IncludeTrailingPathDelimiter(folder) + name + ext);
    return files;
}

std::string TDBFDBDictionary::DropTableSQL(const std::string&, const std::string& table) const {
    return "drop table " + table;
}

}  // namespace dalvera
