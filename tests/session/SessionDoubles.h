// In-memory sources, writers and a destination catalogue that honour the reader and writer
// contracts, for driving the session model without files or databases.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UTableStruct.h"
#include "destination/UTableWriter.h"
#include "platform/UExceptions.h"
#include "session/USessionObjectFactory.h"
#include "session/USourceOptions.h"

namespace dalvera::test {

struct TMemTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// Sources by name; a TMemSourceOptions whose SourceFile is a name reads that table.
std::map<std::string, TMemTable>& MemTables();

class TMemReader : public TDataReader {
public:
    explicit TMemReader(std::string name) : FName(std::move(name)) {}
    void SetName(std::string name) { FName = std::move(name); }
    std::string ClassName() const override { return "TMemReader"; }
    void Open() override;
    void Close() override { FOpen = false; }
    void GotoIndex(int n) override { FRowNo = n; }
    bool NotEof() const override { return FOpen && FRowNo >= 1 && FRowNo <= TotalRows(); }
    void Next() override { ++FRowNo; }
    std::string FieldName(int i) const override { return Table().columns.at(static_cast<size_t>(i)); }
    std::string ColumnValue(int i) const override;
    int TotalRows() const override { return static_cast<int>(Table().rows.size()); }
    int FieldCount() const override { return static_cast<int>(Table().columns.size()); }
    std::string SourceDesc() const override { return "From Memory: " + FName; }
    std::string BadFileName() const override { return FName + "_bad.csv"; }

    int opens = 0;
    int closes = 0;

private:
    const TMemTable& Table() const;
    std::string FName;
    bool FOpen = false;
};

class TMemSourceOptions : public TFileSourceOptions {
public:
    std::string ClassName() const override { return "TMemSourceOptions"; }
    std::unique_ptr<TDataReader> CreateReader() override { return std::make_unique<TMemReader>(SourceFile); }
    // Points the reader at the current source, as a file source does before every use.
    void ConfigReader() override { static_cast<TMemReader&>(Reader()).SetName(SourceFile); }
};

// Records every call it gets. A value "BAD" fails SetValue, a record holding "WFAIL" fails Write,
// and AfterWork fails while failAfterWork is set.
class TRecordingWriter : public TTableWriter {
public:
    TRecordingWriter() { last = this; }
    ~TRecordingWriter() override {
        if (last == this) last = nullptr;
    }
    std::string ClassName() const override { return "TRecordingWriter"; }
    void BeforeWork() override {
        calls.push_back("BeforeWork");
        ++beforeWorks;
        if (lockedTable) throw EFileLocked("Table ORDERS is in use by another program");
    }
    void AfterWork() override;
    void NewRecord() override { current.clear(); }
    void SetValue(int i, const std::string& text) override;
    void Write() override;
    std::string WriterDesc() const override { return "To Memory"; }

    static inline TRecordingWriter* last = nullptr;
    static inline bool failAfterWork = false;
    static inline int beforeWorks = 0;
    static inline bool lockedTable = false;
    std::vector<std::string> calls;
    std::vector<std::string> written;
    std::vector<std::string> current;
    std::vector<std::string> FieldNames() const override;
    void SetTableStruct(TDBTableStruct* s) override { tableStruct = s; }
    void SetOutputFile(const std::string& file, const std::string& encoding) override {
        outputFile = file + "|" + encoding;
    }
    bool NeedInitBySourceTableStruct() const override { return false; }
    bool NeedReadSourceSample() const override { return true; }
    void ReadSourceSample(const TSampleRows& rows) override { sampleRows = rows.size(); }

    TDBTableStruct* tableStruct = nullptr;
    std::string outputFile;
    size_t sampleRows = 0;
};

class TFakeDictionary : public TDBDictionary {
public:
    struct TColumn {
        std::string name;
        std::string dbType;
        TFieldType type;
    };
    std::map<std::string, std::vector<TColumn>> tables;

    std::vector<std::string> GetSchemaNames() override { return {}; }
    std::string GetDefaultSchema() override { return {}; }
    std::vector<std::string> GetTableNames(const std::string&) override;
    std::vector<std::string> GetViewNames(const std::string&) override { return {}; }
    TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table) override;
    std::vector<std::pair<std::string, TFieldType>> FetchFieldNamesAndTypes(const std::string& sql) override;
    std::vector<std::string> GetKeyColumnCandidates(const std::string&, const std::string&) override { return {}; }
    std::string QualifiedName(const std::string&, const std::string& table) const override { return table; }

private:
    const std::vector<TColumn>& Table(const std::string& name) const;
};

class TFakeDBFactory : public TDBObjectFactory {
public:
    TFakeDBFactory() : TDBObjectFactory("Dbf", TNoParts{}) {}
    TDBDictionary* Dictionary() override { return &dictionary; }
    std::string DatabaseName() const override { return "/data/dbf"; }
    TFakeDictionary dictionary;
};

// Session types "MemToTable" (".ldr") over the memory source and the table destination.
class TTestSessionFactory : public TConvertSessionObjectFactory {
public:
    TTestSessionFactory() {
        RegisterExtensions();
        RegisterSessionFileSettings();
        RegisterClassNames();
    }

protected:
    void RegisterExtensions() override { FExtensions[".ldr"] = "MemToTable"; }
    void RegisterSessionFileSettings() override {
        FSessionFileSettings["MemToTable"] = {"FileSessionList", "Load File(*.ldr)|*.ldr", "ldr", "Load"};
    }
    void RegisterClassNames() override {
        AddSourceClass("Mem", "SourceOptions", "MemSourceOptions");
        AddDestClass("Table", "DestOptions", "TableDestOptions");
    }
};

// Registers the doubles and publishes a fake destination for the life of the object.
class TSessionWorld {
public:
    TSessionWorld();
    ~TSessionWorld();
    TFakeDBFactory db;
    TDBConvertObjectFactory convert;
    TTestSessionFactory sessions;
};

}  // namespace dalvera::test
