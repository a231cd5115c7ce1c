// The one-file wizard in real windows: from the main window's "Import From File" to the rows in
// the table (compared with the command line's run of the same session), the same from a web
// address, Stop during a run, closing during a run, and saved sessions opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QLabel>
#include <QMenu>
#include <QAction>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "session/UConvertSession.h"
#include "session/UTxtSourceOptions.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/UMainForm.h"
#include "ui/USqlForm.h"
#include <QDialog>
#include "ui/UWindowApp.h"
#include "platform/UIniFile.h"
#include "platform/ULog.h"
#include "platform/UPaths.h"
#include "session/URunMode.h"
#include "support/UHttpServer.h"
#include "ui/UOpenUrlDlg.h"
#include "ui/UWizardPackages.h"
#include "ui/UWizardPages.h"
#include "UTestDialogs.h"
#include "UWizardDriving.h"
#include "UTestWidgets.h"
#include "UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;
namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(DALVERA_SOURCE_DIR) + "/examples";



// Chooses an entry of a combo box as a user does.
void Activate(QComboBox* box, const QString& text) {
    // findText gives -1 for a text the box lacks, and setCurrentIndex(-1) then leaves nothing
    // selected, while the signal below still carries the text.
    box->setCurrentIndex(box->findText(text));
    // Qt emits textActivated only for a user's choice and not for setCurrentIndex, so it is
    // emitted here by hand to reach the handlers that react to a choice.
    emit box->textActivated(text);
}

// Fills the "Save Session" window and presses Save.
void SaveAs(QWidget* window, const std::string& file) {
    // The description's first 14 characters, "Save Session (", are checked to show that the window
    // is the session save window before the file name is typed and Save is pressed.
    EXPECT_EQ(Child<QLabel>(*window, "lblDescription")->text().left(14), QStringLiteral("Save Session ("));
    Child<QLineEdit>(*window, "edtFileName")->setText(QString::fromStdString(file));
    Child<QPushButton>(*window, "btnSave")->click();
}

// The path goes in through TypeAndEnter rather than setText, so the source page reacts to the
// entry; the header, delimiter and preview checks that follow depend on that.
void ChooseFile(TConvertWizard& wizard, const std::string& file) { TypeAndEnter(Child<QLineEdit>(wizard, "edtDataFile"), file); }

// The text the convert page has written to its output box so far, joined as one string.
std::string Output(TConvertWizard& wizard) {
    return Child<QPlainTextEdit>(wizard, "memOutput")->toPlainText().toStdString();
}

// Counts overlapping matches as well, because each search starts one character after the last
// match: "aa" in "aaa" gives 2. An empty line matches at every position, so "" in "ab" gives 3.
int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// The example's table and its text file in a folder.
void CopyExample(const std::string& folder, const std::string& dbfFolder) {
    // dbfFolder may be the same folder as folder, and create_directories then does nothing;
    // overwrite_existing lets a folder that already holds the files take them again.
    fs::create_directories(dbfFolder);
    fs::copy_file(kExamples + "/orders.csv", folder + "/orders.csv", fs::copy_options::overwrite_existing);
    fs::copy_file(kExamples + "/template/orders.dbf", dbfFolder + "/orders.dbf", fs::copy_options::overwrite_existing);
}

}  // namespace

// Drives the whole path from the main window through the file-type dialog and the four wizard
// pages, saves the session, compares the table with a command-line run, then runs the saved
// session once more.
TEST(WizardEndToEnd, OrdersFromTheFirstClickToTheTableAndAgainFromTheSession) {
    TWizardWorld world("dfFoxPro2");
    CopyExample(world.dir.Path(), world.dir.Path());
    const std::string csv = world.dir.Path() + "/orders.csv";
    const std::string sessionFile = world.dir.Path() + "/mine.ldr";
    // Dialogs are answered by this object instead of a person: its Confirms, Answers and OpenFiles
    // queues supply the replies, and Shown records each message in order.
    TScopedTestDialogs dialogs;
    TMainForm form(&world.dest);
    form.SetStartActions(false);
    form.show();

    std::string badFile, output, title;
    bool drove = false;
    // The handlers run when a modal window of that class name opens; the file-type dialog is
    // accepted with its preselected kind, which leads to the wizard handler below.
    WhenModal("TSelectSourceFileTypeDlg", [](QWidget* select) { Child<QPushButton>(*select, "btnOK")->click(); });
    // Runs inside the wizard's modal loop, so a failing ASSERT here only leaves the handler early
    // and drove stays false; the values captured here are checked after trigger() returns.
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<TConvertWizard*>(window);
        title = wizard.windowTitle().toStdString();
        ChooseFile(wizard, csv);
        // Once the file is read, the page is expected to show a header line, a comma delimiter and
        // the file's text in the preview.
        EXPECT_TRUE(Child<QCheckBox>(wizard, "chkHeader")->isChecked());
        EXPECT_EQ(Child<QComboBox>(wizard, "cbbDelimiter")->currentText(), ",");
        EXPECT_NE(Child<QPlainTextEdit>(wizard, "edtFileData")->toPlainText().indexOf("Kemal Stone"), -1);
        // One note runs over two lines, as the user sees in the preview.
        EXPECT_FALSE(Child<QSpinBox>(wizard, "edtFieldCount")->isEnabled());
        // Multi-line mode enables the field count, which holds 7 for the orders file; the field
        // grid on the next page has the same 7 rows.
        Child<QCheckBox>(wizard, "chkMultiLine")->click();
        EXPECT_TRUE(Child<QSpinBox>(wizard, "edtFieldCount")->isEnabled());
        EXPECT_EQ(Child<QSpinBox>(wizard, "edtFieldCount")->value(), 7);
        PageButton(wizard, "btnNext")->click();

        ASSERT_EQ(wizard.CurrentPage(), wizard.DestPage());
        EXPECT_EQ(Child<QComboBox>(wizard, "cbbDestTable")->currentText().toUpper(), "ORDERS");
        // Replace is saved with the session, so running that session again at the end leaves the
        // same rows instead of adding to them.
        Activate(Child<QComboBox>(wizard, "cbbLoadType"), "Replace");
        auto* grid = Child<QTableWidget>(wizard, "grdFields");
        ASSERT_EQ(grid->rowCount(), 7);
        // Column 2 of the grid holds the table field and column 3 the format; row 4 maps the date
        // column onto ORDERED with yyyy-mm-dd.
        EXPECT_EQ(static_cast<QComboBox*>(grid->cellWidget(4, 2))->currentText(), "ORDERED");
        EXPECT_EQ(static_cast<QComboBox*>(grid->cellWidget(4, 3))->currentText(), "yyyy-mm-dd");
        PageButton(wizard, "btnNext")->click();

        ASSERT_EQ(wizard.CurrentPage(), wizard.SummaryPage());
        EXPECT_NE(Child<QPlainTextEdit>(wizard, "memSummary")->toPlainText().indexOf("orders.csv"), -1);
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.ConvertPage());
        // Entering the convert page starts the run; WaitForRun returns when it has ended, so the
        // output and results read below are final.
        wizard.WaitForRun();
        output = Output(wizard);
        ASSERT_EQ(wizard.Configuration().Run().Results().size(), 1u);
        // The path of the file holding the refused rows, kept so it can be read after the wizard
        // is gone.
        badFile = wizard.Configuration().Run().Results()[0].BadFile;
        EXPECT_TRUE(PageButton(wizard, "btnClose")->isEnabled());
        WhenModal("TSaveSessionDlg", [&](QWidget* save) { SaveAs(save, sessionFile); });
        PageButton(wizard, "btnSaveSession")->click();
        PageButton(wizard, "btnClose")->click();  // saved and unchanged: no question
        drove = true;
    });
    // Opens the file-type dialog and then the wizard as modal windows, each driven by its handler
    // above, and returns after the wizard closes.
    form.Action(TMainCommand::ImportFromFile)->trigger();
    ASSERT_TRUE(drove);
    // The saved session is the newest of the main window's recent sessions.
    ASSERT_TRUE(fs::exists(sessionFile));
    auto* recent = form.findChild<QMenu*>(QStringLiteral("mnuRecentSessions"));
    ASSERT_NE(recent, nullptr);
    // The menu's entries are read only after this signal, which is emitted by hand so the form
    // fills the menu without it being opened.
    emit recent->aboutToShow();
    ASSERT_FALSE(recent->actions().isEmpty());
    // Newest first: the session just saved is entry 0.
    EXPECT_EQ(recent->actions().at(0)->text().toStdString(), sessionFile);

    EXPECT_EQ(title, "Source");
    EXPECT_NE(output.find("Converting..."), std::string::npos) << output;
    // 299 stored plus 1 rejected makes 300 data rows read, and the table holds exactly the 299.
    EXPECT_NE(output.find("orders.csv: Partly, 299 rows stored, 1 rows rejected"), std::string::npos) << output;
    const std::vector<std::string> rows = world.Rows("select * from ORDERS order by ORDER_NO");
    EXPECT_EQ(rows.size(), 299u);
    ASSERT_FALSE(badFile.empty());
    // The bad file repeats the source's header line and then holds only the refused row, so a
    // third getline must fail.
    std::ifstream bad(badFile);
    std::string head, row, more;
    std::getline(bad, head);
    std::getline(bad, row);
    // rfind with start position 0 can only match at offset 0, which makes this a starts-with
    // check.
    EXPECT_EQ(head.rfind("order_no,customer", 0), 0u) << head;
    EXPECT_FALSE(row.empty());
    EXPECT_FALSE(std::getline(bad, more)) << "one bad row";

    // The command line's run of the example session gives the same table.
    TTempDir cli;
    // The command line works on its own copy, with the table in a db subfolder, so its run does
    // not touch the wizard's table.
    CopyExample(cli.Path(), cli.Path() + "/db");
    fs::copy_file(kExamples + "/orders.ldr", cli.Path() + "/orders.ldr");
    // The same example session run from the command line with its own log file; the test expects
    // exit code 1 and prints run.err otherwise.
    const TRunResult run = RunDalvera({"session=" + cli.Path() + "/orders.ldr", "logfile=" + cli.Path() + "/run.log"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(TWizardWorld::Rows(cli.Path() + "/db", "select * from ORDERS order by ORDER_NO"), rows);

    // The saved session opens on its summary page; Back shows what was saved; it runs again.
    T1To1Wizard again(TConvertTypeOptions("TxtToTable"), &world.dest);
    // A loaded session opens at its summary page; two Backs then walk through the target and
    // source pages to show what was stored.
    ASSERT_TRUE(again.LoadSession(sessionFile));
    again.show();
    EXPECT_EQ(again.CurrentPage(), again.SummaryPage());
    PageButton(again, "btnBack")->click();
    EXPECT_EQ(Child<QComboBox>(again, "cbbLoadType")->currentText(), "Replace");
    EXPECT_EQ(Child<QTableWidget>(again, "grdFields")->rowCount(), 7);
    PageButton(again, "btnBack")->click();
    EXPECT_EQ(Child<QLineEdit>(again, "edtDataFile")->text().toStdString(), csv);
    // Three Nexts go from the source page through the target and summary pages to the convert
    // page, which starts the run.
    for (int page = 0; page < 3; ++page) PageButton(again, "btnNext")->click();
    again.WaitForRun();
    // With Replace saved in the session, the second run leaves the same rows rather than doubling
    // them.
    EXPECT_EQ(world.Rows("select * from ORDERS order by ORDER_NO"), rows);
    again.close();
}

// Holds a long run at record 100 to test the page's buttons, a refused and a confirmed close, Stop
// and View.
TEST(WizardEndToEnd, StopDuringARunAndClosingWhileItRuns) {
    TWizardWorld world("dfVisualFoxPro");
    world.dest.ExecuteSqlScript("create table BIG (ID integer, NAME char(20))");
    std::string text = "id,name\n";
    // 100000 rows keep the run going long past the point where the hook holds it.
    for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + ",name " + std::to_string(i) + "\n";
    const std::string file = world.Write("big.csv", text);
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
    wizard.show();
    ChooseFile(wizard, file);
    PageButton(wizard, "btnNext")->click();
    Activate(Child<QComboBox>(wizard, "cbbDestTable"), "BIG");
    PageButton(wizard, "btnNext")->click();
    ASSERT_EQ(wizard.CurrentPage(), wizard.SummaryPage());

    // The run holds at record 100 until it is asked to stop.
    std::atomic<bool> reached{false};
    // The hook is called with the count of records done; at 100 it blocks the run, polling
    // StopRequested once a millisecond for at most about ten seconds. reached is atomic because
    // the loop below reads it while the hook sets it.
    wizard.Configuration().Run().SetRecordHook([&](TConvertSessionExecuteController& run, long long done) {
        if (done != 100) return;
        reached = true;
        for (int i = 0; i < 10000 && !run.StopRequested(); ++i) QThread::msleep(1);
    });
    PageButton(wizard, "btnNext")->click();
    while (!reached) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // While the run goes on, Back and Close stay disabled.
    EXPECT_FALSE(PageButton(wizard, "btnBack")->isEnabled());
    EXPECT_FALSE(PageButton(wizard, "btnClose")->isEnabled());

    // Closing while it runs asks; "no" keeps the wizard and the run.
    dialogs->Confirms.push_back(false);
    wizard.close();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_TRUE(wizard.Running());

    // Stop only asks the run to end; the hook sees StopRequested, returns, and the run winds down
    // on its own.
    PageButton(wizard, "btnStop")->click();
    // The title names the stop until the run has ended, then returns to "Convert".
    EXPECT_EQ(wizard.windowTitle(), "DalveraConvert Stop");
    EXPECT_FALSE(PageButton(wizard, "btnClose")->isEnabled()) << "Close waits for the run to end";
    wizard.WaitForRun();
    EXPECT_EQ(wizard.windowTitle(), "Convert");
    EXPECT_TRUE(PageButton(wizard, "btnClose")->isEnabled());
    EXPECT_EQ(Count(Output(wizard), "Stopped"), 1) << Output(wizard);
    // The hook held the run at record 100 until Stop, so 100 rows are stored and none rejected.
    EXPECT_NE(Output(wizard).find("big.csv: Partly, 100 rows stored, 0 rows rejected"), std::string::npos) << Output(wizard);
    EXPECT_EQ(world.Rows("select count(*) from BIG"), std::vector<std::string>{"100"});

    // "View" shows the table's rows in a query window.
    std::string viewed;
    // The query window is modal; its form runs the query first, so the handler waits for that
    // before reading the SQL text and closing the window.
    WhenModal("SqlDialog", [&](QWidget* dialog) {
        auto* form = dialog->findChild<TSqlForm*>();
        if (form != nullptr) form->WaitForRun();
        viewed = Child<QPlainTextEdit>(*dialog, "edtSql")->toPlainText().toStdString();
        static_cast<QDialog*>(dialog)->reject();
    });
    PageButton(wizard, "btnView")->click();
    EXPECT_NE(viewed.find("BIG"), std::string::npos) << viewed;

    // Run again, and close the wizard in the middle: it stops the run and waits for it.
    reached = false;
    // Back to the summary page and Next again starts a second run into the same table; reached was
    // cleared so the loop waits for the hook once more.
    PageButton(wizard, "btnBack")->click();
    PageButton(wizard, "btnNext")->click();
    while (!reached) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // A true answer lets close go ahead: it asks the run to stop, waits for it to end and hides
    // the wizard.
    dialogs->Confirms.push_back(true);
    wizard.close();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_FALSE(wizard.Configuration().Run().Running());
    // Each run stored 100 rows and nothing replaced them, so the table holds 200.
    EXPECT_EQ(world.Rows("select count(*) from BIG"), std::vector<std::string>{"200"});
}

// Errors collected during a run reach the dialogs through the error window set here once the
// window thread processes its events.
TEST(WizardEndToEnd, ErrorsCollectedDuringARunAreShownOnTheWindowThread) {
    TWizardWorld world("dfFoxPro2");
    CopyExample(world.dir.Path(), world.dir.Path());
    TScopedTestDialogs dialogs;
    // TExceptionStat collects errors between Start and Stop, and ShowCollectedErrors is the window
    // that reports them.
    TExceptionStat::Start();
    TExceptionStat::SetErrorWindow(&ShowCollectedErrors);
    {
        T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
        wizard.show();
        ChooseFile(wizard, world.dir.Path() + "/orders.csv");
        for (int page = 0; page < 3; ++page) PageButton(wizard, "btnNext")->click();
        wizard.WaitForRun();
        // Handles the queued events so the error window, shown on the window thread, has run
        // before the checks.
        QApplication::processEvents();
        // The wizard lives in its own block, so it is destroyed before the error window is unset
        // and collection stops.
        wizard.close();
    }
    TExceptionStat::SetErrorWindow(nullptr);
    TExceptionStat::Stop();
    // The last recorded dialog is the error report for the run.
    ASSERT_FALSE(dialogs->Shown.empty()) << "the bad rows are errors of the run";
    EXPECT_EQ(dialogs->Shown.back(), "error: Convert Has Exception.");
}

// With "Save to SQL" on, the run writes a script instead of loading the table, and View opens that
// script.
TEST(WizardEndToEnd, SaveToSqlFileWritesTheScriptAndViewShowsIt) {
    TWizardWorld world("dfFoxPro2");
    CopyExample(world.dir.Path(), world.dir.Path());
    const std::string script = world.dir.Path() + "/orders.sql";
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
    wizard.show();
    ChooseFile(wizard, world.dir.Path() + "/orders.csv");
    Child<QCheckBox>(wizard, "chkMultiLine")->click();
    PageButton(wizard, "btnNext")->click();
    auto* sql = Child<QLineEdit>(wizard, "edtSqlFile");
    // The SQL file box is enabled only while the check box is on.
    EXPECT_FALSE(sql->isEnabled());
    Child<QCheckBox>(wizard, "chkSaveToSql")->click();
    EXPECT_TRUE(sql->isEnabled());
    PageButton(wizard, "btnNext")->click();
    // Next with the SQL file box empty shows a message and keeps the wizard on the target page.
    EXPECT_EQ(dialogs->Shown.back(), "message: enter SQL file name");
    EXPECT_EQ(wizard.CurrentPage(), wizard.DestPage());
    TypeAndEnter(sql, script);
    PageButton(wizard, "btnNext")->click();
    PageButton(wizard, "btnNext")->click();
    wizard.WaitForRun();
    // The run wrote the script instead of loading, so ORDERS keeps its 0 rows.
    EXPECT_EQ(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"0"}) << "the table is left alone";
    ASSERT_TRUE(fs::exists(script));
    std::string title;
    // View opens the script in a file viewer whose title is the script's path.
    WhenModal("FileViewForm", [&](QWidget* viewer) {
        title = viewer->windowTitle().toStdString();
        static_cast<QDialog*>(viewer)->reject();
    });
    PageButton(wizard, "btnView")->click();
    EXPECT_EQ(title, script);
    wizard.close();
}

TEST(WizardEndToEnd, CloseAsksToSaveAChangedSession) {
    TWizardWorld world("dfFoxPro2");
    CopyExample(world.dir.Path(), world.dir.Path());
    const std::string sessionFile = world.dir.Path() + "/asked.ldr";
    TScopedTestDialogs dialogs;
    // Runs a new, never saved session from the source page to the end of its run, so closing it
    // asks whether to save.
    auto runNew = [&](T1To1Wizard& wizard) {
        wizard.show();
        ChooseFile(wizard, world.dir.Path() + "/orders.csv");
        for (int page = 0; page < 3; ++page) PageButton(wizard, "btnNext")->click();
        wizard.WaitForRun();
    };
    {
        T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
        runNew(wizard);
        // "Yes" while a page's check fails: its message, and the wizard stays.
        TTableFieldMapView& map = wizard.Configuration().FieldMap().MapView();
        // Deselecting every field of the map, with Shown and Changed called on the view as after
        // an edit, makes the target page's check fail when a save is tried.
        map.SelectAll(false);
        map.Shown();
        map.Changed();
        // Answers queues the reply to the three-way save question; Yes tries to save, which runs
        // the page checks first.
        dialogs->Answers.push_back(TDialogs::TAnswer::Yes);
        PageButton(wizard, "btnClose")->click();
        ASSERT_FALSE(dialogs->Shown.empty());
        EXPECT_EQ(dialogs->Shown.back(), "message: please select table fields.");
        EXPECT_TRUE(wizard.isVisible());
        // Fields selected again, so the next save passes the check.
        map.SelectAll(true);
        map.Shown();
        map.Changed();
        // "Cancel" stays too.
        dialogs->Answers.push_back(TDialogs::TAnswer::Cancel);
        PageButton(wizard, "btnClose")->click();
        EXPECT_TRUE(wizard.isVisible());
        // "Yes": the save window, then the wizard closes.
        dialogs->Answers.push_back(TDialogs::TAnswer::Yes);
        WhenModal("TSaveSessionDlg", [&](QWidget* save) { SaveAs(save, sessionFile); });
        PageButton(wizard, "btnClose")->click();
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_TRUE(fs::exists(sessionFile));
        // The save question is the last message recorded; the save window itself is handled by
        // WhenModal and records nothing.
        EXPECT_NE(dialogs->Shown[dialogs->Shown.size() - 1].find("Save changed session now?"), std::string::npos);
    }
    {
        // "No" closes without saving.
        T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
        runNew(wizard);
        // No closes without saving; exactly one new message, the question itself, is recorded.
        dialogs->Answers.push_back(TDialogs::TAnswer::No);
        const std::size_t shown = dialogs->Shown.size();
        PageButton(wizard, "btnClose")->click();
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_EQ(dialogs->Shown.size(), shown + 1);
    }
    {
        // An unchanged session closes without a question.
        T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
        // Loaded from the file saved above, the wizard starts on the summary page, where one Next
        // runs it; since it still matches its file, Close asks nothing.
        ASSERT_TRUE(wizard.LoadSession(sessionFile));
        wizard.show();
        PageButton(wizard, "btnNext")->click();
        wizard.WaitForRun();
        const std::size_t shown = dialogs->Shown.size();
        PageButton(wizard, "btnClose")->click();
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_EQ(dialogs->Shown.size(), shown);
    }
}

TEST(WizardEndToEnd, UrlFromTheFirstClickToTheTableAndTheSessionReopensOnItsAddress) {
    TWizardWorld world("dfVisualFoxPro");
    world.dest.ExecuteSqlScript("create table PEOPLE (ID integer, NAME char(20))");
    // A window run: a saved web session reuses the file it has when it is read again (also when
    // Close compares the session with its file).
    struct TWindowRunScope {
        // SetWindowRun(true) holds for the test's span and is reset on leaving, also when an
        // ASSERT returns early.
        TWindowRunScope() { SetWindowRun(true); }
        ~TWindowRunScope() { SetWindowRun(false); }
    } windowRun;
    THttpServer server;
    // The server answers this one path with status 200 and three rows; Requests counts how often
    // it was fetched.
    server.Serve("/people.csv", {200, "id,name\n1,Ann\n2,Bob\n3,Cy\n", ""});
    const std::string url = server.Url("/people.csv");
    // The downloaded copy lands here, and the source page is expected to read from this path.
    const std::string saveTo = DalveraFolder() + "people.txt";
    const std::string sessionFile = world.dir.Path() + "/web.ldr";
    TScopedTestDialogs dialogs;
    TMainForm form(&world.dest);
    form.SetStartActions(false);
    form.show();

    QStringList offered;
    bool drove = false;
    // Records each kind the dialog offers, then the one it preselects, and picks Url.
    WhenModal("TSelectSourceFileTypeDlg", [&](QWidget* select) {
        auto* from = Child<QComboBox>(*select, "cbbFrom");
        for (int i = 0; i < from->count(); ++i) offered << from->itemText(i);
        offered << from->currentText();
        from->setCurrentIndex(from->findText("Url"));
        Child<QPushButton>(*select, "btnOK")->click();
    });
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<T1To1Wizard*>(window);
        ASSERT_NE(wizard.UrlPage(), nullptr);
        ASSERT_EQ(wizard.CurrentPage(), wizard.UrlPage());
        Child<QLineEdit>(*wizard.UrlPage(), "edtUrl")->setText(QString::fromStdString(url));
        // Save File downloads the address into the file; WaitForDownload blocks until it is done.
        PageButton(wizard, "btnSaveFile")->click();
        wizard.UrlPage()->WaitForDownload();
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.SourcePage());
        EXPECT_EQ(Child<QLineEdit>(*wizard.SourcePage(), "edtDataFile")->text().toStdString(), saveTo);
        EXPECT_TRUE(Child<QCheckBox>(*wizard.SourcePage(), "chkHeader")->isChecked());
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.DestPage());
        EXPECT_EQ(Child<QComboBox>(wizard, "cbbDestTable")->currentText().toUpper(), "PEOPLE");
        PageButton(wizard, "btnNext")->click();
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.ConvertPage());
        wizard.WaitForRun();
        WhenModal("TSaveSessionDlg", [&](QWidget* save) { SaveAs(save, sessionFile); });
        PageButton(wizard, "btnSaveSession")->click();
        PageButton(wizard, "btnClose")->click();
        drove = true;
    });
    form.Action(TMainCommand::ImportFromFile)->trigger();
    ASSERT_TRUE(drove);
    // Two kinds are offered, File and Url, and File is preselected.
    EXPECT_EQ(offered, QStringList({"File", "Url", "File"}));
    EXPECT_EQ(world.Rows("select ID from PEOPLE order by ID"), (std::vector<std::string>{"1", "2", "3"}));
    // One request: the run read the downloaded file, not the address again.
    EXPECT_EQ(server.Requests(), 1);
    // The session is an ini file whose Load section holds the source kind, the address and the
    // local file.
    const TIniFile saved(sessionFile);
    EXPECT_EQ(saved.ReadString("Load", "SourceStoreType"), "Url");
    EXPECT_EQ(saved.ReadString("Load", "SourceUrl"), url);
    EXPECT_EQ(saved.ReadString("Load", "SourceFile"), saveTo);

    // "Load Session" opens it on its address page as saved: no download on opening (the window
    // keeps the file it has), none on Next; Back from the source page comes back.
    bool reopened = false;
    // OpenFiles queues the path the open-file dialog returns for Load Session.
    dialogs->OpenFiles.push_back(sessionFile);
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<T1To1Wizard*>(window);
        ASSERT_NE(wizard.UrlPage(), nullptr);
        ASSERT_EQ(wizard.CurrentPage(), wizard.UrlPage());
        EXPECT_EQ(Child<QLineEdit>(*wizard.UrlPage(), "edtUrl")->text().toStdString(), url);
        EXPECT_EQ(Child<QLineEdit>(*wizard.UrlPage(), "edtSaveToFileName")->text().toStdString(), saveTo);
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.SourcePage());
        EXPECT_EQ(Child<QLineEdit>(*wizard.SourcePage(), "edtDataFile")->text().toStdString(), saveTo);
        PageButton(wizard, "btnBack")->click();
        EXPECT_EQ(wizard.CurrentPage(), wizard.UrlPage());
        wizard.close();
        reopened = true;
    });
    form.Action(TMainCommand::LoadSessionFile)->trigger();
    ASSERT_TRUE(reopened);
    // Neither opening the session nor pressing Next downloaded again.
    EXPECT_EQ(server.Requests(), 1);

    // Its file gone, the session still opens on the address page without downloading on the
    // window's thread; Next says the file is missing, and "Save File" fetches it on a worker.
    fs::remove(saveTo);
    bool fetched = false;
    dialogs->OpenFiles.push_back(sessionFile);
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<T1To1Wizard*>(window);
        ASSERT_EQ(wizard.CurrentPage(), wizard.UrlPage());
        EXPECT_EQ(server.Requests(), 1);
        dialogs->Shown.clear();
        PageButton(wizard, "btnNext")->click();
        EXPECT_EQ(wizard.CurrentPage(), wizard.UrlPage());
        ASSERT_FALSE(dialogs->Shown.empty());
        // Next finds the file missing, reports it and stays on the address page.
        EXPECT_NE(dialogs->Shown.back().find("File " + saveTo + " not exists."), std::string::npos) << dialogs->Shown.back();
        Child<QPushButton>(*wizard.UrlPage(), "btnSaveFile")->click();
        wizard.UrlPage()->WaitForDownload();
        EXPECT_TRUE(fs::exists(saveTo));
        PageButton(wizard, "btnNext")->click();
        EXPECT_EQ(wizard.CurrentPage(), wizard.SourcePage());
        wizard.close();
        fetched = true;
    });
    form.Action(TMainCommand::LoadSessionFile)->trigger();
    ASSERT_TRUE(fetched);
    // The second request came from Save File alone.
    EXPECT_EQ(server.Requests(), 2);
}

TEST(WizardPages, APageWithoutARequiredControlIsNamed) {
    QWidget page;
    page.setObjectName(QStringLiteral("pnlOdd"));
    TTxtFileChoiceUIPackage package;
    try {
        package.Bind(&page);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // Bind reports both the missing control and the page's object name.
        EXPECT_STREQ(e.what(), "Can not find 'edtDataFile' in 'pnlOdd'");
    }
}
