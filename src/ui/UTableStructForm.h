// The read-only structure view of a table ("Create Table" window in view mode): the table name,
// a page "Columns" (Field Name, Data Type, Primary Key) and a page "Indexes" (Index Name,
// Columns, Index Type).
#pragma once

#include <QDialog>
#include <string>

#include "destination/UTableInfo.h"

class QLineEdit;
class QTableWidget;
class QTabWidget;

namespace dalvera {

class TDBDictionary;

// The description of an existing table: the catalogue's GetTableInfo when the dictionary has one
// (columns with types, indexes with their columns and kinds); otherwise only the columns and
// types of GetDBFieldTypes.
TTableInfo DescribeTable(TDBDictionary& dictionary, const std::string& schema, const std::string& table);

class TTableStructForm : public QDialog {
    Q_OBJECT
public:
    explicit TTableStructForm(QWidget* parent = nullptr);
    // Fills the name and both grids (one row per column, one per index, in the info's order).
    void SetTableInfo(const TTableInfo& info);

    QTableWidget* ColumnsGrid() const { return FColumns; }
    QTableWidget* IndexesGrid() const { return FIndexes; }

private:
    QLineEdit* FTableName;
    QTabWidget* FPages;
    QTableWidget* FColumns;
    QTableWidget* FIndexes;
};

// Shows the structure of a table modally.
void ShowTableStruct(QWidget* parent, const TTableInfo& info);

}  // namespace dalvera
