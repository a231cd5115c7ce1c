/*
 * Builds the read-only table structure dialog and the description it shows. DescribeTable produces
 * a TTableInfo, either from the catalogue of a TUniDBDictionary or from the plain field types of
 * any other dictionary. SetTableInfo sizes both grids to that info and writes one row per column
 * and one per index. ShowTableStruct does both steps for a caller: it builds the dialog on the
 * stack, fills it and runs it modally, so the dialog lives only for the exec call.
 */
#include "ui/UTableStructForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "destination/UDBDictionary.h"
#include "destination/UUniDBDictionary.h"

namespace dalvera {

namespace {

// Each grid starts with no rows and one column per header. It is read-only, selects whole rows,
// hides row numbers and stretches its columns to share the width.
QTableWidget* Grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return grid;
}

// Writes the cells left to right into a row that must already exist, so the caller sets the row
// count first.
void SetRow(QTableWidget* grid, int row, const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c)
        grid->setItem(row, static_cast<int>(c), new QTableWidgetItem(QString::fromStdString(cells[c])));
}

}  // namespace

TTableInfo DescribeTable(TDBDictionary& dictionary, const std::string& schema, const std::string& table) {
    // Only a TUniDBDictionary gives indexes and key flags. Any other dictionary falls through to
    // the loop below, so its info has no index entries and no primary key flags, and the Indexes
    // page stays empty.
    if (auto* uni = dynamic_cast<TUniDBDictionary*>(&dictionary)) return uni->GetTableInfo(schema, table);
    TTableInfo info;
    info.SchemaName = schema;
    info.TableName = table;
    // Columns keep the order in which GetDBFieldTypes returns them.
    for (const auto& [name, type] : dictionary.GetDBFieldTypes(schema, table)) {
        info.Columns.Add(name);
        info.ColumnTypes.SetValue(name, type);
    }
    return info;
}

TTableStructForm::TTableStructForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TableStructForm"));
    setWindowTitle(QStringLiteral("Create Table"));

    FTableName = new QLineEdit(this);
    FTableName->setObjectName(QStringLiteral("edtTableName"));
    FTableName->setReadOnly(true);
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("pcTable"));
    FColumns = Grid(FPages, "grdColumns", {QStringLiteral("Field Name"), QStringLiteral("Data Type"),
                                           QStringLiteral("Primary Key")});
    FIndexes = Grid(FPages, "grdIndexes", {QStringLiteral("Index Name"), QStringLiteral("Columns"),
                                           QStringLiteral("Index Type")});
    FPages->addTab(FColumns, QStringLiteral("Columns"));
    FPages->addTab(FIndexes, QStringLiteral("Indexes"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Table Name"), this));
    nameRow->addWidget(FTableName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(FPages, 1);
    layout->addLayout(buttons);
    resize(560, 420);
}

void TTableStructForm::SetTableInfo(const TTableInfo& info) {
    FTableName->setText(QString::fromStdString(info.TableName));
    // The row count is set before filling because SetRow writes into existing rows; a second call
    // replaces the earlier table's rows instead of appending.
    FColumns->setRowCount(static_cast<int>(info.Columns.Size()));
    int row = 0;
    for (const std::string& column : info.Columns)
        SetRow(FColumns, row++, {column, info.ColumnTypes.Value(column),
                                 TTableInfo::TextBool(info.PrimaryKeyFlags.Value(column)) ? "Yes" : ""});
    FIndexes->setRowCount(static_cast<int>(info.IndexColumns.Size()));
    row = 0;
    // The Columns cell shows the index's column text exactly as stored, and the Index Type comes
    // from IndexKinds under the same index name.
    for (const auto& [index, columns] : info.IndexColumns) SetRow(FIndexes, row++, {index, columns, info.IndexKinds.Value(index)});
}

void ShowTableStruct(QWidget* parent, const TTableInfo& info) {
    // The form is a stack object, so it is destroyed as soon as exec returns.
    TTableStructForm form(parent);
    form.SetTableInfo(info);
    form.exec();
}

}  // namespace dalvera
