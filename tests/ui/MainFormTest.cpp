// The main window's shell: commands, their enabling before and after a logon, the caption.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "app/UApp.h"
#include "destination/UDBLogon.h"
#include "destination/UDBObjectFactory.h"
#include "platform/USettings.h"
#include "support/UTestSupport.h"
#include "ui/UMainForm.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Logs the logon on to folder, as a user filling the logon window would; nothing when empty.
TMainForm::TLogonWindow LogonTo(const std::string& folder) {
    // Stands in for the logon window: the returned callback gets the parent and the logon, and
    // answers whether the logon succeeded.
    return [folder](QWidget*, TDBLogon& logon) {
        // An empty folder plays a cancelled window: it returns false without touching the logon.
        if (folder.empty()) return false;
        // LogonFromParams asks for parameters by name; only the database folder and the format are
        // answered, and every other name gets an empty string.
        logon.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return folder;
            if (name == "dbf_format") return "dfVisualFoxPro";
            return {};
        });
        // The window's answer is whether the connection actually came up, not merely that
        // parameters were given.
        return logon.Connection().Connected();
    };
}

// Handles the window's events for ms milliseconds.
void Wait(int ms) {
    QElapsedTimer timer;
    // Each processEvents call runs for at most 5 ms, so timers and queued events keep firing until
    // ms has elapsed.
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Names come out in the order TMainFormState::Commands lists them, so the comparisons below also
// check that order.
std::vector<std::string> EnabledActions(const TMainForm& form) {
    std::vector<std::string> names;
    for (TMainCommand command : TMainFormState::Commands())
        if (form.Action(command)->isEnabled()) names.push_back(form.Action(command)->objectName().toStdString());
    return names;
}

}  // namespace

TEST(MainForm, ControlsAndCaption) {
    // Built without an object factory, to check only the fixed widgets and captions.
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera"));
    EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
    for (const char* name : {"btnLogon", "btnLogoff", "btnSession", "btnImport", "btnQuery", "btnTaskList"})
        EXPECT_NE(form.findChild<QToolButton*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(form.findChild<QTreeWidget*>(QStringLiteral("tvDB")), nullptr);
    EXPECT_NE(form.findChild<QTabWidget*>(QStringLiteral("pgcChild")), nullptr);
}

TEST(MainForm, LogonAndLogoffSwitchTheCommands) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TTempDir folder;
    TDBObjectFactory dest("Dbf");
    TMainForm form(&dest);
    // Only these commands are usable with nobody logged on.
    const std::vector<std::string> loggedOff = {"actLogon", "actScheduledTasks", "actSettings", "actShowLog", "actOpenExceptionFile", "actAbout", "actExit"};
    EXPECT_EQ(EnabledActions(form), loggedOff);

    form.SetLogonWindow(LogonTo(""));  // the user cancels the logon window
    EXPECT_FALSE(form.Logon());
    EXPECT_EQ(EnabledActions(form), loggedOff);
    // A cancelled logon changes neither the commands nor the caption.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera"));

    form.SetLogonWindow(LogonTo(folder.Path()));
    ASSERT_TRUE(form.Logon());
    EXPECT_EQ(EnabledActions(form),
              (std::vector<std::string>{"actLogoff", "actImportData", "actOpenSessionFile", "actSqlQuery",
                                        "actSelectTask", "actLoadSessionFile", "actLoadSessionFolder", "actOpenSqlFile",
                                        "actImportFromFile", "actImportFromFolder", "actCreateBatchFile", "actScheduledTasks",
                                        "actDatabaseInformation", "actSettings", "actShowLog", "actOpenExceptionFile", "actAbout",
                                        "actExit"}));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera"));

    ASSERT_TRUE(form.Logoff());
    EXPECT_EQ(EnabledActions(form), loggedOff);
    // After an explicit logoff the caption carries a "Not Logged On" suffix, which it did not have
    // before the first logon.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera -- Not Logged On"));
}

TEST(MainForm, StartShowsLogonThenTheStartDialogOncePerRun) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TTempDir folder;
    TDBObjectFactory dest("Dbf");
    TMainForm form(&dest);
    int logons = 0;
    form.SetLogonWindow([&](QWidget* parent, TDBLogon& logon) {
        ++logons;
        return LogonTo(folder.Path())(parent, logon);
    });
    int startDialogs = 0;
    // The start dialog is modal: close it as soon as it is up, counting it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->objectName() == "StartForm") {
            ++startDialogs;
            modal->close();
        }
    });
    // Polls every 10 ms, because the modal start dialog blocks the code that opened it until it
    // closes.
    closer.start(10);
    form.show();
    // Gives up after 500 rounds of 10 ms if the start dialog never appears.
    for (int i = 0; i < 500 && startDialogs == 0; ++i) Wait(10);
    EXPECT_EQ(logons, 1);
    EXPECT_EQ(startDialogs, 1);
    form.hide();
    // Showing the form a second time opens neither the logon window nor the start dialog again.
    form.show();
    Wait(100);
    EXPECT_EQ(logons, 1);
    EXPECT_EQ(startDialogs, 1);  // once per run

    // "Do not show on start" keeps it away in the next run.
    SaveNotShowLaunch(true);
    TMainForm next(&dest);
    next.SetLogonWindow(LogonTo(folder.Path()));
    next.show();
    Wait(150);
    // The counter shared with the closer timer stays at 1, so the new form never put up the start
    // dialog.
    EXPECT_EQ(startDialogs, 1);
}
