/*
 * Presents a TCreateTableForm as widgets and copies edits back into it. ShowForm writes the form's
 * name, field type choices, column rows and index rows into the line edit, the combo box and the
 * two grids, and ReadForm reads the grids back into the form. Each action that depends on the
 * input (changing the field type, viewing SQL, OK) calls ReadForm first, so the form holds what
 * the grids show. Load must run before any of these actions does anything; without a form they
 * return early or only switch pages. A stacked widget switches between the form page (index 0) and
 * the read-only SQL text (index 1).
 */
#include "ui/UCreateTableDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "destination/UTableCreator.h"
#include "ui/UDialogs.h"

namespace dalvera {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Builds a narrow edit button, as wide as its text plus 24 pixels. autoDefault is off, so focusing
// it does not make it the button that Enter presses in place of OK.
QPushButton* SmallButton(const char* text, const char* name, const char* hint) {
    auto* button = new QPushButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoDefault(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
    return button;
}

// In read-only mode the user-checkable flag is left off, so the box still shows its state but
// cannot be toggled; checking does not go through the view's edit triggers, so NoEditTriggers
// alone would not stop it.
QTableWidgetItem* CheckItem(bool on, bool readOnly) {
    auto* item = new QTableWidgetItem;
    item->setFlags(readOnly ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                            : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

// The Data Type column of the columns grid and the Index Type column of the indexes grid hold
// combo-box cell widgets, so those cells are read from the combo; a cell with neither a widget nor
// an item reads as empty.
std::string CellText(QTableWidget* grid, int row, int column) {
    if (auto* box = qobject_cast<QComboBox*>(grid->cellWidget(row, column))) return box->currentText().toStdString();
    QTableWidgetItem* item = grid->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string();
}

bool CellChecked(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    return item != nullptr && item->checkState() == Qt::Checked;
}

}  // namespace

TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TCreateTableDlg"));
    setWindowTitle(tr("Create Table"));

    FTableName = new QLineEdit;
    FTableName->setObjectName(QStringLiteral("edtTableName"));
    FFieldType = new QComboBox;
    FFieldType->setObjectName(QStringLiteral("cbbFieldType"));
    // Grid edits are saved with ReadForm before ChooseFieldType overwrites every row's type.
    // ShowForm then rebuilds the grids, so the new types appear.
    connect(FFieldType, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!FForm) return;
        ReadForm();
        FForm->ChooseFieldType(text.toStdString());
        ShowForm();
    });
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(tr("Table Name")), 0, 0);
    top->addWidget(FTableName, 0, 1);
    top->addWidget(new QLabel(tr("Field Type ")), 0, 2);
    top->addWidget(FFieldType, 0, 3);
    top->setColumnStretch(1, 2);
    top->setColumnStretch(3, 1);

    // Column order is fixed: name, type (combo widget), default, then the check columns Not Null,
    // Primary Key and Auto Increment at 3 to 5. AddColumnRow and ReadForm both rely on this order.
    FColumns = new QTableWidget(0, 6);
    FColumns->setObjectName(QStringLiteral("grdColumns"));
    FColumns->setHorizontalHeaderLabels(
        {tr("Field Name"), tr("Data Type"), tr("Default "), tr("Not Null"), tr("Primary Key"), tr("Auto Increament")});
    FColumns->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    FColumns->setColumnWidth(1, 140);
    FIndexes = new QTableWidget(0, 3);
    FIndexes->setObjectName(QStringLiteral("grdIndexes"));
    FIndexes->setHorizontalHeaderLabels({tr("Index Name"), tr("Columns"), tr("Index Type")});
    FIndexes->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (QTableWidget* grid : {FColumns, FIndexes})
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 12);

    auto page = [](QTableWidget* grid, QPushButton* insert, QPushButton* remove) {
        auto* widget = new QWidget;
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(insert);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        auto* layout = new QHBoxLayout(widget);
        layout->addWidget(grid, 1);
        layout->addLayout(buttons);
        return widget;
    };
    auto* insertColumn = SmallButton("+", "btnInsertColumn", "Insert Column");
    auto* deleteColumn = SmallButton("-", "btnDeleteColumn", "Delete Column");
    auto* insertIndex = SmallButton("+", "btnInsertIndex", "Insert Column");
    auto* deleteIndex = SmallButton("-", "btnDeleteIndex", "Delete Column");
    // Kept together so that Load can hide all four in view mode.
    FEditButtons[0] = insertColumn;
    FEditButtons[1] = deleteColumn;
    FEditButtons[2] = insertIndex;
    FEditButtons[3] = deleteIndex;
    // With a form loaded, a new row's type and seeded type are both the creator's default type, so
    // a later Auto Detect restores that default for this row.
    connect(insertColumn, &QPushButton::clicked, this, [this] {
        TCreateColumnRow row;
        if (FForm) row.Type = row.SeededType = FForm->Creator().DefaultType;
        AddColumnRow(row);
    });
    connect(deleteColumn, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no row is current, and then nothing is removed.
        if (FColumns->currentRow() >= 0) FColumns->removeRow(FColumns->currentRow());
    });
    connect(insertIndex, &QPushButton::clicked, this, [this] { AddIndexRow(TCreateIndexRow()); });
    connect(deleteIndex, &QPushButton::clicked, this, [this] {
        if (FIndexes->currentRow() >= 0) FIndexes->removeRow(FIndexes->currentRow());
    });
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pgcMain"));
    tabs->addTab(page(FColumns, insertColumn, deleteColumn), tr("Columns"));
    tabs->addTab(page(FIndexes, insertIndex, deleteIndex), tr("Indexes"));

    FSql = new QPlainTextEdit;
    FSql->setObjectName(QStringLiteral("memSql"));
    FSql->setReadOnly(true);
    FSql->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addLayout(top);
    formLayout->addWidget(tabs, 1);
    FPages = new QStackedWidget;
    FPages->addWidget(form);
    FPages->addWidget(FSql);

    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A plain click on the tool button returns to the form; only the View SQL menu entry
    // regenerates the SQL text.
    auto* view = new QToolButton;
    view->setObjectName(QStringLiteral("btnViewForm"));
    view->setText(tr("View Form"));
    view->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(view);
    QAction* viewSql = menu->addAction(tr("View SQL"));
    viewSql->setObjectName(QStringLiteral("actViewSql"));
    QAction* viewForm = menu->addAction(tr("View Form"));
    viewForm->setObjectName(QStringLiteral("actViewForm"));
    view->setMenu(menu);
    connect(viewSql, &QAction::triggered, this, [this] { ViewSql(true); });
    connect(viewForm, &QAction::triggered, this, [this] { ViewSql(false); });
    connect(view, &QToolButton::clicked, this, [this] { ViewSql(false); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(view);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPages, 1);
    layout->addLayout(buttons);
    resize(720, 460);
}

TCreateTableDlg::~TCreateTableDlg() = default;

// Each call replaces the form, so the dialog can be loaded again. FViewMode is set before ShowForm
// because AddColumnRow and AddIndexRow read it to lock the check and combo cells.
void TCreateTableDlg::Load(TTableCreator& creator, const TTableInfo& info, bool viewMode) {
    FForm = std::make_unique<TCreateTableForm>(creator);
    FForm->Seed(info);
    FViewMode = viewMode;
    // View mode shows an existing table: nothing can be changed, OK only closes.
    for (QWidget* button : FEditButtons) button->setVisible(!viewMode);
    FTableName->setReadOnly(viewMode);
    FFieldType->setEnabled(!viewMode);
    for (QTableWidget* grid : {FColumns, FIndexes})
        grid->setEditTriggers(viewMode ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    // ViewSql(false) returns to the form page in case an earlier load left the SQL page showing.
    ShowForm();
    ViewSql(false);
}

bool TCreateTableDlg::ShowForSource(TTableCreator& creator, const TTableInfo& proposal, TDBDictionary*) {
    Load(creator, proposal);
    return exec() == QDialog::Accepted;
}

// The type combo is editable, so a type outside the creator's TypeChoices can be typed, and
// setCurrentText shows the row's type even when the list lacks it.
void TCreateTableDlg::AddColumnRow(const TCreateColumnRow& row) {
    const int r = FColumns->rowCount();
    FColumns->insertRow(r);
    FColumns->setItem(r, 0, new QTableWidgetItem(Q(row.Name)));
    auto* type = new QComboBox;
    type->setEditable(true);
    if (FForm)
        for (const std::string& choice : FForm->Creator().TypeChoices) type->addItem(Q(choice));
    type->setCurrentText(Q(row.Type));
    FColumns->setCellWidget(r, 1, type);
    FColumns->setItem(r, 2, new QTableWidgetItem(Q(row.Default)));
    FColumns->setItem(r, 3, CheckItem(row.NotNull, FViewMode));
    FColumns->setItem(r, 4, CheckItem(row.PrimaryKey, FViewMode));
    FColumns->setItem(r, 5, CheckItem(row.AutoIncrement, FViewMode));
    type->setEnabled(!FViewMode);
    // The seeded type rides along, for "Auto Detect".
    FColumns->item(r, 0)->setData(Qt::UserRole, Q(row.SeededType));
}

// The kind combo is not editable, so a kind other than the two listed would leave it on its first
// entry, UNIQUE; Seed and TCreateIndexRow's default supply only the two listed kinds.
void TCreateTableDlg::AddIndexRow(const TCreateIndexRow& row) {
    const int r = FIndexes->rowCount();
    FIndexes->insertRow(r);
    FIndexes->setItem(r, 0, new QTableWidgetItem(Q(row.Name)));
    FIndexes->setItem(r, 1, new QTableWidgetItem(Q(row.Columns)));
    auto* kind = new QComboBox;
    kind->addItems({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")});
    kind->setCurrentText(Q(row.Kind));
    kind->setEnabled(!FViewMode);
    FIndexes->setCellWidget(r, 2, kind);
}

// Rebuilds every widget from the form and drops unsaved grid edits, so callers that want to keep
// them call ReadForm first. The blocker stops the combo's signals while it is cleared and
// refilled.
void TCreateTableDlg::ShowForm() {
    if (!FForm) return;
    FTableName->setText(Q(FForm->TableName));
    {
        const QSignalBlocker block(FFieldType);
        FFieldType->clear();
        for (const std::string& choice : FForm->FieldTypeChoices()) FFieldType->addItem(Q(choice));
        FFieldType->setCurrentText(Q(FForm->FieldType));
    }
    // Clearing the rows deletes their items and cell widgets before the rows are added again.
    FColumns->setRowCount(0);
    for (const TCreateColumnRow& row : FForm->Columns) AddColumnRow(row);
    FIndexes->setRowCount(0);
    for (const TCreateIndexRow& row : FForm->Indexes) AddIndexRow(row);
}

void TCreateTableDlg::ReadForm() {
    if (!FForm) return;
    FForm->TableName = FTableName->text().toStdString();
    FForm->Columns.clear();
    for (int r = 0; r < FColumns->rowCount(); ++r) {
        TCreateColumnRow row;
        row.Name = CellText(FColumns, r, 0);
        row.Type = CellText(FColumns, r, 1);
        row.Default = CellText(FColumns, r, 2);
        row.NotNull = CellChecked(FColumns, r, 3);
        row.PrimaryKey = CellChecked(FColumns, r, 4);
        row.AutoIncrement = CellChecked(FColumns, r, 5);
        if (QTableWidgetItem* item = FColumns->item(r, 0)) row.SeededType = item->data(Qt::UserRole).toString().toStdString();
        FForm->Columns.push_back(std::move(row));
    }
    FForm->Indexes.clear();
    for (int r = 0; r < FIndexes->rowCount(); ++r)
        FForm->Indexes.push_back({CellText(FIndexes, r, 0), CellText(FIndexes, r, 1), CellText(FIndexes, r, 2)});
}

// The SQL text is rebuilt from the current grids each time the SQL page is chosen; going back to
// the form changes nothing.
void TCreateTableDlg::ViewSql(bool on) {
    if (on && FForm) {
        ReadForm();
        FSql->setPlainText(Q(FForm->SqlText()));
    }
    FPages->setCurrentIndex(on ? 1 : 0);
}

// A view-mode or unloaded dialog is accepted but returns false, because no table was created.
bool TCreateTableDlg::Ok() {
    if (FViewMode || !FForm) {
        accept();
        return false;
    }
    ReadForm();
    if (const auto problem = FForm->Check()) {
        ShowForm();  // a removed primary-key mark shows
        TDialogs::Current().ShowMessage(this, problem->Message);
        // The problem's Control decides where focus goes: the name field for edtTableName,
        // otherwise the indexes grid for grdIndexes and the columns grid for anything else, with
        // the failing row made current when Row is not negative.
        QTableWidget* grid = problem->Control == "grdIndexes" ? FIndexes : FColumns;
        if (problem->Control == "edtTableName") FTableName->setFocus();
        else {
            grid->setFocus();
            if (problem->Row >= 0) grid->setCurrentCell(problem->Row, 0);
        }
        return false;
    }
    // Create catches creation errors itself, so the message is shown on both paths. On failure the
    // dialog stays open with the input intact; on success the trimmed name from Description is
    // kept for EnteredTableName.
    const TCreateTableForm::TResult result = FForm->Create();
    TDialogs::Current().ShowMessage(this, result.Message);
    if (!result.Created) return false;
    FEntered = FForm->Description().TableName;
    accept();
    return true;
}

}  // namespace dalvera
