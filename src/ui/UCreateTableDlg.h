// The "Create Table" dialog: a table name, the columns and indexes grids, the "Field Type"
// chooser, "View SQL", and OK, which checks the input (TCreateTableForm) and runs the statements.
// A failed creation is shown with its statements and the dialog keeps the user's input. In view
// mode it shows an existing table read-only and OK only closes it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "session/UDestTableCreator.h"
#include "ui/UCreateTableForm.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableWidget;

namespace dalvera {

class TCreateTableDlg : public QDialog, public TCreateTableView {
    Q_OBJECT
public:
    explicit TCreateTableDlg(QWidget* parent = nullptr);
    ~TCreateTableDlg() override;

    bool ShowForSource(TTableCreator& creator, const TTableInfo& proposal, TDBDictionary* dictionary) override;
    std::string EnteredTableName() const override { return FEntered; }

    // Fills the dialog without showing it (ShowForSource and tests).
    void Load(TTableCreator& creator, const TTableInfo& info, bool viewMode = false);
    // OK: the checks, then the statements; true when the table was created (the dialog accepted).
    bool Ok();
    void ViewSql(bool on);
    TCreateTableForm* Form() const { return FForm.get(); }

private:
    void ShowForm();
    void ReadForm();
    void AddColumnRow(const TCreateColumnRow& row);
    void AddIndexRow(const TCreateIndexRow& row);

    std::unique_ptr<TCreateTableForm> FForm;
    bool FViewMode = false;
    std::string FEntered;
    QLineEdit* FTableName;
    QComboBox* FFieldType;
    QTableWidget* FColumns;
    QTableWidget* FIndexes;
    QStackedWidget* FPages;
    QPlainTextEdit* FSql;
    QWidget* FEditButtons[4];
};

}  // namespace dalvera
