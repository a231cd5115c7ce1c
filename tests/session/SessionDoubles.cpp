#include "SessionDoubles.h"

#include "app/UApp.h"
#include "destination/UTableStruct.h"

namespace dalvera::test {

std::map<std::string, TMemTable>& MemTables() {
    static std::map<std::string, TMemTable> tables;
    return tables;
}

const TMemTable& TMemReader::Table() const {
    auto it = MemTables().find(FName);
    if (it == MemTables().end()) throw EDalveraError("Can not find file: " + FName);
    return it->second;
}

void TMemReader::Open() {
    Table();
    FOpen = true;
    FRowNo = 1;
    ++opens;
}

std::string TMemReader::ColumnValue(int i) const {
    return Table().rows.at(static_cast<size_t>(FRowNo - 1)).at(static_cast<size_t>(i));
}

std::vector<std::string> TRecordingWriter::FieldNames() const {
    return tableStruct != nullptr ? tableStruct->FieldNames.Items() : std::vector<std::string>();
}

void TRecordingWriter::AfterWork() {
    calls.push_back("AfterWork");
    if (failAfterWork) throw EDalveraError("commit failed: disk full");
}

void TRecordingWriter::SetValue(int, const std::string& text) {
    if (text == "BAD") throw EConvertError("'BAD' is not a valid number");
    current.push_back(text);
}

void TRecordingWriter::Write() {
    std::string row;
    for (const std::string& v : current) {
        if (v == "WFAIL") throw EDalveraError("row rejected");
        row += (row.empty() ? "" : ",") + v;
    }
    written.push_back(row);
}

std::vector<std::string> TFakeDictionary::GetTableNames(const std::string&) {
    std::vector<std::string> names;
    for (const auto& [name, columns] : tables) names.push_back(name);
    return names;
}

const std::vector<TFakeDictionary::TColumn>& TFakeDictionary::Table(const std::string& name) const {
    auto it = tables.find(name);
    if (it == tables.end()) throw EDalveraError("no such table: " + name);
    return it->second;
}

TNameValueList TFakeDictionary::GetDBFieldTypes(const std::string&, const std::string& table) {
    TNameValueList types;
    for (const TColumn& c : Table(table)) types.SetValue(c.name, c.dbType);
    return types;
}

std::vector<std::pair<std::string, TFieldType>> TFakeDictionary::FetchFieldNamesAndTypes(const std::string& sql) {
    // "select * from T where 1=0"
    const std::string table = sql.substr(14, sql.find(' ', 14) - 14);
    std::vector<std::pair<std::string, TFieldType>> fields;
    for (const TColumn& c : Table(table)) fields.emplace_back(c.name, c.type);
    return fields;
}

TSessionWorld::TSessionWorld() {
    RegisterCoreClasses();
    TRttiUtil::RegisterShort<TMemSourceOptions>("MemSourceOptions");
    TRttiUtil::Register("UDBFWriter.TDBFWriter", [] { return std::unique_ptr<TObject>(new TRecordingWriter()); });
    TRttiUtil::Register("USqlWriter.TSqlWriter", [] { return std::unique_ptr<TObject>(new TRecordingWriter()); });
    convert.SetDBFactory(&db);
    PublishDestFactories(&db, &convert);
    db.dictionary.tables["ORDERS"] = {{"ID", "numeric(10,0)", TFieldType::ftFloat},
                                      {"NAME", "varchar(30)", TFieldType::ftString},
                                      {"SHIPPED", "date", TFieldType::ftDate}};
}

TSessionWorld::~TSessionWorld() {
    TRecordingWriter::failAfterWork = false;
    TRecordingWriter::lockedTable = false;
    PublishDestFactories(nullptr, nullptr);
    MemTables().clear();
}

}  // namespace dalvera::test
