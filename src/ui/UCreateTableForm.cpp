/*
 * Holds the Create Table dialog's input as plain rows and turns it into a TTableInfo for the
 * TTableCreator it references. Seed fills the rows from a description, ChooseFieldType rewrites
 * the row types, and Check validates in a fixed order and returns the first problem. Description
 * builds a fresh, trimmed TTableInfo from the rows. SqlText and Create hand that description to
 * the creator only for the length of the call and detach it before the local description is
 * destroyed.
 */
#include "ui/UCreateTableForm.h"

#include <algorithm>

#include "destination/UTableCreator.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// message + " Row: " + n for a name error, empty when the name is fine.
std::string RowError(const std::string& error, std::size_t row) {
    // Row indexes count from 0 but messages count from 1: an error on index 2 ends in " Row: 3".
    return error.empty() ? std::string() : error + " Row: " + std::to_string(row + 1);
}

}  // namespace

void TCreateTableForm::Seed(const TTableInfo& info) {
    Schema = info.SchemaName;
    TableName = info.TableName;
    Columns.clear();
    Indexes.clear();
    FieldType = "Auto Detect";
    for (const std::string& name : info.Columns) {
        TCreateColumnRow row;
        row.Name = name;
        row.Type = info.ColumnTypes.Value(name);
        // A blank or whitespace-only type falls back to the creator's default type, which also
        // becomes the seeded type that Auto Detect restores.
        if (Trim(row.Type).empty()) row.Type = FCreator.DefaultType;
        row.SeededType = row.Type;
        row.Default = info.DefaultValues.Value(name);
        row.NotNull = TTableInfo::TextBool(info.NotNullFlags.Value(name));
        row.PrimaryKey = TTableInfo::TextBool(info.PrimaryKeyFlags.Value(name));
        row.AutoIncrement = TTableInfo::TextBool(info.AutoIncrementFlags.Value(name));
        Columns.push_back(std::move(row));
    }
    for (const auto& [name, columns] : info.IndexColumns) {
        TCreateIndexRow row{name, columns, info.IndexKinds.Value(name)};
        // Any kind other than exactly "UNIQUE", the empty one included, is stored as NON_UNIQUE.
        if (row.Kind != "UNIQUE") row.Kind = "NON_UNIQUE";
        Indexes.push_back(std::move(row));
    }
}

std::vector<std::string> TCreateTableForm::FieldTypeChoices() const {
    std::vector<std::string> choices{"Auto Detect"};
    choices.insert(choices.end(), FCreator.DefaultTypeChoices.begin(), FCreator.DefaultTypeChoices.end());
    return choices;
}

void TCreateTableForm::ChooseFieldType(const std::string& type) {
    FieldType = type;
    const bool autoDetect = type == "Auto Detect";
    // With rows seeded as A and B, choosing type X sets both rows to X, and Auto Detect then puts
    // A and B back.
    for (TCreateColumnRow& row : Columns) row.Type = autoDetect ? row.SeededType : type;
}

std::optional<TCreateTableForm::TProblem> TCreateTableForm::Check() {
    // The order is: table name, at least one column, then for each column its name, type, primary
    // key on a large-object type and duplicate name, then the same checks for each index. Only the
    // first failure is returned.
    const std::string table = Trim(TableName);
    if (table.empty()) return TProblem{"Please input Table Name", "edtTableName"};
    if (const std::string e = FCreator.TableNameError(table); !e.empty()) return TProblem{e, "edtTableName"};
    if (Columns.empty()) return TProblem{"No Field, Please add", "grdColumns"};
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        TCreateColumnRow& row = Columns[i];
        const int at = static_cast<int>(i);
        const std::string name = Trim(row.Name);
        if (name.empty()) return TProblem{"Please input Field Name, Row: " + std::to_string(i + 1), "grdColumns", at};
        if (const std::string e = RowError(FCreator.FieldNameError(name), i); !e.empty())
            return TProblem{e, "grdColumns", at};
        if (Trim(row.Type).empty())
            return TProblem{"Please select Data Type, Row: " + std::to_string(i + 1), "grdColumns", at};
        const auto& lobs = FCreator.LobTypes;
        const bool lob = std::any_of(lobs.begin(), lobs.end(), [&](const std::string& t) { return SameText(t, Trim(row.Type)); });
        if (row.PrimaryKey && lob) {
            // The flag is cleared in the form itself, so once the message is dismissed the row is
            // no longer a primary key and the next OK passes this check.
            row.PrimaryKey = false;
            return TProblem{"can not set primary key to data type " + row.Type, "grdColumns", at};
        }
        // Trimmed names are compared exactly and case-sensitively; a name on index 0 repeated on
        // index 2 is reported as "at row 1 and row 3".
        for (std::size_t j = 0; j < i; ++j)
            if (Trim(Columns[j].Name) == name)
                return TProblem{"Duplicate column name \"" + name + "\" at row " + std::to_string(j + 1) + " and row " +
                                    std::to_string(i + 1),
                                "grdColumns", at};
    }
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
        const TCreateIndexRow& row = Indexes[i];
        const int at = static_cast<int>(i);
        const std::string name = Trim(row.Name);
        if (name.empty()) return TProblem{"Please input Index Name, Row: " + std::to_string(i + 1), "grdIndexes", at};
        if (const std::string e = RowError(FCreator.IndexNameError(name), i); !e.empty())
            return TProblem{e, "grdIndexes", at};
        if (Trim(row.Columns).empty())
            return TProblem{"Please input Columns, Row: " + std::to_string(i + 1), "grdIndexes", at};
        for (std::size_t j = 0; j < i; ++j)
            if (Trim(Indexes[j].Name) == name)
                return TProblem{"Duplicate index name \"" + name + "\" at row " + std::to_string(j + 1) + " and row " +
                                    std::to_string(i + 1),
                                "grdIndexes", at};
    }
    return std::nullopt;
}

// Names, types, defaults and index fields are trimmed here, so the creator never gets surrounding
// blanks, and each index kind becomes UNIQUE or NON_UNIQUE.
TTableInfo TCreateTableForm::Description() const {
    TTableInfo info;
    info.SchemaName = Schema;
    info.TableName = Trim(TableName);
    for (const TCreateColumnRow& row : Columns) {
        const std::string name = Trim(row.Name);
        info.Columns.Add(name);
        info.ColumnTypes.SetValue(name, Trim(row.Type));
        info.NotNullFlags.SetValue(name, TTableInfo::BoolText(row.NotNull));
        info.PrimaryKeyFlags.SetValue(name, TTableInfo::BoolText(row.PrimaryKey));
        info.AutoIncrementFlags.SetValue(name, TTableInfo::BoolText(row.AutoIncrement));
        info.DefaultValues.SetValue(name, Trim(row.Default));
    }
    for (const TCreateIndexRow& row : Indexes) {
        info.IndexColumns.SetValue(Trim(row.Name), Trim(row.Columns));
        info.IndexKinds.SetValue(Trim(row.Name), row.Kind == "UNIQUE" ? "UNIQUE" : "NON_UNIQUE");
    }
    return info;
}

std::string TCreateTableForm::SqlText() {
    const TTableInfo info = Description();
    // The creator holds a pointer to the local info, so it is reset to null before info goes out
    // of scope.
    FCreator.SetTableInfo(&info);
    FCreator.BuildStatements();
    const std::string text = FCreator.StatementsText();
    FCreator.SetTableInfo(nullptr);
    return text;
}

TCreateTableForm::TResult TCreateTableForm::Create() {
    const TTableInfo info = Description();
    FCreator.SetTableInfo(&info);
    TResult result;
    // SetTableInfo(nullptr) follows the try block, so the creator is detached whether creation
    // returns or throws. StatementsText is read on both paths, so the message shows which
    // statements were built.
    try {
        result.Created = FCreator.CreateTable();
        result.Message = std::string(result.Created ? "Table created." : "Table create failed.") + "\r\n" +
                         FCreator.StatementsText();
    } catch (const std::exception& e) {
        result.Created = false;
        result.Message = "Table create failed.\r\n" + FCreator.StatementsText() + "\r\n" + e.what();
    }
    FCreator.SetTableInfo(nullptr);
    return result;
}

}  // namespace dalvera
