// The destination of a session that loads a database table: schema, table, load type, update
// key, the optional SQL script written instead of the table, and the mapped fields.
//
// Stored keys, in writing order: "DestSchema" (older "Schema"), "DestTable" (older "Table"),
// "LoadType" (0 Append, 1 Replace, 2 Update, 3 Upsert; not written for "Struct Only"),
// "UpdateKey" (only for Update and Upsert), "PackAfterReplace" (written only when set),
// "SaveToSql", "SaveToSqlFile", "SqlToSqlEncoding",
// "DestFields" (older "Fields"): entries name#type#date format#null value joined by "|".
// A session does not load with another load type number, an encoding name the SQL file writer
// does not know, or a field named twice.
#pragma once

#include <memory>
#include <string>

#include "destination/UTableStruct.h"
#include "destination/UTableWriter.h"
#include "session/UDestOptions.h"

namespace dalvera {

class TDestSchemaOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TDestSchemaOptions"; }
    std::string SchemaName;
    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TDestTableOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TDestTableOptions"; }
    std::string TableName;
    std::string LoadType;  // "Append", "Replace", "Update", "Upsert", "Struct Only"; empty = none chosen
    std::string UpdateKey;
    // A "Replace" that stored every row packs the table right after (PACK).
    bool PackAfterReplace = false;
    bool SaveToSql = false;
    std::string SqlFileName;
    std::string SqlFileEncoding;
    std::string SchemaName;  // copied from the schema options after loading

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    bool UsesUpdateKey() const;
};

class TTableDestOptions : public TDestOptions {
public:
    TTableDestOptions();
    ~TTableDestOptions() override;
    std::string ClassName() const override { return "TTableDestOptions"; }

    TDestSchemaOptions Schema;
    TDestTableOptions Table;
    TDBTableStruct TableStruct;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { RefreshStruct(); }
    std::string Description() const override;

    void CreateWriters() override;
    void FreeWriters() override;
    void ConfigWriter() override;
    bool WritesData() const override;
    std::string DestText() const override;
    std::string DestName() const override;
    void InitFieldsFromStruct() override;
    std::vector<std::string> AfterItem(bool succeeded) override;
    // The table's files as the destination database names them.
    std::vector<std::string> DataFiles() const override;
    // The SQL script of "Save To SQL File", its date placeholders filled in as now.
    std::string OutputFile() const override;

    // Reads the destination table's fields, then narrows them to the mapped fields with their
    // date formats and null values.
    void RefreshStruct();

private:
    std::unique_ptr<TTableWriter> FDBWriter;
    std::unique_ptr<TTableWriter> FSqlWriter;
};

// The part separator of a "DestFields" value: "#" when the value holds one, else the first of
// "," and "*" that it holds, else "#".
char FieldListSeparator(const std::string& value);

}  // namespace dalvera
