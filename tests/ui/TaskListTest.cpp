// The "Task Scheduler" window and its new-task wizard over a fake crontab command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDateEdit>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>

#include "platform/UFileUtil.h"
#include "platform/UTaskScheduler.h"
#include "session/UBatchOptions.h"
#include "support/UFakeCrontab.h"
#include "support/UTestSupport.h"
#include "ui/UTaskListForm.h"
#include "ui/UWizardPages.h"  // UWizardDriving.h needs the wizard page type
#include "UTestDialogs.h"
#include "UTestWidgets.h"
#include "UWizardDriving.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// A crontab the window did not write: a variable setting and one job. The tests expect it to stay
// as it is, in its place, through every add, replace and delete.
const std::string kForeign = "MAILTO=me@example.org\n0 3 * * * /usr/local/bin/rotate-logs\n";

// A fake crontab that the window's scheduler uses, scripts to schedule, and scripted dialogs.
struct TWorld {
    // Members are built in declaration order, so cron exists before command takes its command
    // path. dialogs installs the scripted dialogs for the world's lifetime.
    TFakeCrontab cron;
    TScopedCrontabCommand command{cron.Command()};
    TTempDir scripts;
    TScopedTestDialogs dialogs;

    // A batch script that runs a session and logs to log (no logfile argument when empty).
    std::string Script(const std::string& name, const std::string& log = {}) const {
        // The script runs the session file beside it, with the same name and the .ldr extension.
        // It adds logfile= only when a log is given. Mode 0755 makes it executable.
        const std::string path = scripts.File(name);
        WriteFile(path, "#!/bin/sh\n\"/opt/dalvera/dalvera\"  session=" + ShellDoubleQuoted(ChangeFileExt(path, ".ldr")) +
                            (log.empty() ? std::string() : " logfile=" + ShellDoubleQuoted(log)) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The line the window's scheduler writes for the task.
    static std::string Line(const TScheduledTask& task) { return TTaskScheduler().LineFor(task); }
};

// Sets only hour and minute and keeps the default Kind, which these tests show as "every day".
TTaskTrigger Daily(int hour, int minute) {
    TTaskTrigger t;
    t.Hour = hour;
    t.Minute = minute;
    return t;
}

// All column texts of one top-level row, in column order.
std::vector<std::string> Row(QTreeWidget* list, int row) {
    std::vector<std::string> texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts.push_back(list->topLevelItem(row)->text(column).toStdString());
    return texts;
}

}  // namespace

// The expected lines are built with the window's own LineFor, so the table is compared without
// spelling out cron syntax.
TEST(TaskList, ShowsTheTasksWithScheduleAndNextRun) {
    TWorld world;
    const std::string nightly = world.Script("nightly.sh");
    TTaskTrigger once = Daily(8, 0);
    once.Kind = TTriggerKind::Once;
    once.Year = 2026;
    once.Month = 6;
    once.Day = 1;
    world.cron.SetTable(kForeign + TWorld::Line({"Nightly", nightly, Daily(2, 30)}) + "\n" +
                        TWorld::Line({"June", nightly, once}) + "\n");
    TTaskListForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Task Scheduler"));
    // The clock is fixed at 2026-12-31 10:30. The 02:30 daily run has already passed today, so its
    // next run is 2027-01-01 02:30. The once-task dated 2026-06-01 is past, so it shows "Never".
    form.SetNow({2026, 12, 31, 10, 30});
    ASSERT_TRUE(form.Refresh());
    auto* list = Child<QTreeWidget>(form, "lvTasks");
    std::vector<std::string> headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers.push_back(list->headerItem()->text(column).toStdString());
    EXPECT_EQ(headers, (std::vector<std::string>{"Name", "Program", "Schedule", "Next Run Time"}));
    // The table has three jobs, but only the two written by the window become rows.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"Nightly", nightly, "At 02:30 every day", "2027-01-01 02:30"}));
    EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"June", nightly, "At 08:00 on 2026-06-01", "Never"}));

    // Properties and Run take one task, Delete any number.
    auto enabled = [&] {
        return std::vector<bool>{Child<QPushButton>(form, "btnProperties")->isEnabled(),
                                 Child<QPushButton>(form, "btnRun")->isEnabled(),
                                 Child<QPushButton>(form, "btnDelete")->isEnabled()};
    };
    // Nothing is selected yet, so all three buttons are off.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    form.Select({"June"});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    form.Select({"June", "Nightly"});
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));
    // New Task and Refresh stay enabled whatever the selection.
    for (const char* name : {"btnNewTask", "btnRefresh"}) EXPECT_TRUE(Child<QPushButton>(form, name)->isEnabled()) << name;
    EXPECT_TRUE(world.dialogs->Shown.empty());
}

TEST(TaskList, NewTaskWizardChecksTheFormAndWritesTheLine) {
    TWorld world;
    world.cron.SetTable(kForeign);
    const std::string script = world.Script("orders load.sh");
    TTaskListForm form;
    ASSERT_TRUE(form.Refresh());
    bool shown = false;
    form.SetWizardRunner([&](TNewTaskWizard& wizard) {
        shown = true;
        auto* name = Child<QLineEdit>(wizard, "edtTaskName");
        auto* program = Child<QLineEdit>(wizard, "edtProgram");
        auto* finish = Child<QPushButton>(wizard, "btnOK");
        EXPECT_EQ(finish->text(), QStringLiteral("Finish"));
        // Finish with an empty name gives the first error.
        finish->click();
        // The file answer is queued before the button that asks for it is clicked.
        world.dialogs->OpenFiles.push_back(script);
        Child<QPushButton>(wizard, "btnProgram")->click();
        EXPECT_EQ(program->text().toStdString(), script);
        EXPECT_EQ(name->text(), QStringLiteral("orders load"));  // proposed from the script's name
        // A path with "x" appended names no file, so Finish refuses it.
        program->setText(program->text() + "x");
        finish->click();
        program->setText(QString::fromStdString(script));
        auto* trigger = Child<QComboBox>(wizard, "cbbTrigger");
        std::vector<std::string> kinds;
        for (int i = 0; i < trigger->count(); ++i) kinds.push_back(trigger->itemText(i).toStdString());
        EXPECT_EQ(kinds, (std::vector<std::string>{"Once", "Daily", "Weekly", "Monthly", "At system start-up"}));
        trigger->setCurrentText(QStringLiteral("Once"));
        // Yesterday's date makes a once-task that has already passed.
        Child<QDateEdit>(wizard, "dtDate")->setDate(QDate::currentDate().addDays(-1));
        finish->click();  // a once-task in the past would never run
        trigger->setCurrentText(QStringLiteral("Weekly"));
        Child<QTimeEdit>(wizard, "tmTime")->setTime(QTime(23, 5));
        // The day-of-month spin box is off for a weekly trigger.
        EXPECT_FALSE(Child<QSpinBox>(wizard, "spnDayOfMonth")->isEnabled());
        finish->click();  // no weekday
        // None of the refused attempts wrote anything.
        EXPECT_EQ(world.cron.Table(), kForeign);
        Child<QCheckBox>(wizard, "chkMon")->setChecked(true);
        Child<QCheckBox>(wizard, "chkSun")->setChecked(true);
        // Monday and Sunday are checked, which the expected trigger holds as 0b0000011.
        finish->click();
    });
    form.NewTask();
    ASSERT_TRUE(shown);
    // The five dialogs come in the order of the attempts above. The open dialog's title comes from
    // the Browse click.
    EXPECT_EQ(world.dialogs->Shown,
              (std::vector<std::string>{"error: Please enter a task name.", "open: Choose the Program to Run",
                                        "error: The program \"" + script + "x\" does not exist.",
                                        "error: The date and time of a task that runs once have passed.",
                                        "error: Choose at least one day of the week."}));
    TTaskTrigger weekly = Daily(23, 5);
    weekly.Kind = TTriggerKind::Weekly;
    weekly.Weekdays = 0b0000011;
    // The new task's line is appended after the foreign lines.
    EXPECT_EQ(world.cron.Table(), kForeign + TWorld::Line({"orders load", script, weekly}) + "\n");
    ASSERT_EQ(form.Tasks().size(), 1u);  // the list was read again
    EXPECT_EQ(form.Tasks()[0].Trigger, weekly);
}

// Two tasks already exist, and the new task's proposed name matches the first one.
TEST(TaskList, ANameInUseIsReplacedOnlyWhenTheUserSaysSo) {
    TWorld world;
    const std::string script = world.Script("nightly.sh");
    const std::string other = world.Script("weekly.sh");
    const std::string first = TWorld::Line({"nightly", script, Daily(2, 30)});
    const std::string last = TWorld::Line({"weekly", other, Daily(3, 0)});
    world.cron.SetTable(kForeign + first + "\n" + last + "\n");
    TTaskListForm form;
    ASSERT_TRUE(form.Refresh());
    TTaskTrigger monthly = Daily(4, 15);
    monthly.Kind = TTriggerKind::Monthly;
    monthly.DayOfMonth = 15;
    form.SetWizardRunner([&](TNewTaskWizard& wizard) {
        Child<QComboBox>(wizard, "cbbTrigger")->setCurrentText(QStringLiteral("Monthly"));
        Child<QSpinBox>(wizard, "spnDayOfMonth")->setValue(15);
        Child<QTimeEdit>(wizard, "tmTime")->setTime(QTime(4, 15));
        // The first confirm is answered no and the second yes.
        world.dialogs->Confirms = {false, true};
        Child<QPushButton>(wizard, "btnOK")->click();
        // After "no" the wizard stays open and the table is untouched.
        EXPECT_EQ(wizard.result(), QDialog::Rejected);  // "no": the wizard stays, nothing written
        EXPECT_EQ(world.cron.Table(), kForeign + first + "\n" + last + "\n");
        Child<QPushButton>(wizard, "btnOK")->click();
    });
    // The wizard opens with the script preset, and the name proposed from it, "nightly", is
    // already in use.
    form.NewTask(script);
    const std::string question = "confirm: A task with the name nightly already exists.  Do you want to replace it?";
    EXPECT_EQ(world.dialogs->Shown, (std::vector<std::string>{question, question}));
    const std::string replaced = TWorld::Line({"nightly", script, monthly});
    // The replacement takes the old line's place, before the "weekly" line.
    EXPECT_EQ(world.cron.Table(), kForeign + replaced + "\n" + last + "\n");

    // Properties changes the selected task without asking, in its place.
    world.dialogs->Shown.clear();
    form.Select({"nightly"});
    // Properties opens the wizard with the selected task's values already in every field.
    form.SetWizardRunner([&](TNewTaskWizard& wizard) {
        EXPECT_EQ(Child<QLineEdit>(wizard, "edtTaskName")->text(), QStringLiteral("nightly"));
        EXPECT_EQ(Child<QComboBox>(wizard, "cbbTrigger")->currentText(), QStringLiteral("Monthly"));
        EXPECT_EQ(Child<QSpinBox>(wizard, "spnDayOfMonth")->value(), 15);
        EXPECT_EQ(wizard.Task().Trigger, monthly);
        Child<QComboBox>(wizard, "cbbTrigger")->setCurrentText(QStringLiteral("At system start-up"));
        Child<QPushButton>(wizard, "btnOK")->click();
    });
    Child<QPushButton>(form, "btnProperties")->click();
    TTaskTrigger startup;
    startup.Kind = TTriggerKind::AtStartup;
    // Changing a task through Properties asks nothing.
    EXPECT_TRUE(world.dialogs->Shown.empty());
    EXPECT_EQ(world.cron.Table(), kForeign + TWorld::Line({"nightly", script, startup}) + "\n" + last + "\n");
}

// The foreign lines sit between a and b here, to show that deleting keeps them where they were.
TEST(TaskList, DeleteAsksAndRemovesTheSelectedTasks) {
    TWorld world;
    const std::string script = world.Script("nightly.sh");
    const std::string a = TWorld::Line({"a", script, Daily(1, 0)});
    const std::string b = TWorld::Line({"b", script, Daily(2, 0)});
    const std::string c = TWorld::Line({"c", script, Daily(3, 0)});
    world.cron.SetTable(a + "\n" + kForeign + b + "\n" + c + "\n");
    TTaskListForm form;
    ASSERT_TRUE(form.Refresh());
    form.Select({"a", "c"});
    // The first delete is answered no, so nothing is removed.
    world.dialogs->Confirms = {false, true};
    Child<QPushButton>(form, "btnDelete")->click();
    EXPECT_EQ(world.cron.Table(), a + "\n" + kForeign + b + "\n" + c + "\n");
    Child<QPushButton>(form, "btnDelete")->click();
    const std::string question = "confirm: Are you sure you want to delete the selected task(s)?";
    EXPECT_EQ(world.dialogs->Shown, (std::vector<std::string>{question, question}));
    // Only b and the foreign lines remain.
    EXPECT_EQ(world.cron.Table(), kForeign + b + "\n");
    ASSERT_EQ(Child<QTreeWidget>(form, "lvTasks")->topLevelItemCount(), 1);
    EXPECT_EQ(Child<QTreeWidget>(form, "lvTasks")->topLevelItem(0)->text(0), QStringLiteral("b"));
}

// The logged script's log path contains spaces and quotes. It is expected back in the message
// exactly as written.
TEST(TaskList, RunStartsTheScriptAndSaysWhereItLogs) {
    TWorld world;
    const std::string logged = world.Script("logged.sh", "/data/logs/orders \"night\".log");
    const std::string silent = world.Script("silent.sh");
    world.cron.SetTable(TWorld::Line({"logged", logged, Daily(1, 0)}) + "\n" + TWorld::Line({"silent", silent, Daily(2, 0)}) + "\n");
    TTaskListForm form;
    ASSERT_TRUE(form.Refresh());
    form.Select({"logged"});
    Child<QPushButton>(form, "btnRun")->click();
    form.Select({"silent"});
    Child<QPushButton>(form, "btnRun")->click();
    // Each Run starts the script itself with an empty argument list.
    ASSERT_EQ(world.dialogs->Started.size(), 2u);
    EXPECT_EQ(world.dialogs->Started[0].first, logged);
    EXPECT_TRUE(world.dialogs->Started[0].second.empty());
    EXPECT_EQ(world.dialogs->Started[1].first, silent);
    EXPECT_EQ(world.dialogs->Shown,
              (std::vector<std::string>{
                  "message: The task \"logged\" has been started. Its log goes to /data/logs/orders \"night\".log.",
                  "message: The task \"silent\" has been started. Its script names no log file."}));
}

// Reading the crontab fails with a lock message while the table still holds a task.
TEST(TaskList, AnUnreadableCrontabIsShownAndNeverWritten) {
    TWorld world;
    const std::string script = world.Script("nightly.sh");
    const std::string table = kForeign + TWorld::Line({"nightly", script, Daily(2, 30)}) + "\n";
    world.cron.SetTable(table);
    world.cron.FailWith("crontab: your crontab is locked");
    TTaskListForm form;
    // Refresh fails and the list stays empty.
    EXPECT_FALSE(form.Refresh());
    EXPECT_EQ(Child<QTreeWidget>(form, "lvTasks")->topLevelItemCount(), 0);
    // With the table unreadable, the wizard's OK is rejected instead of writing.
    form.SetWizardRunner([&](TNewTaskWizard& wizard) {
        Child<QPushButton>(wizard, "btnOK")->click();
        EXPECT_EQ(wizard.result(), QDialog::Rejected);
    });
    form.NewTask(script);
    const std::string error = "error: Cannot read the crontab: crontab: your crontab is locked";
    // The same read error appears twice by the end, and the table is never rewritten.
    EXPECT_EQ(world.dialogs->Shown, (std::vector<std::string>{error, error}));
    EXPECT_EQ(world.cron.Table(), table);

    // Once the crontab can be read again, Refresh shows the tasks.
    world.cron.Recover();
    // After recovery the refresh shows the task and adds no dialog.
    Child<QPushButton>(form, "btnRefresh")->click();
    EXPECT_EQ(Child<QTreeWidget>(form, "lvTasks")->topLevelItemCount(), 1);
    EXPECT_EQ(world.dialogs->Shown.size(), 2u);

    // Without the crontab command the window says so.
    TScopedCrontabCommand missing(world.cron.Folder() + "/no-crontab");
    TTaskListForm without;
    EXPECT_FALSE(without.Refresh());
    ASSERT_EQ(world.dialogs->Shown.size(), 3u);
    EXPECT_EQ(world.dialogs->Shown.back(),
              "error: Cannot run \"" + world.cron.Folder() + "/no-crontab\". No such file or directory");
}

TEST(TaskList, OpenedForABatchScriptStartsTheWizardWithIt) {
    TWorld world;
    const std::string script = world.Script("orders.sh");
    std::string program, name;
    // The handler for the list window is only registered once the wizard has appeared. It then
    // closes the list, after the wizard was seen holding the script.
    WhenModal("TNewTaskWizard", [&](QWidget* wizard) {
        program = Child<QLineEdit>(*wizard, "edtProgram")->text().toStdString();
        name = Child<QLineEdit>(*wizard, "edtTaskName")->text().toStdString();
        static_cast<QDialog*>(wizard)->reject();
        WhenModal("TTaskListForm", [](QWidget* list) { static_cast<QDialog*>(list)->accept(); });
    });
    ShowTaskList(nullptr, script);
    EXPECT_EQ(program, script);
    EXPECT_EQ(name, "orders");
    // The wizard was cancelled, so no crontab was ever written.
    EXPECT_FALSE(world.cron.HasTable());
}
