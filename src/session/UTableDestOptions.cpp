/*
 * Holds and stores the destination side of a session: the schema name, the table settings (load
 * type, update key, packing and optional SQL output) and the destination fields with their date
 * formats and null values. TTableDestOptions saves the schema and table into the same section as
 * its field list and loads them back in that order. For a conversion, ConfigWriter chooses an SQL
 * file writer when SQL output is on with a file name, and otherwise a database writer from the
 * published destination factory; both write through the shared TableStruct. RefreshStruct rebuilds
 * TableStruct from the table settings and overlays the given fields.
 */
#include "session/UTableDestOptions.h"

#include <ctime>
#include <set>

#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UFileWriter.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// The position is the stored number: Append 0, Replace 1, Update 2, Upsert 3.
const char* const kLoadTypes[] = {"Append", "Replace", "Update", "Upsert"};

// The stored number of a load type; -1 for one that is not stored ("Struct Only").
int LoadTypeNumber(const std::string& loadType) {
    if (Trim(loadType).empty()) return 1;  // none chosen: saved as "Replace"
    for (int i = 0; i < 4; ++i)
        if (SameText(loadType, kLoadTypes[i])) return i;
    // Unlisted types such as "Struct Only" get -1, so SaveToFile writes no LoadType and loading
    // then falls back to 0, Append.
    return -1;
}

// Raises when a field is named twice (names compare ignoring case and surrounding blanks): the
// second would take a value meant for the first.
void CheckFieldsNamedOnce(const std::vector<std::string>& fieldNames, const std::string& context) {
    // Names are lowered and trimmed before insertion, so " ID" and "id" count as the same field.
    std::set<std::string> seen;
    for (const std::string& name : fieldNames)
        if (!seen.insert(LowerCase(Trim(name))).second)
            throw EDalveraError(context + ", the field " + name + " is named twice in DestFields.");
}

}  // namespace

void TDestSchemaOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "DestSchema", SchemaName);
}

void TDestSchemaOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    // Sessions that use the older key "Schema" still load.
    SchemaName = ReadWithOlderKey(file, section, "DestSchema", "Schema");
}

bool TDestSchemaOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TDestSchemaOptions*>(&other);
    return o != nullptr && SchemaName == o->SchemaName;
}

bool TDestTableOptions::UsesUpdateKey() const {
    return SameText(LoadType, "Update") || SameText(LoadType, "Upsert");
}

void TDestTableOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "DestTable", TableName);
    const int number = LoadTypeNumber(LoadType);
    // A load type without a number leaves the key out rather than writing -1.
    if (number >= 0) file.WriteInteger(section, "LoadType", number);
    // The update key is written only for Update and Upsert, where it is used.
    if (UsesUpdateKey()) file.WriteString(section, "UpdateKey", UpdateKey);
    // Only a true value is written; a missing key loads as false.
    if (PackAfterReplace) file.WriteBool(section, "PackAfterReplace", true);
    file.WriteBool(section, "SaveToSql", SaveToSql);
    file.WriteString(section, "SaveToSqlFile", SqlFileName);
    file.WriteString(section, "SqlToSqlEncoding", SqlFileEncoding);
}

void TDestTableOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    TableName = ReadWithOlderKey(file, section, "DestTable", "Table");
    const long long number = ReadNumber(file, section, "LoadType", 0);
    // Numbers outside 0 to 3 are rejected before they index kLoadTypes.
    if (number < 0 || number > 3)
        throw EDalveraError("TDestTableOptions.LoadFromFile, LoadType " + std::to_string(number) +
                            " is none of 0 (Append), 1 (Replace), 2 (Update), 3 (Upsert).");
    LoadType = kLoadTypes[number];
    UpdateKey = ReadSessionValue(file, section, "UpdateKey");
    PackAfterReplace = ReadFlag(file, section, "PackAfterReplace", false);
    SaveToSql = ReadFlag(file, section, "SaveToSql", false);
    SqlFileName = SessionPath(file, ReadSessionValue(file, section, "SaveToSqlFile"));
    SqlFileEncoding = ReadSessionValue(file, section, "SqlToSqlEncoding");
    // The encoding name is only checked; an unknown one fails the load and lists the known names.
    TFileEncoding encoding;
    if (!FileEncodingOfName(SqlFileEncoding, encoding))
        throw EDalveraError("TDestTableOptions.LoadFromFile, unknown SqlToSqlEncoding \"" + SqlFileEncoding +
                            "\"; the encodings are " + FileEncodingNames() + ".");
}

bool TDestTableOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TDestTableOptions*>(&other);
    // The load type compares ignoring case, and the update key counts only when this side uses
    // one, as in SaveToFile.
    return o != nullptr && TableName == o->TableName && SameText(LoadType, o->LoadType) &&
           (!UsesUpdateKey() || UpdateKey == o->UpdateKey) && PackAfterReplace == o->PackAfterReplace &&
           SaveToSql == o->SaveToSql &&
           SqlFileName == o->SqlFileName && SqlFileEncoding == o->SqlFileEncoding;
}

// The structure is tied to the published destination factory from the start, so DestText and
// DataFiles can reach it.
TTableDestOptions::TTableDestOptions() { TableStruct.SetFactory(PublishedDestFactory()); }

TTableDestOptions::~TTableDestOptions() = default;

void TTableDestOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    // Every check runs before any write, so a failed save writes nothing to the section.
    CheckFieldsNamedOnce(FieldNames, "Cannot save the destination fields");
    std::vector<std::string> entries;
    for (const std::string& name : FieldNames) {
        const std::string date = DateFormats.Value(name), null = NullValues.Value(name);
        // The list has no escape: such a text would load back as other fields.
        for (const std::string* part : {&name, &date, &null})
            if (part->find_first_of("|#") != std::string::npos)
                throw EDalveraError("Cannot save destination field " + name + ": \"" + *part +
                                    "\" contains \"|\" or \"#\", which the session file cannot hold.");
        // Each field becomes name#type#date#null; a field with date "yyyy-mm-dd" and no null text
        // ends in "#yyyy-mm-dd#", and its type part is not read back on load.
        entries.push_back(name + "#" + TableStruct.FieldDBTypes.Value(name) + "#" + date + "#" + null);
    }
    Schema.SaveToFile(file, section);
    Table.SaveToFile(file, section);
    file.WriteString(section, "DestFields", JoinList(entries));
}

// The separator is the first of '#', ',' and '*' found anywhere in the list, so '#' wins whenever
// present; '#' is also the default.
char FieldListSeparator(const std::string& value) {
    for (char candidate : {'#', ',', '*'})
        if (value.find(candidate) != std::string::npos) return candidate;
    return '#';
}

void TTableDestOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    Schema.LoadFromFile(file, section);
    Table.LoadFromFile(file, section);
    // The table carries the schema name loaded just before it.
    Table.SchemaName = Schema.SchemaName;
    // Loading replaces the fields instead of adding to those already held.
    ClearFields();
    // Only the front of the list is trimmed: the list ends with the null-value text of the last
    // field, where blanks and control characters are the value (saving quotes them to keep them).
    const std::string value = TrimLeft(ReadWithOlderKey(file, section, "DestFields", "Fields"));
    if (Trim(value).empty()) return;
    const char separator = FieldListSeparator(value);
    for (const std::string& entry : SplitList(value)) {
        const std::vector<std::string> parts = SplitList(entry, separator);
        // An entry needs at least name, type and one more part.
        if (parts.size() < 3) throw EDalveraError("TTableDestOptions.LoadFromFile, Parse Fields Error.");
        TDestItemInfo info;
        info.FieldName = parts[0];
        // Three parts are name, type and null value with no date format; with four or more, parts
        // 2 and 3 are the date format and null value and any more are ignored.
        if (parts.size() == 3) {
            info.NullValue = parts[2];
        } else {
            info.DateFormat = parts[2];
            info.NullValue = parts[3];
        }
        AddField(info);
    }
    // Duplicates are checked after the whole list is read, so a session naming a field twice fails
    // to load.
    CheckFieldsNamedOnce(FieldNames, "TTableDestOptions.LoadFromFile");
}

bool TTableDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TTableDestOptions*>(&other);
    // The field lists must match in order as well as content.
    if (o == nullptr || !Schema.Equals(o->Schema) || !Table.Equals(o->Table) || FieldNames != o->FieldNames) return false;
    // Field by field, as saving writes them: the order of the setting lists follows the order in
    // which settings were given, which differs after a save when a field is listed twice.
    for (const std::string& name : FieldNames)
        if (DateFormats.ValueRef(name) != o->DateFormats.ValueRef(name) ||
            NullValues.ValueRef(name) != o->NullValues.ValueRef(name))
            return false;
    return true;
}

std::string TTableDestOptions::Description() const {
    // Lines are separated by CR LF; a field with no recorded type shows nothing after "=".
    std::string text = "DestOptions class " + ClassName() + "\r\n" + DestText() + "\r\nDest Field Type:";
    for (const std::string& name : TableStruct.FieldNames) {
        auto it = TableStruct.FieldTypes.find(name);
        text += "\r\n" + name + "=" + (it == TableStruct.FieldTypes.end() ? std::string() : FieldTypeName(it->second));
    }
    text += "\r\nDest All Field DB Type:";
    for (const auto& [name, type] : TableStruct.FieldDBTypes) text += "\r\n" + name + "=" + type;
    return text;
}

void TTableDestOptions::CreateWriters() {
    // The database writer is created once and kept until FreeWriters.
    if (!FDBWriter) {
        TDBConvertObjectFactory* factory = PublishedDestConvertFactory();
        // Without a published destination factory there is nothing to write to.
        if (factory == nullptr) throw EDalveraError("No destination database");
        FDBWriter = factory->NewWriter();
    }
}

void TTableDestOptions::FreeWriters() {
    // FWriter does not own its writer; it points at one of the two below and is cleared with them.
    FWriter = nullptr;
    FDBWriter.reset();
    FSqlWriter.reset();
}

void TTableDestOptions::ConfigWriter() {
    // SQL output needs both the flag and a non-blank file name; otherwise the database writer is
    // used.
    if (Table.SaveToSql && !Trim(Table.SqlFileName).empty()) {
        if (!FSqlWriter)
            FSqlWriter = TRttiUtil::CreateAs<TTableWriter>(TRttiUtil::QualifiedName("SqlWriter"), "TSqlWriter");
        FSqlWriter->SetOutputFile(Table.SqlFileName, Table.SqlFileEncoding);
        FSqlWriter->SetTableStruct(&TableStruct);
        FWriter = FSqlWriter.get();
    } else {
        CreateWriters();
        FDBWriter->SetTableStruct(&TableStruct);
        FWriter = FDBWriter.get();
    }
}

std::vector<std::string> TTableDestOptions::AfterItem(bool succeeded) {
    // Only the database writer reports after an item; with SQL output or no writer the list is
    // empty.
    if (!FDBWriter || FWriter != FDBWriter.get()) return {};
    return FDBWriter->AfterItem(succeeded, Table.PackAfterReplace);
}

// "Struct Only" matches ignoring case and surrounding blanks; every other load type writes data.
bool TTableDestOptions::WritesData() const { return !SameText(Trim(Table.LoadType), "Struct Only"); }

std::string TTableDestOptions::DestText() const {
    const TDBObjectFactory* factory = TableStruct.Factory();
    const std::string database = factory != nullptr ? factory->DatabaseName() : std::string();
    // The schema prefix appears only when set, giving "Table: s.t" or "Table: t".
    return "DB: " + database + ", Table: " + (Schema.SchemaName.empty() ? "" : Schema.SchemaName + ".") + Table.TableName;
}

std::string TTableDestOptions::DestName() const { return Trim(Table.TableName); }

std::vector<std::string> TTableDestOptions::DataFiles() const {
    TDBObjectFactory* factory = TableStruct.Factory();
    // With no factory, dictionary or table name there are no files to report.
    if (factory == nullptr || factory->Dictionary() == nullptr || Trim(Table.TableName).empty()) return {};
    return factory->Dictionary()->TableFiles(Schema.SchemaName, Table.TableName);
}

std::string TTableDestOptions::OutputFile() const {
    if (!Table.SaveToSql || Trim(Table.SqlFileName).empty()) return {};
    // The file name is expanded against the current local time.
    const std::time_t t = std::time(nullptr);
    std::tm now;
    localtime_r(&t, &now);
    return TFileWriter::ExpandFileName(Table.SqlFileName, now);
}

void TTableDestOptions::InitFieldsFromStruct() {
    for (const std::string& name : TableStruct.FieldNames) {
        TDestItemInfo info;
        info.FieldName = name;
        // Date fields start with "auto detect" as their format.
        if (TableStruct.IsDateField(name)) info.DateFormat = "auto detect";
        AddField(info);
    }
}

void TTableDestOptions::RefreshStruct() {
    TableStruct.Clear();
    TableStruct.SetFactory(PublishedDestFactory());
    // A blank table name leaves the structure empty but still tied to the factory.
    if (Trim(Table.TableName).empty()) return;
    TableStruct.SchemaName = Schema.SchemaName;
    TableStruct.TableName = Table.TableName;
    TableStruct.LoadType = Table.LoadType;
    TableStruct.UpdateKey = Table.UpdateKey;
    TableStruct.FillStruct();
    // With no given fields the structure keeps the fields FillStruct read from the table.
    if (FieldNames.empty()) return;
    TableStruct.SetFieldNames(FieldNames);
    TableStruct.DateFormats = DateFormats;
    TableStruct.NullIfValues = NullValues;
}

}  // namespace dalvera
