// The start dialog and the information windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "UVersion.h"
#include "platform/ULog.h"
#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "platform/USettingsStore.h"
#include "ui/UInfoForms.h"
#include "ui/UStartForm.h"
#include "UTestDBFFolder.h"
#include "UTestWidgets.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Reads the raw stored text under the registry root instead of going through AppSettings, so the
// test sees what the store holds at that moment.
std::string StoredNotShow() { return TSettingsStore::ReadRegistryText(kRegistryRoot, "NotShowLaunch"); }

}  // namespace

TEST(StartForm, DoNotShowIsWrittenAtOnce) {
    TScopedConfigHome home;
    {
        TStartForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Start a task - Dalvera"));
        QCheckBox* notShow = Child<QCheckBox>(form, "chkNotShow");
        EXPECT_EQ(notShow->text(), QStringLiteral("Do not show on start"));
        EXPECT_FALSE(notShow->isChecked());
        // The store holds "-1" while the dialog is still open, because each click is written
        // immediately and not when the dialog closes.
        notShow->click();
        EXPECT_EQ(StoredNotShow(), "-1");  // before the dialog closes
        EXPECT_TRUE(AppSettings().NotShowLaunch);
        notShow->click();
        EXPECT_EQ(StoredNotShow(), "0");
        // A third click leaves the box checked when this form is destroyed, so the next form,
        // "again", must start checked.
        notShow->click();
    }
    TStartForm again;
    EXPECT_TRUE(Child<QCheckBox>(again, "chkNotShow")->isChecked());
    TSettingsStore::WriteRegistryText(kRegistryRoot, "NotShowLaunch", "1");  // only "-1" means checked
    TStartForm other;
    EXPECT_FALSE(Child<QCheckBox>(other, "chkNotShow")->isChecked());
}

TEST(StartForm, EntriesReportTheChoiceAndTheFolderOnesWaitForTheirWizard) {
    TScopedConfigHome home;
    // Each Add puts its entry first, so after these two calls "/s/two.ldr" leads the file menu
    // checked below.
    TMruList(RecentListKey("FileSessionList")).Add("/s/one.ldr");
    TMruList(RecentListKey("FileSessionList")).Add("/s/two.ldr");
    TMruList(RecentListKey("FolderSessionList")).Add("/s/all.ldm");
    TStartForm form;
    EXPECT_EQ(Child<QGroupBox>(form, "gbSession")->title(), QStringLiteral("Open Saved Session"));
    EXPECT_EQ(Child<QGroupBox>(form, "gbWizard")->title(), QStringLiteral("Wizard Import"));
    // The file entries work; the folder ones wait for the folder wizard and say so.
    for (const char* name : {"btnSessionFile", "btnWizardFile", "btnSessionFileList"})
        EXPECT_TRUE(Child<QWidget>(form, name)->isEnabled()) << name;
    // The three folder entries start disabled and carry a tooltip explaining why.
    for (const char* name : {"btnSessionFolder", "btnWizardFolder", "btnSessionFolderList"}) {
        QWidget* entry = Child<QWidget>(form, name);
        EXPECT_FALSE(entry->isEnabled()) << name;
        EXPECT_EQ(entry->toolTip(), QStringLiteral("Comes with the folder import wizard")) << name;
    }
    // Collects the texts of a tool button's drop-down menu in the order the menu shows them.
    auto menuTexts = [&](const char* name) {
        std::vector<std::string> texts;
        for (QAction* action : Child<QToolButton>(form, name)->menu()->actions()) texts.push_back(action->text().toStdString());
        return texts;
    };
    EXPECT_EQ(menuTexts("btnSessionFileList"), (std::vector<std::string>{"/s/two.ldr", "/s/one.ldr"}));
    EXPECT_EQ(menuTexts("btnSessionFolderList"), (std::vector<std::string>{"/s/all.ldm"}));

    // Once folder entries are available, the folder wizard button and the folder session menu
    // become usable.
    form.SetFolderEntriesAvailable(true);
    EXPECT_TRUE(Child<QPushButton>(form, "btnWizardFolder")->isEnabled());
    // Picking a recent folder session records the choice and the file and accepts the dialog, all
    // from the one trigger.
    Child<QToolButton>(form, "btnSessionFolderList")->menu()->actions().at(0)->trigger();
    EXPECT_EQ(form.Choice(), TStartForm::TChoice::SessionFolder);
    EXPECT_EQ(form.SessionFile(), "/s/all.ldm");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A later click on the file wizard replaces the choice and clears SessionFile, so no earlier
    // pick leaks through.
    Child<QPushButton>(form, "btnWizardFile")->click();
    EXPECT_EQ(form.Choice(), TStartForm::TChoice::WizardFile);
    EXPECT_EQ(form.SessionFile(), "");
}

TEST(InfoForms, DatabaseInformationShowsAndCopiesTheConnection) {
    TScopedConfigHome home;
    TDBFTestFolder folder;
    TDBInfoForm form;
    form.SetLogon(folder.Logon);
    // The info text uses CR LF line ends and finishes with an empty line; the version comes from
    // the live connection.
    const std::string expected =
        "[Target DB]\r\nDB Type: DBF\r\nVersion: " + folder.Logon.Connection().ServerVersion() + "\r\n\r\n";
    // A non-empty version keeps the comparison below meaningful, since an empty version would also
    // match a disconnected form.
    EXPECT_FALSE(folder.Logon.Connection().ServerVersion().empty());
    EXPECT_EQ(form.Text(), expected);
    EXPECT_EQ(DatabaseInfoText("DBF", "1.0"), "[Target DB]\r\nDB Type: DBF\r\nVersion: 1.0\r\n\r\n");
    EXPECT_EQ(Child<QTabWidget>(form, "pcInfo")->tabText(0), QStringLiteral(" Info"));
    // The clipboard is cleared first so that old clipboard text cannot make the copy check pass.
    QApplication::clipboard()->clear();
    form.findChild<QAction*>(QStringLiteral("actCopy"))->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    folder.Logon.Disconnect();  // a closed connection shows no version
    // SetLogon is called again after disconnecting because the form builds its text when the logon
    // is set.
    form.SetLogon(folder.Logon);
    EXPECT_EQ(form.Text(), "[Target DB]\r\nDB Type: DBF\r\nVersion: \r\n\r\n");
}

TEST(InfoForms, LogAndAbout) {
    // The debug helper must exist before the line is logged, or the log form would have nothing to
    // show.
    TDebugHelper::Instance();  // the in-memory log listens from its first use on
    TLog::GetLogger().Debug("a line only this test writes");
    TLogForm log;
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Log"));
    EXPECT_NE(log.Text().find("a line only this test writes"), std::string::npos);
    EXPECT_TRUE(Child<QPlainTextEdit>(log, "memLog")->isReadOnly());

    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Dalvera"));
    // The About text is the product name followed by the build's version macro.
    EXPECT_EQ(TAboutForm::VersionText(), std::string("Dalvera ") + DALVERA_VERSION);
}
