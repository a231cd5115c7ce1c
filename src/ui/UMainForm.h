// The main window of the window run: it logs on to the destination folder, shows its tables in a
// tree and runs SQL in query tabs; the wizards and batch windows join it as they are built.
//
// Commands are QActions named by TMainFormState::ActionName; their enabling follows
// TMainFormState (logged on or not, built or not). Logon and Logoff go through the destination's
// logon; while a query tab runs, Logoff and Exit wait for the user's answer and never free what
// the run uses.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "ui/UDBFacade.h"
#include "ui/UMainFormState.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;

namespace dalvera {

class TDBLogon;
class TDBObjectView;
class TDBConvertFormManager;
class TDBObjectFactory;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // destination: the destination's factory (not owned); none in tests of the bare shell.
    explicit TMainForm(TDBObjectFactory* destination = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The interactive logon (the logon window); replaced by tests.
    using TLogonWindow = std::function<bool(QWidget* parent, TDBLogon& logon)>;
    void SetLogonWindow(TLogonWindow window) { FLogonWindow = std::move(window); }
    // Whether the first show runs Logon and the start dialog (off for screenshots and tests).
    void SetStartActions(bool on) { FStartActions = on; }

    QAction* Action(TMainCommand command) const;
    const TMainFormState& State() const { return FState; }

    // The commands, as the actions run them. Logon/Logoff return whether the state changed.
    bool Logon();
    bool Logoff();
    void OpenExceptionFile();
    // The start dialog "Start a task - Dalvera".
    void SelectTask();
    TDBObjectView* ObjectView() const { return FObjectView; }
    // The query tabs; none without a destination.
    TDBConvertFormManager* Queries() const { return FQueries; }
    void OpenSqlFile();
    // "Import From File": the convert type, then the one-file wizard.
    void ImportFromFile();
    // "Load Session - Import From File": a .ldr session in the one-file wizard.
    void LoadSessionFile();
    // The tree's "Create Table": the dialog with an empty table; the new table is selected.
    void CreateTable();
    // "Import From Folder": the folder wizard.
    void ImportFromFolder();
    // "Load Session - Import From Folder": a .ldm session in the folder wizard.
    void LoadSessionFolder();
    void OpenFolderSession(const std::string& fileName);
    // A .ldr session file in the one-file wizard, on its summary page.
    void OpenFileSession(const std::string& fileName);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateLayout();
    void UpdateActions();
    void RunStartActions();
    void FillObjectView();
    void CreateWindowMenu();
    void FillRecentSqlMenu();
    void FillRecentSessionsMenu();
    bool AnyQueryRunning() const;
    bool Connected() const;

    TDBObjectFactory* FDest;
    TDBFacade FFacade;
    TMainFormState FState;
    TLogonWindow FLogonWindow;
    bool FStartActions = true;
    bool FStarted = false;
    std::map<TMainCommand, QAction*> FActions;
    QLabel* FSchemaLabel = nullptr;
    QComboBox* FSchemaBox = nullptr;
    QTreeWidget* FTree = nullptr;
    TDBObjectView* FObjectView = nullptr;  // owned by the window
    TDBConvertFormManager* FQueries = nullptr;  // owned by the window
    QTabWidget* FPager = nullptr;
    QLabel* FNoTabs = nullptr;
    QMenu* FWindowMenu = nullptr;
    QMenu* FRecentSql = nullptr;
    QMenu* FRecentSessions = nullptr;
};

}  // namespace dalvera
