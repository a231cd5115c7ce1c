// The rules of the "Create Table" dialog without its widgets: the rows seeded from a proposal (or
// an existing table in view mode), the "Field Type" chooser, the checks on OK in their order, the
// table description built from the rows, and the creation, whose errors are caught and reported
// with the statements instead of leaving the dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "destination/UTableInfo.h"

namespace dalvera {

class TTableCreator;

struct TCreateColumnRow {
    std::string Name;
    std::string Type;
    std::string Default;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    std::string SeededType;  // the type the row was seeded with ("Auto Detect" brings it back)
};

struct TCreateIndexRow {
    std::string Name;
    std::string Columns;  // comma-separated
    std::string Kind = "NON_UNIQUE";
};

class TCreateTableForm {
public:
    explicit TCreateTableForm(TTableCreator& creator) : FCreator(creator) {}

    std::string Schema;
    std::string TableName;
    std::vector<TCreateColumnRow> Columns;
    std::vector<TCreateIndexRow> Indexes;
    std::string FieldType = "Auto Detect";

    TTableCreator& Creator() { return FCreator; }
    // The rows of a description: names and types as given, flags and defaults from it.
    void Seed(const TTableInfo& info);
    // "Auto Detect" and the creator's default type choices.
    std::vector<std::string> FieldTypeChoices() const;
    // One of the default type choices sets every row's type to it; "Auto Detect" restores the
    // seeded types.
    void ChooseFieldType(const std::string& type);

    struct TProblem {
        std::string Message;
        std::string Control;  // "edtTableName", "grdColumns" or "grdIndexes"
        int Row = -1;         // from 0
    };
    // The first failed check of OK, in order; a primary-key mark on a large-object type is
    // removed as the check reports it.
    std::optional<TProblem> Check();
    TTableInfo Description() const;
    // The statements of the current input, without checks and without running anything.
    std::string SqlText();

    struct TResult {
        bool Created = false;
        std::string Message;  // "Table created." / "Table create failed." + the statements [+ error]
    };
    // Runs the statements of the current input. Any error is caught: the creator drops a table
    // whose index failed, and the result names the failing statement's error.
    TResult Create();

private:
    TTableCreator& FCreator;
};

}  // namespace dalvera
