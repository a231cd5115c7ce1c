// TDBFDirectCommand: recognises the statements that create, drop or change table files (CREATE
// TABLE, DROP TABLE, CREATE INDEX, DROP INDEX, PACK, ZAP, REINDEX, ALTER TABLE) and executes them
// on the files through the table-file handler. Every other statement is left to SQLite.
//
// A recognised statement becomes a table action with its table name and a parsed table
// definition: columns (type word, length and scale or -1, not-null, autoincrement, default text)
// and constraints (primary key, unique, check, foreign key) with names made up from the table
// name ("pk_people", "u_people_name", ...).
//
// Recognition errors: "Unexpected token %s", "IndexName expected", "TableName expected",
// "ColumnName expected", "Invalid index expression", "\"NULL\" expected after \"NOT\" instead of
// \"%s\"", "Unexpected end of statement". Execution errors: "Table \"%s\" already exists",
// "Table \"%s\" not found", "Table %s not found" (CREATE INDEX), "Field %s not found",
// "Unknown DBFFormat dfAuto" and the handler's own.
#pragma once

#include <string>

#include "dbf/core/UDBFMembers.h"

namespace dalvera {

class TDBFDatabase;
class TDBFParser;

enum class TDBFTableAction { taNone, taCreate, taDrop, taPack, taZap, taReindex, taAlter, taCreateIndex, taDropIndex };

enum class TAlterOperation { aoNone, aoAddField, aoDropField, aoAlterField };

class TDBFDirectCommand {
public:
    // Recognises a table action in sql (any earlier one is forgotten); false when the statement
    // is none and goes to SQLite. Raises the recognition errors.
    bool Recognize(const std::string& sql);
    // Executes the recognised action on the folder's files.
    void Execute(TDBFDatabase& database);
    void Reset();

    TDBFTableAction TableAction() const { return FTableAction; }
    const std::string& TableName() const { return FTableName; }
    const TDBFMembers& Members() const { return FMembers; }
    bool PackMemo() const { return FPackMemo; }
    bool PackDbf() const { return FPackDbf; }
    TAlterOperation AlterOperation() const { return FAlterOperation; }
    // CREATE TABLE IF NOT EXISTS, DROP TABLE IF EXISTS.
    bool IfExistsClause() const { return FIfExists; }
    // CREATE INDEX: the key as written, and the one field it names (empty for a key of several
    // fields or an expression).
    const std::string& IndexKey() const { return FIndexKey; }
    const std::string& IndexField() const { return FIndexField; }

private:
    void RecognizeIndex(const TDBFParser& p, std::size_t i);
    void RecognizeAlter(const TDBFParser& p);
    void ParseCreateTable(const TDBFParser& p, std::size_t i);
    void ExecuteCreate(TDBFDatabase& database);
    void ExecuteDrop(TDBFDatabase& database);
    void ExecuteRebuild(TDBFDatabase& database);
    void ExecuteIndex(TDBFDatabase& database);

    TDBFTableAction FTableAction = TDBFTableAction::taNone;
    std::string FTableName;
    TDBFMembers FMembers;
    bool FPackMemo = false;
    bool FPackDbf = false;
    TAlterOperation FAlterOperation = TAlterOperation::aoNone;
    bool FIfExists = false;
    std::string FIndexKey;
    std::string FIndexField;
};

}  // namespace dalvera
