/*
 * Implements the source side of a session: saving and loading a column selection, reading a
 * preview of column names and sample rows, and readying the selection for one conversion.
 * PrepareConvert runs its steps in a fixed order. It restores the given selection after an
 * automatic one, loads the preview and drops a selection that does not fit. It then selects every
 * column when none is left, fills names from indexes, builds the table structure and configures
 * the reader. DataReader hands out the lazily created reader, or wraps it to the chosen columns.
 * The file subclass adds a file and web address, and the one-item set passes every call to a
 * single source created by class name through the factory.
 */
#include "session/USourceOptions.h"

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "session/USessionObjectFactory.h"

namespace dalvera {

void TSourceOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    std::vector<std::string> columns;
    // The session file stores column numbers 1-based, so index 0 is written as "1".
    for (int index : SelectedIndexes) columns.push_back(std::to_string(index + 1));
    file.WriteString(section, "Columns", JoinList(columns));
    file.WriteString(section, "SelectedColumnNames", JoinList(SelectedNames));
    file.WriteBool(section, "MapColumns", MapColumns);
}

void TSourceOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    SelectedIndexes.clear();
    // Each saved number goes back to 0-based ("3" becomes index 2); its range is not checked here,
    // and ValidateSelection drops out-of-range indexes during PrepareConvert.
    for (const std::string& item : SplitList(Trim(ReadSessionValue(file, section, "Columns"))))
        SelectedIndexes.push_back(static_cast<int>(NumberText(item)) - 1);
    SelectedNames = SplitList(ReadSessionValue(file, section, "SelectedColumnNames"));
    MapColumns = ReadFlag(file, section, "MapColumns", false);
}

// SetKind takes part, so the same columns in sources of different set shapes do not compare equal.
bool TSourceOptions::SameSelection(const TSourceOptions& other) const {
    return SelectedIndexes == other.SelectedIndexes && SelectedNames == other.SelectedNames &&
           MapColumns == other.MapColumns && SetKind == other.SetKind;
}

bool TSourceOptions::Equals(const TDataConvertModel& other) const {
    // Any model that is not source options compares unequal rather than raising.
    const auto* o = dynamic_cast<const TSourceOptions*>(&other);
    return o != nullptr && SameSelection(*o);
}

TDataReader& TSourceOptions::Reader() {
    // The reader is created once per object and reused by the preview, DataReader and the
    // conversion.
    if (!FReader) FReader = CreateReader();
    return *FReader;
}

void TSourceOptions::LoadColumns() {
    AllColumnNames.clear();
    SampleRows.clear();
    TableStruct.Clear();
    // PrepareReader runs before the reader is taken so that its settings apply to the preview as
    // well.
    PrepareReader();
    TDataReader& reader = Reader();
    // The preview opens at most 10 rows, the same limit the row loop keeps.
    reader.OpenFirst(10);
    try {
        // The rows are read while there are any, not counted first: the count of a text file
        // reads all of it, which the first rows of a preview do not need.
        for (int i = 0; i < reader.FieldCount(); ++i) AllColumnNames.push_back(reader.FieldName(i));
        for (int r = 0; r < 10 && reader.NotEof(); ++r) {
            // The first row is current after opening, so Next is called only from the second row
            // on; the check after it stops early, so a file of 3 rows gives 3 samples.
            if (r > 0) reader.Next();
            if (!reader.NotEof()) break;
            TSampleRow row;
            for (int i = 0; i < reader.FieldCount(); ++i) row.push_back(reader.ColumnValue(i));
            SampleRows.push_back(std::move(row));
        }
    } catch (...) {
        // The reader is closed before the error goes on, so a failed preview does not leave the
        // source open.
        reader.Close();
        throw;
    }
    reader.Close();
}

void TSourceOptions::ValidateSelection() {
    for (int index : SelectedIndexes) {
        // One index outside the preview's columns drops the whole selection, names included: index
        // 5 with 4 columns clears both lists, and PrepareConvert then selects every column.
        if (index < 0 || index >= static_cast<int>(AllColumnNames.size())) {
            SelectedIndexes.clear();
            SelectedNames.clear();
            return;
        }
    }
}

void TSourceOptions::SelectAllColumns() {
    SelectedIndexes.clear();
    for (int i = 0; i < static_cast<int>(AllColumnNames.size()); ++i) SelectedIndexes.push_back(i);
    // The names follow the columns in source order, matching the indexes 0, 1, 2 and so on.
    SelectedNames = AllColumnNames;
}

void TSourceOptions::BuildTableStruct() { TableStruct.SetFieldNames(SelectedNames); }

void TSourceOptions::PrepareConvert() {
    BeforePrepare();
    if (FAutoSelected) {
        // The previous file's automatic selection is undone so each file of a set starts from the
        // selection that was given.
        SelectedIndexes = FGivenIndexes;
        SelectedNames = FGivenNames;
        FAutoSelected = false;
    }
    // The given selection is kept before the preview and the checks below can replace it.
    FGivenIndexes = SelectedIndexes;
    FGivenNames = SelectedNames;
    LoadColumns();
    ValidateSelection();
    if (SelectedIndexes.empty() && SelectedNames.empty()) {
        SelectAllColumns();
        FAutoSelected = true;
    }
    // A selection saved by index only gets its names from the source.
    if (SelectedNames.empty())
        for (int index : SelectedIndexes) SelectedNames.push_back(AllColumnNames[static_cast<size_t>(index)]);
    // The table structure is built from the final names, and ConfigReader runs last so the reader
    // sees them too.
    BuildTableStruct();
    ConfigReader();
}

bool TSourceOptions::AllColumnsSelected() const {
    // With names, the trimmed names must match the source's in the same order, so the same columns
    // reordered count as not all; without names only the counts compare, so indexes {2, 1, 0} of 3
    // columns count as all.
    if (SelectByNames() && !SelectedNames.empty()) {
        std::vector<std::string> selected, all;
        for (const std::string& n : SelectedNames) selected.push_back(Trim(n));
        for (const std::string& n : AllColumnNames) all.push_back(Trim(n));
        return JoinText(selected, "\n") == JoinText(all, "\n");
    }
    return SelectedIndexes.size() == AllColumnNames.size();
}

int TSourceOptions::IndexOfColumn(const std::string& name) const {
    // Names match ignoring case and surrounding blanks; the first match wins and -1 means none.
    for (size_t i = 0; i < AllColumnNames.size(); ++i)
        if (SameText(Trim(AllColumnNames[i]), Trim(name))) return static_cast<int>(i);
    return -1;
}

TDataReader& TSourceOptions::DataReader() {
    TDataReader& reader = Reader();
    // With every column selected the reader is returned unwrapped, in source order.
    if (AllColumnsSelected()) return reader;
    std::vector<int> columns;
    if (SelectByNames() && !SelectedNames.empty()) {
        for (const std::string& name : SelectedNames) {
            // A column the source lacks would load empty in every row: the item fails instead,
            // before anything is written.
            const int index = IndexOfColumn(name);
            if (index < 0) throw EDalveraError("The source has no column \"" + name + "\": " + SourceText());
            columns.push_back(index);
        }
    } else {
        // Indexes are used when the source does not select by names or no names are given.
        columns = SelectedIndexes;
    }
    // The adapter yields the columns in the order of the list, so a selection can reorder them.
    return FColumnAdapter.GetReader(reader, std::move(columns));
}

void TSourceOptions::RefreshTableStruct() {
    // The selection is replaced by every column; the types come from the sample rows, so
    // LoadColumns must have run for them to have any data.
    SelectAllColumns();
    TableStruct.SetFieldNames(AllColumnNames);
    TableStruct.ReadSourceSampleForFieldTypes(SampleRows);
}

void TFileSourceOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    TSourceOptions::SaveToFile(file, section);
    file.WriteString(section, "SourceFile", SourceFile);
    file.WriteString(section, "SourceUrl", SourceUrl);
}

void TFileSourceOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    TSourceOptions::LoadFromFile(file, section);
    // The file name is read under "SourceFile", or the older key "DataFile", passed through
    // SessionPath and set by SetSourceFile so the display name follows it.
    SetSourceFile(SessionPath(file, ReadWithOlderKey(file, section, "SourceFile", "DataFile")));
    SourceUrl = ReadSessionValue(file, section, "SourceUrl");
}

bool TFileSourceOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TFileSourceOptions*>(&other);
    return o != nullptr && SameSelection(*o) && SourceFile == o->SourceFile && SourceUrl == o->SourceUrl &&
           FileNameAsColumn == o->FileNameAsColumn && FileNameWithoutExt == o->FileNameWithoutExt;
}

void TFileSourceOptions::SetSourceFile(const std::string& fileName) {
    SetDataFile(fileName);
    // A file "/data/sales.csv" gets the display name "sales".
    DisplayName = ChangeFileExt(ExtractFileName(fileName), "");
}

void TFileSourceOptions::SetParam(const std::string& name, const std::string& value) {
    const std::string n = LowerCase(name);
    // Names other than these two are ignored without error.
    if (n == "url") SourceUrl = value;
    if (n == "datafile") SetSourceFile(value);
}

std::string TFileSourceOptions::GetParam(const std::string& name) const {
    const std::string n = LowerCase(name);
    if (n == "url") return SourceUrl;
    if (n == "datafile") return GetDataFile();
    return {};
}

T1ItemSourceSetOptions::T1ItemSourceSetOptions(const TConvertSessionObjectFactory& factory,
                                               const std::string& sourceType) {
    SourceType = sourceType;
    // The class registered for the source type's "SourceOptions" role is created and must be a
    // TSourceOptions; an unknown type raises from the factory's lookup.
    FSource = TRttiUtil::CreateAs<TSourceOptions>(factory.GetSourceTypeClass(sourceType, "SourceOptions"),
                                                  "TSourceOptions");
}

std::vector<std::string> T1ItemSourceSetOptions::SourceFiles() const {
    const auto* file = dynamic_cast<const TFileSourceOptions*>(FSource.get());
    // A source that is not a file, or has a blank file name, reads no files.
    if (file == nullptr || Trim(file->GetDataFile()).empty()) return {};
    return {file->GetDataFile()};
}

void T1ItemSourceSetOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    FSource->SaveToFile(file, section);
}

void T1ItemSourceSetOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    FSource->LoadFromFile(file, section);
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const T1ItemSourceSetOptions*>(&other);
    // The inner sources compare through their own Equals, so their own fields decide.
    return o != nullptr && FSource->Equals(*o->FSource);
}

}  // namespace dalvera
