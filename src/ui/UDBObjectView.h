// The object tree of the destination database: a root node named after the database with the
// folders "Tables" and "Views", the schema chooser (shown only for kinds with schemas) and the
// tree's context menu.
//
// Dropping a table runs its statement on a worker thread; while it runs the tree and the menu are
// disabled, Busy() is true, and the destructor and WaitIdle() wait for it, so that the connection
// it uses is never closed under it. The main window must call WaitIdle() before it closes or
// changes the connection.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace dalvera {

class TDBDictionary;
class TTableInfo;
class TUniSqlExecutor;

class TDBObjectView : public QObject {
    Q_OBJECT
public:
    // Binds to the widgets (not owned; they must outlive the view); the context menu pmTree is
    // made here and belongs to the tree. Messages go to dialogs parented on the tree's window.
    TDBObjectView(QLabel* lblSchema, QComboBox* cbbSchema, QTreeWidget* tvDB, QObject* parent = nullptr);
    ~TDBObjectView() override;

    QMenu* Menu() const { return FMenu; }
    QAction* RefreshAction() const { return FRefresh; }
    QAction* CreateTableAction() const { return FCreateTable; }
    QAction* DropTableAction() const { return FDropTable; }
    QAction* ViewTableStructAction() const { return FViewStruct; }
    QAction* ViewTableDataAction() const { return FViewData; }
    QAction* ImportFromFileAction() const { return FImportFile; }
    QAction* ImportFromFolderAction() const { return FImportFolder; }

    // Shows the catalogue (not owned; it must outlive the view or the next Fill/Clear).
    void Fill(TDBDictionary& dictionary, const std::string& databaseName);
    // The executor that drops tables; without one a drop runs through a TUniSqlExecutor on the
    // dictionary's connection.
    void SetSqlExecutor(TUniSqlExecutor* executor) { FExecutor = executor; }
    // Empties the tree, hides the schema row and disables every menu item.
    void Clear();
    // Reads the catalogue again (the "Refresh" item); keeps the selected name when it is still there.
    void Refresh();

    // The selected table ("" when the selection is no table node), view likewise.
    std::string SelectedTable() const;
    std::string SelectedView() const;
    // Selects the table or view node of that name; false when there is none.
    bool SelectName(const std::string& name);
    std::string Schema() const;

    // Answers whether a table is in use (open in a running task); such a table is not dropped.
    using TBusyCheck = std::function<bool(const std::string& table)>;
    void SetTableBusyCheck(TBusyCheck check) { FBusyCheck = std::move(check); }
    // Shows the structure of a table; the default opens TTableStructForm modally.
    using TStructShower = std::function<void(const TTableInfo& info)>;
    void SetStructShower(TStructShower shower) { FStructShower = std::move(shower); }

    // "Drop Table": checks the selection and the busy check, asks "Drop table NAME?", then runs
    // the dictionary's drop statement on the worker and reloads when it ends.
    void DropTable();
    // "View Table Struct": the structure of the selected table through the struct shower.
    void ViewTableStruct();
    // "View Table Data" and double-click: emits viewTableData with the select-all statement.
    void ViewTableData();

    bool Busy() const { return FWorker.joinable(); }
    // Waits for a running drop and finishes it (reload, messages) at once.
    void WaitIdle();

signals:
    void viewTableData(const QString& sql);
    // After a drop ended and the tree was reloaded; failed tells whether the statement failed.
    void dropFinished(const QString& table, bool failed);

private:
    void UpdateActions();
    void Load(const std::string& keepName);
    QWidget* DialogParent() const;
    void FinishDrop();
    QTreeWidgetItem* Folder(const QString& name) const;

    QLabel* FSchemaLabel;
    QComboBox* FSchema;
    QTreeWidget* FTree;
    QMenu* FMenu;
    QAction* FRefresh;
    QAction* FCreateTable;
    QAction* FDropTable;
    QAction* FViewStruct;
    QAction* FViewData;
    QAction* FImportFile;
    QAction* FImportFolder;

    TDBDictionary* FDictionary = nullptr;
    std::string FDatabaseName;
    TUniSqlExecutor* FExecutor = nullptr;
    TBusyCheck FBusyCheck;
    TStructShower FStructShower;

    std::thread FWorker;
    std::string FDropping;
    std::string FDropError;
    bool FDropFailed = false;
};

}  // namespace dalvera
