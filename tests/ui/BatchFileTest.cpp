/*
 * Tests the batch-file dialog: the log and script names it proposes from a session file, the
 * masked password in its logon text, the checks that stop it before anything is written, and
 * writing the script with its replace and re-target questions. A last test drives the convert
 * wizard from a saved session through "Save && Make Batch File" and "Create && Schedule Task" into
 * a fake crontab, then runs the crontab line the way cron would and checks that the table is
 * loaded again. TBatchWorld supplies a config home, scripted dialogs, a temporary folder, a DBF
 * logon and a session file. Scripted dialogs record each message as "error: ", "message: " or
 * "confirm: " text in Shown, and take their answers from queued Confirms and OpenFiles.
 */
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTreeWidget>
#include <filesystem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "destination/UDBLogonOption.h"
#include "model/ULogonSection.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "support/UFakeCrontab.h"
#include "support/UTestSupport.h"
#include "ui/UBatchFileDlg.h"
#include "ui/UFileViewForm.h"
#include "ui/UWizardPages.h"
#include "ui/UTestDialogs.h"
#include "ui/UMainForm.h"
#include "ui/UWizardDriving.h"
#include "ui/UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Holds everything one batch-dialog test needs; members are built in declaration order, so the
// folder exists before the session path is taken from it.
struct TBatchWorld {
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TTempDir dir;
    TDBFDBLogonOption dest;
    // Relies on dir being declared above it, since default member initializers run in declaration
    // order.
    std::string session = dir.File("orders.ldr");

    TBatchWorld() {
        // The program the script will call is process-wide state, so the destructor sets it back
        // to empty for the tests that follow.
        TBatchFileDlg::SetProgram(DALVERA_EXE);
        dest.Database = dir.Path();
        dest.DBFFormat = "dfFoxPro2";
        dest.Password = "pw";
        // Later tests compare the session file with this exact text to prove that a failed or
        // cancelled dialog left it untouched.
        WriteFile(session, "[Load]\nSourceFile=orders.csv\n");
    }
    ~TBatchWorld() { TBatchFileDlg::SetProgram({}); }
};

}  // namespace

TEST(BatchFileWindow, ProposesNamesAndHidesThePassword) {
    TBatchWorld world;
    TBatchFileDlg dialog(&world.dest, world.session);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Batch File"));
    // Names come from the session path by swapping the extension in the same folder: orders.ldr
    // gives orders.log and orders.sh.
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtLogFile")->text().toStdString(), world.dir.File("orders.log"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtBatchFile")->text().toStdString(), world.dir.File("orders.sh"));
    const std::string database = Child<QPlainTextEdit>(dialog, "memDatabase")->toPlainText().toStdString();
    // An rfind at position 0 equal to 0 is a starts-with check.
    EXPECT_EQ(database.rfind("DBF (Target DB) ", 0), 0u) << database;
    // The shown logon text masks the password as six asterisks, and the real value "pw" never
    // appears quoted.
    EXPECT_NE(database.find("dbf_password=\"******\""), std::string::npos) << database;
    EXPECT_EQ(database.find("\"pw\""), std::string::npos) << database;

    // A session chosen later proposes again; a typed log name is kept until then.
    auto* log = Child<QLineEdit>(dialog, "edtLogFile");
    log->setText(QStringLiteral("/tmp/mine.log"));
    // Queues the answer for the next open-file dialog; the click consumes it, and other.ldm
    // replaces the typed log name with other.log.
    world.dialogs->OpenFiles.push_back(world.dir.File("other.ldm"));
    Child<QPushButton>(dialog, "btnSessionFile")->click();
    EXPECT_EQ(log->text().toStdString(), world.dir.File("other.log"));

    // Cancel writes nothing.
    Child<QPushButton>(dialog, "btnCancel")->click();
    // Cancel neither creates the newly proposed script nor rewrites the session.
    EXPECT_FALSE(FileExists(world.dir.File("other.sh")));
    EXPECT_EQ(ReadFile(world.session), "[Load]\nSourceFile=orders.csv\n");
}

// Each case gets a fresh dialog with one bad input; the check must show exactly one error, return
// false, create no script and leave the session file as written.
TEST(BatchFileWindow, ChecksStopBeforeAnythingIsWritten) {
    TBatchWorld world;
    struct TCase {
        std::function<void(TBatchFileDlg&)> setup;
        std::string shown;
    };
    // Never created, so it serves as a database folder that does not exist.
    const std::string gone = world.dir.File("gone");
    // Expected messages are matched verbatim against the dialog's text; a batch name of a single
    // space counts as empty.
    const TCase cases[] = {
        {[&](TBatchFileDlg&) { world.dest.Database = gone; }, "error: Path " + gone + " not exists."},
        {[&](TBatchFileDlg& d) { Child<QLineEdit>(d, "edtSessionFile")->clear(); },
         "error: Please enter sessoin file name."},
        {[&](TBatchFileDlg& d) { Child<QLineEdit>(d, "edtLogFile")->clear(); },
         "error: Please enter log file name."},
        {[&](TBatchFileDlg& d) { Child<QLineEdit>(d, "edtBatchFile")->setText(QStringLiteral(" ")); },
         "error: Please enter batch file name."},
        {[&](TBatchFileDlg& d) {
             Child<QLineEdit>(d, "edtSessionFile")->setText(QString::fromStdString(world.dir.File("no.ldr")));
         },
         "error: File " + world.dir.File("no.ldr") + " not exists."},
    };
    for (const TCase& c : cases) {
        // The first case points the logon at a missing folder, so every case starts by restoring
        // it.
        world.dest.Database = world.dir.Path();
        TBatchFileDlg dialog(&world.dest, world.session);
        c.setup(dialog);
        // Cleared after construction, so only the messages from CreateBatch are compared.
        world.dialogs->Shown.clear();
        EXPECT_FALSE(dialog.CreateBatch()) << c.shown;
        // Exactly one message per case shows that checking stops at the first failure.
        EXPECT_EQ(world.dialogs->Shown, std::vector<std::string>{c.shown});
        EXPECT_FALSE(FileExists(world.dir.File("orders.sh"))) << c.shown;
        EXPECT_EQ(ReadFile(world.session), "[Load]\nSourceFile=orders.csv\n") << c.shown;
    }
}

TEST(BatchFileWindow, OkWritesTheScriptAndShowsItAskingBeforeReplacing) {
    TBatchWorld world;
    const std::string script = world.dir.File("orders.sh");
    {
        TBatchFileDlg dialog(&world.dest, world.session);
        bool viewed = false;
        // WhenModal handles the next modal window with that name: it compares the viewer's text
        // with the script on disk and closes the viewer, so the OK click can return.
        WhenModal("FileViewForm", [&](QWidget* viewer) {
            viewed = static_cast<TFileViewForm*>(viewer)->Editor()->toPlainText().toStdString() == ReadFile(script);
            viewer->close();
        });
        // OK writes the script, shows it in the viewer, reports creation and accepts the dialog.
        Child<QPushButton>(dialog, "btnOK")->click();
        EXPECT_TRUE(viewed);
        EXPECT_EQ(world.dialogs->Shown, std::vector<std::string>{"message: File " + script + " Created."});
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The script starts with a shell line, then the quoted program, two spaces and the quoted
    // session argument.
    EXPECT_EQ(ReadFile(script).rfind("#!/bin/sh\n\"" + std::string(DALVERA_EXE) + "\"  session=\"", 0), 0u);
    TLogonSection stored;
    // The dialog stores the logon in the session's TargetDB section, with the password in readable
    // form.
    stored.Load(TIniFile(world.session), "TargetDB");
    EXPECT_EQ(stored.Database, world.dir.Path());
    EXPECT_EQ(stored.Password, "pw");

    // Again: the script exists (asked, "no" keeps it), then the session names another folder
    // (asked, "no" leaves the session alone).
    WriteFile(script, "mine\n");
    {
        TBatchFileDlg dialog(&world.dest, world.session);
        world.dialogs->Shown.clear();
        // One queued "no": the replace question is refused, so CreateBatch fails and the
        // hand-written script stays.
        world.dialogs->Confirms = {false};
        EXPECT_FALSE(dialog.CreateBatch());
        EXPECT_EQ(world.dialogs->Shown,
                  std::vector<std::string>{"confirm: File " + script + " already exists. Do you want to replace it?"});
        EXPECT_EQ(ReadFile(script), "mine\n");
    }
    TTempDir other;
    // The logon now names a folder other than the one stored in the session, so a re-target
    // question comes before the replace question.
    world.dest.Database = other.Path();
    const std::string before = ReadFile(world.session);
    {
        TBatchFileDlg dialog(&world.dest, world.session);
        world.dialogs->Shown.clear();
        world.dialogs->Confirms = {false};
        EXPECT_FALSE(dialog.CreateBatch());
        ASSERT_EQ(world.dialogs->Shown.size(), 1u);
        // The question names the database the session currently logs on to.
        EXPECT_NE(world.dialogs->Shown[0].find("logs on to DBF " + world.dir.Path()), std::string::npos)
            << world.dialogs->Shown[0];
        EXPECT_EQ(ReadFile(world.session), before);
        // Yes to both: re-targeted and replaced.
        world.dialogs->Confirms = {true, true};
        // Two queued answers: the first accepts the re-target, the second accepts replacing the
        // script.
        EXPECT_TRUE(dialog.CreateBatch());
    }
    TLogonSection moved;
    moved.Load(TIniFile(world.session), "TargetDB");
    EXPECT_EQ(moved.Database, other.Path());
    EXPECT_NE(ReadFile(script), "mine\n");
}

// From a saved session to a scheduled task and back to the table: the wizard runs a session, "Save
// && Make Batch File" makes its script, "Create && Schedule Task" schedules it in a fake crontab,
// and the crontab's line, run as cron runs it, loads the table again.
TEST(BatchEndToEnd, ASessionBecomesAScheduledScriptWhoseCronLineLoadsTheTable) {
    namespace fs = std::filesystem;
    // Example data is taken from the source tree and copied into the test folder, so the examples
    // themselves are never changed.
    const std::string examples = std::string(DALVERA_SOURCE_DIR) + "/examples";
    TWizardWorld world("dfFoxPro2");
    TScopedTestDialogs dialogs;
    TFakeCrontab cron;
    // Points the scheduler at the fake crontab's command, so nothing touches the real one.
    TScopedCrontabCommand command(cron.Command());
    TBatchFileDlg::SetProgram(DALVERA_EXE);
    // Resets the program even when an ASSERT leaves the test early.
    struct TProgramBack {
        ~TProgramBack() { TBatchFileDlg::SetProgram({}); }
    } programBack;
    const std::string dir = world.dir.Path();
    fs::copy_file(examples + "/orders.csv", dir + "/orders.csv");
    // The table starts as the empty template, so the wizard's run fills it from the CSV.
    fs::copy_file(examples + "/template/orders.dbf", dir + "/orders.dbf");
    // The example session without its logon section: the batch window stores the window's.
    std::string session = ReadFile(examples + "/orders.ldr");
    // Cuts the session at its logon section; if the marker were absent, find returns npos and
    // substr keeps the whole text.
    session = session.substr(0, session.find("[TargetDB]"));
    WriteFile(dir + "/orders.ldr", session);
    const std::string saved = dir + "/nightly.ldr";

    TMainForm form(&world.dest);
    form.SetStartActions(false);
    form.show();
    bool scheduled = false;
    std::vector<std::string> listed;
    // Each handler registers the handler for the next window before clicking the button that opens
    // it, because every modal call blocks. The chain runs wizard, save dialog, batch dialog, task
    // wizard, task list.
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<TConvertWizard*>(window);
        ASSERT_EQ(wizard.CurrentPage(), wizard.SummaryPage());
        PageButton(wizard, "btnNext")->click();
        // The run must finish before the session is saved.
        wizard.WaitForRun();
        WhenModal("TSaveSessionDlg", [&](QWidget* save) {
            Child<QLineEdit>(*save, "edtFileName")->setText(QString::fromStdString(saved));
            WhenModal("TBatchFileDlg", [&](QWidget* batch) {
                // Names are proposed from the session just saved, so nightly.ldr gives nightly.log
                // and nightly.sh.
                EXPECT_EQ(Child<QLineEdit>(*batch, "edtLogFile")->text().toStdString(), dir + "/nightly.log");
                EXPECT_EQ(Child<QLineEdit>(*batch, "edtBatchFile")->text().toStdString(), dir + "/nightly.sh");
                WhenModal("TNewTaskWizard", [&](QWidget* task) {
                    EXPECT_EQ(Child<QLineEdit>(*task, "edtProgram")->text().toStdString(), dir + "/nightly.sh");
                    // The task name is the script's base name, without its folder and extension.
                    EXPECT_EQ(Child<QLineEdit>(*task, "edtTaskName")->text().toStdString(), "nightly");
                    auto* trigger = Child<QComboBox>(*task, "cbbTrigger");
                    trigger->setCurrentIndex(trigger->findText(QStringLiteral("Daily")));
                    // Daily at 02:30 is what the crontab check below expects.
                    Child<QTimeEdit>(*task, "tmTime")->setTime(QTime(2, 30));
                    WhenModal("TTaskListForm", [&](QWidget* list) {
                        auto* tasks = Child<QTreeWidget>(*list, "lvTasks");
                        for (int i = 0; i < tasks->topLevelItemCount(); ++i)
                            listed.push_back(tasks->topLevelItem(i)->text(0).toStdString());
                        scheduled = true;
                        // Accepting the list unwinds the chain of modal windows.
                        static_cast<QDialog*>(list)->accept();
                    });
                    Child<QPushButton>(*task, "btnOK")->click();
                });
                Child<QPushButton>(*batch, "btnCreateTask")->click();
            });
            Child<QPushButton>(*save, "btnSaveAndBatch")->click();
        });
        PageButton(wizard, "btnSaveSession")->click();
        PageButton(wizard, "btnClose")->click();
    });
    // Opening the session shows the wizard modally, so every handler above runs inside this call.
    form.OpenFileSession(dir + "/orders.ldr");
    ASSERT_TRUE(scheduled);
    EXPECT_EQ(listed, std::vector<std::string>{"nightly"});
    EXPECT_NE(std::find(dialogs->Shown.begin(), dialogs->Shown.end(), "message: File " + dir + "/nightly.sh Created."),
              dialogs->Shown.end());
    // The wizard's own run loaded all 299 good rows of the example.
    EXPECT_EQ(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"299"});

    // The crontab holds one line for the task, at 02:30 every day.
    const std::string table = cron.Table();
    const std::string tag = "# Dalvera task: nightly";
    ASSERT_NE(table.find(tag), std::string::npos) << table;
    // Cron fields minute 30, hour 2 and three wildcards mean 02:30 every day.
    EXPECT_EQ(table.rfind("30 2 * * * ", 0), 0u) << table;
    std::string line = table.substr(0, table.find('\n'));

    // Cron's part: the fields after the schedule go to sh with "\%" back as "%", in cron's bare
    // environment, into a fresh copy of the empty table.
    std::string commandText = line;
    // Drops the five schedule fields by cutting through the first space five times, which relies
    // on single spaces between fields.
    for (int field = 0; field < 5; ++field) commandText = commandText.substr(commandText.find(' ') + 1);
    // After an erase, the search resumes at the same index, which now holds the percent sign, so
    // "a\%b\%c" becomes "a%b%c".
    for (size_t at = commandText.find("\\%"); at != std::string::npos; at = commandText.find("\\%", at))
        commandText.erase(at, 1);
    // Restores the empty table, so any rows found afterwards come only from the cron run.
    fs::copy_file(examples + "/template/orders.dbf", dir + "/orders.dbf", fs::copy_options::overwrite_existing);
    ASSERT_EQ(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"0"});
    TTempDir cronHome;
    std::string quoted = "'";
    // Quotes the command for sh by turning each ' into '\'' inside single quotes: it's becomes
    // 'it'\''s'.
    for (char c : commandText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // env -i clears the environment and sets only the variables cron supplies; a fresh empty home
    // folder keeps the test's config home out of the run. The echo reports the command's exit
    // status.
    const std::string status = RunCommand("env -i PATH=/usr/bin:/bin SHELL=/bin/sh LOGNAME=tester HOME='" +
                                          cronHome.Path() + "' /bin/sh -c " + quoted + "; echo \"exit=$?\"");
    EXPECT_EQ(status, "exit=1\n") << commandText;  // the example holds one bad row
    EXPECT_EQ(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"299"});
    // The script wrote its log to the name the batch dialog proposed.
    EXPECT_NE(ReadFile(dir + "/nightly.log").find("Total Convert Records: 299"), std::string::npos);
}
