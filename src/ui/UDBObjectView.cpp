/*
 * Shows a database's objects as a tree: a root with the database name and two folders, "Tables"
 * and "Views", filled from the dictionary for the selected schema. A context menu's actions are
 * enabled from the current selection. Dropping a table runs its SQL on a worker thread and
 * finishes on the view's thread through a queued call. Fill and Clear first wait for a pending
 * drop. Viewing data emits a select statement for the window to run rather than running it here.
 */
#include "ui/UDBObjectView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "destination/UDBDictionary.h"
#include "destination/UDBLogon.h"
#include "ui/UDialogs.h"
#include "ui/UTableStructForm.h"

namespace dalvera {

namespace {

const QString kTables = QStringLiteral("Tables");
const QString kViews = QStringLiteral("Views");

QAction* MakeAction(QMenu* menu, const char* name, const QString& text, const QString& hint = {}) {
    auto* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) action->setStatusTip(hint);
    return action;
}

// The name of a node directly under the folder of that caption; "" otherwise.
std::string ChildOf(const QTreeWidgetItem* item, const QString& folder) {
    if (item == nullptr || item->parent() == nullptr || item->parent()->text(0) != folder) return {};
    if (item->parent()->parent() == nullptr) return {};  // a folder has the root as parent
    return item->text(0).toStdString();
}

}  // namespace

TDBObjectView::TDBObjectView(QLabel* lblSchema, QComboBox* cbbSchema, QTreeWidget* tvDB, QObject* parent)
    : QObject(parent), FSchemaLabel(lblSchema), FSchema(cbbSchema), FTree(tvDB) {
    FTree->setHeaderHidden(true);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    FMenu = new QMenu(FTree);
    FMenu->setObjectName(QStringLiteral("pmTree"));
    FMenu->setToolTipsVisible(true);
    FRefresh = MakeAction(FMenu, "actRefresh", QStringLiteral("Refresh"), QStringLiteral("Refresh Object Tree"));
    FCreateTable = MakeAction(FMenu, "actCreateTable", QStringLiteral("Create Table"), QStringLiteral("Create New Table"));
    FDropTable = MakeAction(FMenu, "actDropTable", QStringLiteral("Drop Table"));
    FViewStruct = MakeAction(FMenu, "actViewTableStruct", QStringLiteral("View Table Struct"));
    FViewData = MakeAction(FMenu, "actViewTableData", QStringLiteral("View Table Data"));
    FMenu->addSeparator();
    FImportFile = MakeAction(FMenu, "actImportFromFile", QStringLiteral("Import From File"));
    FImportFolder = MakeAction(FMenu, "actImportFromFolder", QStringLiteral("Import From Folder"));

    // The default shower opens the structure window over the tree's top-level window.
    FStructShower = [this](const TTableInfo& info) { ShowTableStruct(DialogParent(), info); };

    connect(FRefresh, &QAction::triggered, this, &TDBObjectView::Refresh);
    connect(FDropTable, &QAction::triggered, this, &TDBObjectView::DropTable);
    connect(FViewStruct, &QAction::triggered, this, &TDBObjectView::ViewTableStruct);
    connect(FViewData, &QAction::triggered, this, &TDBObjectView::ViewTableData);
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, &TDBObjectView::UpdateActions);
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this] { ViewTableData(); });
    connect(FTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FMenu->popup(FTree->viewport()->mapToGlobal(at)); });
    // Changing the schema rebuilds the tree without keeping the selection, since the names belong
    // to another schema.
    connect(FSchema, &QComboBox::activated, this, [this] { Load({}); });
    // Starts with an empty tree and the actions disabled.
    Clear();
}

TDBObjectView::~TDBObjectView() {
    // A std::thread still joinable at destruction terminates the program, and the worker also
    // captures this.
    if (FWorker.joinable()) FWorker.join();
}

QWidget* TDBObjectView::DialogParent() const { return FTree->window(); }

void TDBObjectView::Fill(TDBDictionary& dictionary, const std::string& databaseName) {
    WaitIdle();
    FDictionary = &dictionary;
    FDatabaseName = databaseName;
    const std::vector<std::string> schemas = dictionary.GetSchemaNames();
    FSchema->clear();
    for (const std::string& schema : schemas) FSchema->addItem(QString::fromStdString(schema));
    if (!schemas.empty()) {
        const int index = FSchema->findText(QString::fromStdString(dictionary.GetDefaultSchema()));
        // Falls back to the first schema when the dictionary's default is not in the list.
        FSchema->setCurrentIndex(index >= 0 ? index : 0);
    }
    FSchemaLabel->setVisible(!schemas.empty());
    FSchema->setVisible(!schemas.empty());
    Load({});
}

void TDBObjectView::Clear() {
    WaitIdle();
    FDictionary = nullptr;
    FDatabaseName.clear();
    FTree->clear();
    FSchema->clear();
    FSchemaLabel->setVisible(false);
    FSchema->setVisible(false);
    UpdateActions();
}

void TDBObjectView::Refresh() {
    if (FDictionary == nullptr || Busy()) return;
    // Keeps the selected table, else the selected view, so the same node is selected after the
    // reload.
    const std::string keep = SelectedTable().empty() ? SelectedView() : SelectedTable();
    Load(keep);
}

// "" when the database has no schemas; the dictionary calls then get an empty schema.
std::string TDBObjectView::Schema() const { return FSchema->count() > 0 ? FSchema->currentText().toStdString() : ""; }

void TDBObjectView::Load(const std::string& keepName) {
    FTree->clear();
    if (FDictionary == nullptr) {
        UpdateActions();
        return;
    }
    const std::string schema = Schema();
    auto* root = new QTreeWidgetItem(FTree, {QString::fromStdString(FDatabaseName)});
    auto* tables = new QTreeWidgetItem(root, {kTables});
    auto* views = new QTreeWidgetItem(root, {kViews});
    for (const std::string& name : FDictionary->GetTableNames(schema))
        new QTreeWidgetItem(tables, {QString::fromStdString(name)});
    for (const std::string& name : FDictionary->GetViewNames(schema))
        new QTreeWidgetItem(views, {QString::fromStdString(name)});
    root->setExpanded(true);
    // Only the root and Tables are expanded; Views stays collapsed.
    tables->setExpanded(true);
    if (!keepName.empty()) SelectName(keepName);
    UpdateActions();
}

QTreeWidgetItem* TDBObjectView::Folder(const QString& name) const {
    QTreeWidgetItem* root = FTree->topLevelItem(0);
    if (root == nullptr) return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == name) return root->child(i);
    return nullptr;
}

std::string TDBObjectView::SelectedTable() const { return ChildOf(FTree->currentItem(), kTables); }

std::string TDBObjectView::SelectedView() const { return ChildOf(FTree->currentItem(), kViews); }

bool TDBObjectView::SelectName(const std::string& name) {
    // Tables are searched first, so a name that is both a table and a view selects the table.
    for (const QString& folderName : {kTables, kViews}) {
        QTreeWidgetItem* folder = Folder(folderName);
        if (folder == nullptr) continue;
        for (int i = 0; i < folder->childCount(); ++i)
            if (folder->child(i)->text(0).toStdString() == name) {
                FTree->setCurrentItem(folder->child(i));
                return true;
            }
    }
    return false;
}

void TDBObjectView::UpdateActions() {
    const bool filled = FDictionary != nullptr && !Busy();
    const bool table = filled && !SelectedTable().empty();
    FRefresh->setEnabled(filled);
    FCreateTable->setEnabled(filled);  // the window opens the Create Table dialog
    FDropTable->setEnabled(table);
    FViewStruct->setEnabled(table);
    FViewData->setEnabled(filled);
    FImportFile->setEnabled(filled);  // the window opens the wizard
    FImportFolder->setEnabled(filled);
    // The whole tree is disabled while a drop runs, so the selection cannot change under it.
    FTree->setEnabled(!Busy());
}

void TDBObjectView::DropTable() {
    if (FDictionary == nullptr || Busy()) return;
    const std::string table = SelectedTable();
    TDialogs& dialogs = TDialogs::Current();
    if (table.empty()) {
        dialogs.ShowMessage(DialogParent(), "Please select a table.");
        return;
    }
    // The optional FBusyCheck lets the owner refuse a drop for a table that is in use.
    if (FBusyCheck && FBusyCheck(table)) {
        dialogs.ShowMessage(DialogParent(), "Table " + table + " is in use and cannot be dropped now.");
        return;
    }
    if (!dialogs.Confirm(DialogParent(), "Drop table " + table + "?")) return;

    const std::string sql = FDictionary->DropTableSQL(Schema(), table);
    // The SQL, executor and connection are copied into the thread first, so the worker reads none
    // of the view's members for them.
    TUniSqlExecutor* executor = FExecutor;
    TUniConnection* connection = FDictionary->Connection();
    FDropping = table;
    FDropError.clear();
    FDropFailed = false;
    FWorker = std::thread([this, sql, executor, connection] {
        try {
            if (executor != nullptr) {
                executor->Execute(sql);
            } else if (connection != nullptr) {
                // Without a shared executor, a local one on the dictionary's connection runs the
                // statement and ends with the thread.
                TUniSqlExecutor own(*connection);
                own.Execute(sql);
            } else {
                FDropError = "The database is not connected.";
            }
        } catch (const std::exception& e) {
            FDropError = e.what();
        }
        FDropFailed = !FDropError.empty();
        // Queued to the view's thread, so FinishDrop's dialogs and tree rebuild run on the GUI
        // thread after the worker ends.
        QMetaObject::invokeMethod(this, [this] { FinishDrop(); }, Qt::QueuedConnection);
    });
    UpdateActions();
}

void TDBObjectView::WaitIdle() {
    if (!FWorker.joinable()) return;
    // Finishes the drop at once; the queued FinishDrop that arrives later finds the thread joined
    // and returns.
    FinishDrop();
}

void TDBObjectView::FinishDrop() {
    if (!FWorker.joinable()) return;  // already finished by WaitIdle
    FWorker.join();
    const QString table = QString::fromStdString(FDropping);
    const bool failed = FDropFailed;
    if (failed) TDialogs::Current().ShowError(DialogParent(), FDropError, "");
    // Reloads without keeping a selection, because the dropped table is no longer listed.
    Load({});
    emit dropFinished(table, failed);
}

void TDBObjectView::ViewTableStruct() {
    if (FDictionary == nullptr || Busy()) return;
    const std::string table = SelectedTable();
    if (table.empty()) {
        TDialogs::Current().ShowMessage(DialogParent(), "Please select a table.");
        return;
    }
    FStructShower(DescribeTable(*FDictionary, Schema(), table));
}

void TDBObjectView::ViewTableData() {
    if (FDictionary == nullptr || Busy()) return;
    std::string name = SelectedTable();
    if (name.empty()) name = SelectedView();
    if (name.empty()) {
        TDialogs::Current().ShowMessage(DialogParent(), "Please select a table or view.");
        return;
    }
    // Tables come before views; the window receives the dictionary's select-all statement for the
    // schema and name.
    emit viewTableData(QString::fromStdString(FDictionary->SelectAllSQL(Schema(), name)));
}

}  // namespace dalvera
