/*
 * Builds the main window from TMainFormState's command table: one QAction per command, shared by
 * the menus, the toolbar and the tree's context actions, with the left pane handed to
 * TDBObjectView and the right pane to TDBConvertFormManager when the destination already has a
 * connection. Logon and Logoff go through TDBFacade; after either one, FState is told the new
 * logged-on flag and UpdateActions derives every action's enabling, its tooltip and the window
 * title from it. The constructor's order matters: the actions come before the menus and toolbar
 * that look them up, and the layout comes before the object view that takes its widgets. Logging
 * off and closing both first close every query tab and then wait for the object view to go idle.
 */
#include "ui/UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dataaccess/UUniConnection.h"
#include "destination/UDBLogon.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "platform/UMruList.h"
#include "platform/UPaths.h"
#include "destination/UDBDictionary.h"
#include "ui/UDBConvertFormManager.h"
#include "ui/UDBFLogonForm.h"
#include "ui/UDBObjectView.h"
#include "ui/UDialogs.h"
#include "ui/UInfoForms.h"
#include "ui/USqlForm.h"
#include "ui/UStartForm.h"
#include "ui/UConvertWizard.h"
#include "ui/UBatchFileDlg.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UOptionsForm.h"
#include "session/UConvertSession.h"
#include "ui/UTaskListForm.h"
#include "session/UDestTableCreator.h"
#include "ui/UWizardPages.h"

namespace dalvera {

namespace {

// Every caption and object name below passes through here; fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The source store type a session file names ("Url" opens the wizard on its web-address page);
// empty when the file cannot be read, which the wizard reports when it loads the file.
std::string StoredSourceStoreType(const std::string& fileName) {
    // Reading the text, finding the section and loading the options can each throw; any
    // std::exception ends in the empty type instead of escaping into a menu or start-dialog
    // handler.
    try {
        const std::string section = FindSessionSection(ReadFileText(fileName));
        // No session section was found in the text, so there is nothing to load.
        if (section.empty()) return {};
        TConvertTypeOptions stored;
        // The file is read twice, first as plain text to find the section name and then as an INI
        // file; only SourceStoreType of the loaded options is kept.
        stored.LoadFromFile(TIniFile(fileName), section);
        return stored.SourceStoreType;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

TMainForm::TMainForm(TDBObjectFactory* destination, QWidget* parent)
    : QMainWindow(parent), FDest(destination), FFacade(destination) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Dalvera"));
    resize(1024, 680);
    // Actions first: CreateMenus and CreateToolBar fetch them through Action, which returns null
    // for a command that is not yet in FActions.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    // CreateLayout creates FSchemaLabel, FSchemaBox, FTree and, with a connection, FQueries; the
    // object view and the Window menu below need them.
    CreateLayout();
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The default logon is the real logon window; SetLogonWindow can replace it before Logon runs.
    FLogonWindow = [](QWidget* parent, TDBLogon& logon) { return ShowLogonWindow(parent, logon); };
    FObjectView = new TDBObjectView(FSchemaLabel, FSchemaBox, FTree, this);
    // The tree's own Import and Create Table actions call the same methods as the menu commands.
    connect(FObjectView->ImportFromFileAction(), &QAction::triggered, this, [this] { ImportFromFile(); });
    connect(FObjectView->CreateTableAction(), &QAction::triggered, this, [this] { CreateTable(); });
    connect(FObjectView->ImportFromFolderAction(), &QAction::triggered, this, [this] { ImportFromFolder(); });
    // FQueries exists only when the destination had a connection at construction; without it,
    // table data cannot be viewed, no busy check is set and the Window menu stays empty.
    if (FQueries != nullptr) {
        connect(FObjectView, &TDBObjectView::viewTableData, this,
                [this](const QString& sql) { FQueries->QueryAndRun(sql.toStdString()); });
        // A table is not dropped under a query that is still running.
        FObjectView->SetTableBusyCheck([this](const std::string&) { return AnyQueryRunning(); });
        CreateWindowMenu();
    }
    // Brings the caption and enabling into line with a destination that was already connected
    // before the window was built.
    FState.LoggedOnChanged(Connected());
    if (Connected()) FillObjectView();
    UpdateActions();
}

TMainForm::~TMainForm() {
    // A drop still running on the destination finishes before the window lets go of it.
    if (FObjectView != nullptr) FObjectView->WaitIdle();
}

// Returns null for a command missing from the map; the code below dereferences the result, so
// every command it names must be listed in TMainFormState::Commands.
QAction* TMainForm::Action(TMainCommand command) const {
    const auto it = FActions.find(command);
    return it == FActions.end() ? nullptr : it->second;
}

void TMainForm::CreateActions() {
    // Each action is parented to the window, which deletes it, and is named by ActionName so that
    // it can be found by its object name.
    for (TMainCommand command : TMainFormState::Commands()) {
        auto* action = new QAction(Q(TMainFormState::Caption(command)), this);
        action->setObjectName(Q(TMainFormState::ActionName(command)));
        FActions[command] = action;
    }
    Action(TMainCommand::SqlQuery)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Action(TMainCommand::Exit)->setShortcut(QKeySequence::Quit);
    connect(Action(TMainCommand::Logon), &QAction::triggered, this, [this] { Logon(); });
    connect(Action(TMainCommand::Logoff), &QAction::triggered, this, [this] { Logoff(); });
    connect(Action(TMainCommand::OpenExceptionFile), &QAction::triggered, this, [this] { OpenExceptionFile(); });
    connect(Action(TMainCommand::SelectTask), &QAction::triggered, this, [this] { SelectTask(); });
    connect(Action(TMainCommand::SqlQuery), &QAction::triggered, this, [this] {
        if (FQueries != nullptr) FQueries->NewQuery();
    });
    connect(Action(TMainCommand::OpenSqlFile), &QAction::triggered, this, [this] { OpenSqlFile(); });
    connect(Action(TMainCommand::ImportFromFile), &QAction::triggered, this, [this] { ImportFromFile(); });
    // The toolbar's Import Data button and the Import From File command run the same method.
    connect(Action(TMainCommand::ImportData), &QAction::triggered, this, [this] { ImportFromFile(); });
    connect(Action(TMainCommand::LoadSessionFile), &QAction::triggered, this, [this] { LoadSessionFile(); });
    connect(Action(TMainCommand::ImportFromFolder), &QAction::triggered, this, [this] { ImportFromFolder(); });
    connect(Action(TMainCommand::LoadSessionFolder), &QAction::triggered, this, [this] { LoadSessionFolder(); });
    // Open Session File, the toolbar's default session action, behaves exactly like Load Session -
    // Import From File.
    connect(Action(TMainCommand::OpenSessionFile), &QAction::triggered, this, [this] { LoadSessionFile(); });
    connect(Action(TMainCommand::DatabaseInformation), &QAction::triggered, this, [this] {
        // Without a factory or a logon object the command does nothing and shows no message.
        if (FDest != nullptr && FDest->Logon() != nullptr) ShowDatabaseInfo(this, *FDest->Logon());
    });
    connect(Action(TMainCommand::ShowLog), &QAction::triggered, this, [this] { ShowLogWindow(this); });
    connect(Action(TMainCommand::CreateBatchFile), &QAction::triggered, this, [this] {
        CreateBatchFile(this, LogonOptionOf(FDest));
    });
    connect(Action(TMainCommand::Settings), &QAction::triggered, this,
            [this] { ShowOptionsWindow(this, FDest != nullptr ? FDest->DBType() : std::string("Dbf")); });
    connect(Action(TMainCommand::ScheduledTasks), &QAction::triggered, this, [this] { ShowTaskList(this); });
    connect(Action(TMainCommand::About), &QAction::triggered, this, [this] { ShowAboutWindow(this); });
    // Exit goes through close(), so closeEvent's tab checks and idle wait apply to it as well.
    connect(Action(TMainCommand::Exit), &QAction::triggered, this, &QWidget::close);
}

void TMainForm::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    file->addAction(Action(TMainCommand::ImportFromFile));
    file->addAction(Action(TMainCommand::ImportFromFolder));
    file->addAction(Action(TMainCommand::SqlQuery));
    file->addAction(Action(TMainCommand::OpenSqlFile));
    // The recent SQL files, newest first; choosing one opens it in a new tab.
    FRecentSql = file->addMenu(QStringLiteral("Recent Sql Files"));
    FRecentSql->setObjectName(QStringLiteral("mnuRecentSql"));
    // The list is rebuilt on each opening, so it shows the MRU list and the enabling as they are
    // at that moment.
    connect(FRecentSql, &QMenu::aboutToShow, this, [this] { FillRecentSqlMenu(); });
    QMenu* load = file->addMenu(QStringLiteral("Load Session"));
    load->setObjectName(QStringLiteral("mnuLoadSession"));
    load->addAction(Action(TMainCommand::LoadSessionFile));
    load->addAction(Action(TMainCommand::LoadSessionFolder));
    // The recent single-file sessions, newest first; choosing one opens it in the wizard.
    FRecentSessions = load->addMenu(QStringLiteral("Recent Sessions"));
    FRecentSessions->setObjectName(QStringLiteral("mnuRecentSessions"));
    // As with the SQL list, this is rebuilt on every opening so that enabling follows the current
    // logon.
    connect(FRecentSessions, &QMenu::aboutToShow, this, [this] { FillRecentSessionsMenu(); });
    file->addSeparator();
    file->addAction(Action(TMainCommand::Exit));

    QMenu* wizard = menuBar()->addMenu(QStringLiteral("Wizard"));
    wizard->setObjectName(QStringLiteral("mnuWizard"));
    // The Wizard menu reuses the File menu's actions, so their enabling is kept in one place.
    wizard->addAction(Action(TMainCommand::ImportFromFile));
    wizard->addAction(Action(TMainCommand::ImportFromFolder));

    QMenu* database = menuBar()->addMenu(QStringLiteral("Database"));
    database->setObjectName(QStringLiteral("mnuDatabase"));
    database->addAction(Action(TMainCommand::Logon));
    database->addAction(Action(TMainCommand::Logoff));
    database->addAction(Action(TMainCommand::DatabaseInformation));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->addAction(Action(TMainCommand::CreateBatchFile));
    tools->addAction(Action(TMainCommand::ScheduledTasks));

    QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    options->addAction(Action(TMainCommand::Settings));

    // Query windows are tabs: the arrange commands of overlapping windows have no meaning here.
    QMenu* window = menuBar()->addMenu(QStringLiteral("Window"));
    window->setObjectName(QStringLiteral("mnuWindow"));
    // Kept for CreateWindowMenu, which fills it only when FQueries exists.
    FWindowMenu = window;

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(Action(TMainCommand::ShowLog));
    help->addAction(Action(TMainCommand::OpenExceptionFile));
    help->addSeparator();
    help->addAction(Action(TMainCommand::About));
}

void TMainForm::CreateToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("tlbMain"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    // With a menu, MenuButtonPopup makes the button's main part run its default action and its
    // arrow open the menu.
    auto button = [&](const char* name, QAction* action, QMenu* menu = nullptr) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(action);
        if (menu != nullptr) {
            b->setMenu(menu);
            b->setPopupMode(QToolButton::MenuButtonPopup);
        }
        bar->addWidget(b);
        return b;
    };
    button("btnLogon", Action(TMainCommand::Logon));
    button("btnLogoff", Action(TMainCommand::Logoff));
    bar->addSeparator();
    // The popup menus are parented to the window so that they live as long as it does.
    auto* sessions = new QMenu(this);
    sessions->addAction(Action(TMainCommand::LoadSessionFile));
    sessions->addAction(Action(TMainCommand::LoadSessionFolder));
    button("btnSession", Action(TMainCommand::OpenSessionFile), sessions)->setToolTip(QStringLiteral("Open Session File"));
    auto* imports = new QMenu(this);
    imports->addAction(Action(TMainCommand::ImportFromFile));
    imports->addAction(Action(TMainCommand::ImportFromFolder));
    // The import button runs ImportData directly; its arrow offers file or folder.
    button("btnImport", Action(TMainCommand::ImportData), imports);
    button("btnQuery", Action(TMainCommand::SqlQuery));
    button("btnTaskList", Action(TMainCommand::SelectTask));
}

void TMainForm::CreateLayout() {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splMain"));
    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("pnlLeft"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 0, 4);
    auto* schemaRow = new QHBoxLayout();
    FSchemaLabel = new QLabel(QStringLiteral("Schema"), left);
    FSchemaLabel->setObjectName(QStringLiteral("lblSchema"));
    FSchemaBox = new QComboBox(left);
    FSchemaBox->setObjectName(QStringLiteral("cbbSchema"));
    schemaRow->addWidget(FSchemaLabel);
    schemaRow->addWidget(FSchemaBox, 1);
    leftLayout->addLayout(schemaRow);
    FTree = new QTreeWidget(left);
    FTree->setObjectName(QStringLiteral("tvDB"));
    FTree->setHeaderHidden(true);
    leftLayout->addWidget(FTree, 1);
    // The right side: the query tabs, or while there are none a line that says how to open one.
    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    FNoTabs = new QLabel(QStringLiteral("Query tabs open here: \"Sql Query\", \"Open Sql File\", or "
                                        "\"View Table Data\" on a table of the tree."),
                         right);
    FNoTabs->setObjectName(QStringLiteral("lblNoTabs"));
    FNoTabs->setAlignment(Qt::AlignCenter);
    FNoTabs->setWordWrap(true);
    FNoTabs->setEnabled(false);
    // The query manager needs a connection to clone; without one, a plain empty tab widget takes
    // its place, so FPager is never null for the layout and the event filter.
    if (FDest != nullptr && FDest->Connection() != nullptr) {
        // Each query tab runs on its own connection, cloned from the destination's.
        FQueries = new TDBConvertFormManager(*FDest->Connection(), right);
        FPager = FQueries->TabWidget();
    } else {
        FPager = new QTabWidget(right);
        FPager->setObjectName(QStringLiteral("pgcChild"));
    }
    FPager->setDocumentMode(true);
    // It starts hidden, so the hint is what shows until a first tab opens.
    FPager->hide();
    // Show and hide events of the tab area reach eventFilter, which swaps it with the hint.
    FPager->installEventFilter(this);
    rightLayout->addWidget(FNoTabs, 1);
    rightLayout->addWidget(FPager, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The starting widths are 260 and 760 pixels; with stretch factors 0 and 1, resizing the
    // window grows or shrinks only the right side.
    splitter->setSizes({260, 760});
    // The schema row is for databases with schemas; a folder of DBF tables has none.
    FSchemaLabel->hide();
    FSchemaBox->hide();
    setCentralWidget(splitter);
}

bool TMainForm::Connected() const { return FFacade.Connected(); }

void TMainForm::UpdateActions() {
    for (const auto& [command, action] : FActions) {
        // An empty reason means enabled; otherwise it is appended to the caption, so Logoff while
        // logged off reads "Logoff (Log on to a folder of DBF tables first)".
        const std::string reason = FState.DisabledReason(command);
        action->setEnabled(reason.empty());
        action->setToolTip(Q(reason.empty() ? TMainFormState::Caption(command) : TMainFormState::Caption(command) +
                                                                                    " (" + reason + ")"));
    }
    // The title comes from FState, so it changes only when LoggedOnChanged has changed the
    // caption.
    setWindowTitle(Q(FState.WindowCaption()));
}

bool TMainForm::Logon() {
    // Without a logon window, nothing changes and the call reports no state change.
    if (!FLogonWindow) return false;
    // The facade hands its logon object to this lambda, which shows the window with the main
    // window as its parent.
    if (!FFacade.Logon([this](TDBLogon& logon) { return FLogonWindow(this, logon); })) {
        // A failed or cancelled logon leaves the window logged off (the old connection is closed).
        FState.LoggedOnChanged(false);
        UpdateActions();
        return false;
    }
    FState.LoggedOnChanged(true);
    // The tree is refilled after each successful logon, before the actions are updated.
    FillObjectView();
    UpdateActions();
    return true;
}

void TMainForm::FillObjectView() {
    // Without a dictionary the tree keeps its current contents.
    if (FDest == nullptr || FDest->Dictionary() == nullptr) return;
    // The executor is set before Fill, on every fill, from the destination as it is now.
    FObjectView->SetSqlExecutor(FDest->SqlExecutor());
    FObjectView->Fill(*FDest->Dictionary(), FDest->DatabaseName());
}

void TMainForm::OpenSqlFile() {
    if (FQueries == nullptr) return;
    // The result is empty when no file was chosen; the manager opens the file in a new tab.
    const auto file = TDialogs::Current().ChooseOpenFile(this, "Open Sql File", "Sql File (*.sql)|*.sql", "sql");
    if (file) FQueries->OpenSqlFile(*file);
}

void TMainForm::FillRecentSqlMenu() {
    FRecentSql->clear();
    // The recent list is read from the MRU store under TSqlForm's key on each opening, constructed
    // with 10.
    const std::vector<std::string> files = TMruList(TSqlForm::SqlFileListKey(), 10).Items();
    for (const std::string& file : files) {
        QAction* action = FRecentSql->addAction(Q(file));
        // Entries stay disabled without a query manager or a logon, which keeps the lambda below
        // from reaching a null FQueries.
        action->setEnabled(FQueries != nullptr && FState.LoggedOn());
        // The name is captured by value because the vector is gone once the menu is shown.
        connect(action, &QAction::triggered, this, [this, file] { FQueries->OpenSqlFile(file); });
    }
    if (files.empty()) FRecentSql->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void TMainForm::FillRecentSessionsMenu() {
    FRecentSessions->clear();
    // The single-file sessions, then the folder sessions, each list newest first.
    const std::vector<std::string> files = TStartForm::RecentSessions("FileSessionList");
    const std::vector<std::string> folders = TStartForm::RecentSessions("FolderSessionList");
    for (const std::string& file : files) {
        QAction* action = FRecentSessions->addAction(Q(file));
        action->setEnabled(FState.LoggedOn());
        connect(action, &QAction::triggered, this, [this, file] { OpenFileSession(file); });
    }
    // The separator appears only when both lists have entries.
    if (!files.empty() && !folders.empty()) FRecentSessions->addSeparator();
    for (const std::string& file : folders) {
        QAction* action = FRecentSessions->addAction(Q(file));
        action->setEnabled(FState.LoggedOn());
        connect(action, &QAction::triggered, this, [this, file] { OpenFolderSession(file); });
    }
    if (files.empty() && folders.empty()) FRecentSessions->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

bool TMainForm::AnyQueryRunning() const {
    if (FQueries == nullptr) return false;
    // Pages without a form are skipped; one running query is enough to report busy.
    for (int i = 0; i < FQueries->PageCount(); ++i)
        if (FQueries->Form(i) != nullptr && FQueries->Form(i)->Running()) return true;
    return false;
}

void TMainForm::CreateWindowMenu() {
    // The tab commands; their keys (Ctrl+W, Ctrl+Tab, Ctrl+Shift+Tab) belong to the tab area.
    TMDIPager& pager = FQueries->Pager();
    // Each tab command starts disabled and follows PageCountChanged, enabled while at least one
    // page is open; the connection is tied to the action, so it ends when the action is deleted.
    auto add = [&](const char* name, const char* caption, auto slot) {
        QAction* action = FWindowMenu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        connect(&pager, &TMDIPager::PageCountChanged, action, [action](int count) { action->setEnabled(count > 0); });
        action->setEnabled(false);
    };
    add("actCloseTab", "Close Tab", [this] { FQueries->Pager().CloseActivePage(); });
    add("actCloseAllTabs", "Close All Tabs", [this] { FQueries->CloseAll(); });
    add("actNextTab", "Next Tab", [this] { FQueries->Pager().NextPage(); });
    add("actPreviousTab", "Previous Tab", [this] { FQueries->Pager().PreviousPage(); });
}

void TMainForm::ImportFromFile() {
    const std::string from = SelectSourceFileType(this);
    // An empty source type means none was chosen, so no wizard opens.
    if (from.empty()) return;
    // The one-file wizard runs the "TxtToTable" type with the chosen source type.
    TConvertTypeOptions type("TxtToTable");
    type.SourceStoreType = from;
    T1To1Wizard wizard(type, FDest, this);
    wizard.ShowWizard();
    // After the wizard returns, the main window is brought to the front and made active again.
    raise();
    activateWindow();
}

void TMainForm::LoadSessionFile() {
    const auto file = TDialogs::Current().ChooseOpenFile(this, "Load Session - Import From File",
                                                         "Load File Session(*.ldr)|*.ldr", "ldr");
    if (file) OpenFileSession(*file);
}

void TMainForm::ImportFromFolder() {
    // The folder wizard asks for no source type first; it always starts as "TxtSetToTable".
    TNTo1Wizard wizard(TConvertTypeOptions("TxtSetToTable"), FDest, this);
    wizard.ShowWizard();
    raise();
    activateWindow();
}

void TMainForm::LoadSessionFolder() {
    const auto file = TDialogs::Current().ChooseOpenFile(this, "Load Session - Import From Folder",
                                                         "Load Folder Session(*.ldm)|*.ldm", "ldm");
    if (file) OpenFolderSession(*file);
}

void TMainForm::OpenFolderSession(const std::string& fileName) {
    TNTo1Wizard wizard(TConvertTypeOptions("TxtSetToTable"), FDest, this);
    wizard.ShowWithSession(fileName);
    raise();
    activateWindow();
}

void TMainForm::OpenFileSession(const std::string& fileName) {
    TConvertTypeOptions type("TxtToTable");
    // The type may be empty when the file cannot be read; the wizard is opened with the session
    // anyway.
    type.SourceStoreType = StoredSourceStoreType(fileName);
    T1To1Wizard wizard(type, FDest, this);
    wizard.ShowWithSession(fileName);
    raise();
    activateWindow();
}

void TMainForm::CreateTable() {
    // The dialog needs a live connection and a dictionary; otherwise the command does nothing.
    if (FDest == nullptr || !Connected() || FDest->Dictionary() == nullptr) return;
    try {
        TDestTableCreator creator(FDest->Dictionary(), FDest->DBType(), FDest->SqlExecutor(), FDest->Connection());
        TCreateTableDlg dialog(this);
        // TTableInfo() starts the dialog with an empty table; a cancelled dialog leaves the tree
        // as it is.
        if (!dialog.ShowForSource(creator.Creator(), TTableInfo(), FDest->Dictionary())) return;
        FObjectView->Refresh();
        // The tree is refreshed before the selection so that the new table is already present in
        // it.
        FObjectView->SelectName(dialog.EnteredTableName());
    } catch (const std::exception& e) {
        // Any std::exception from building the creator or running the dialog becomes an error
        // message, without extra details.
        TDialogs::Current().ShowError(this, e.what(), {});
    }
}

void TMainForm::SelectTask() {
    TStartForm start(this);
    // The start dialog is allowed to offer folder entries as well as file entries.
    start.SetFolderEntriesAvailable(true);
    if (start.exec() != QDialog::Accepted) return;
    switch (start.Choice()) {
        case TStartForm::TChoice::SessionFile:
            // A session choice without a file name falls back to the file chooser for that kind of
            // session.
            if (start.SessionFile().empty()) LoadSessionFile();
            else OpenFileSession(start.SessionFile());
            break;
        case TStartForm::TChoice::SessionFolder:
            if (start.SessionFile().empty()) LoadSessionFolder();
            else OpenFolderSession(start.SessionFile());
            break;
        case TStartForm::TChoice::WizardFile: ImportFromFile(); break;
        case TStartForm::TChoice::WizardFolder: ImportFromFolder(); break;
        case TStartForm::TChoice::None: break;
    }
}

// The order matters: tabs close first, then a running drop finishes, then the facade logs off; if
// the facade refuses, the tree and the state stay logged on.
bool TMainForm::Logoff() {
    // Every query tab closes first (each asks about unsaved text or a running query); a tab that
    // stays open keeps the logon.
    if (FQueries != nullptr && !FQueries->CloseAll()) return false;
    // A drop still running on the connection finishes first.
    FObjectView->WaitIdle();
    if (!FFacade.Logoff()) return false;
    FObjectView->Clear();
    FState.LoggedOnChanged(false);
    UpdateActions();
    return true;
}

void TMainForm::OpenExceptionFile() {
    // The log file lives in DalveraFolder; it is opened with whatever program the desktop
    // associates with it.
    const std::string file = DalveraFolder() + "exception.log";
    if (!TDialogs::Current().OpenWithDesktop(file))
        TDialogs::Current().ShowMessage(this, "Cannot open " + file + " with the desktop's program for it.");
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FStarted is set before the deferred call, so later shows, such as restoring the window,
    // never run the start actions a second time.
    if (FStarted || !FStartActions) return;
    FStarted = true;
    // After the window is on screen, so that the logon window has it as its parent.
    QTimer::singleShot(0, this, [this] { RunStartActions(); });
}

void TMainForm::RunStartActions() {
    // A failed or cancelled logon leaves Connected false, which also skips the start dialog below.
    if (!Connected()) Logon();
    // The start dialog once per run, after a logon, unless the user asked not to see it.
    if (Connected() && !TStartForm::NotShowOnStart()) SelectTask();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // If any tab refuses to close, the event is ignored and the window stays open with its logon.
    if (FQueries != nullptr && !FQueries->CloseAll()) {
        event->ignore();
        return;
    }
    // Only after every tab has closed does the window wait for a running drop and then let the
    // close go ahead.
    FObjectView->WaitIdle();
    QMainWindow::closeEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The tab area hides itself when its last tab closes; the hint takes its place.
    if (watched == FPager && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        FNoTabs->setVisible(event->type() == QEvent::Hide);
    // The filter never consumes an event; it only watches the tab area and passes everything on.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace dalvera
