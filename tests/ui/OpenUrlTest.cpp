// The web-address page of the one-file wizard: the "Save To" proposal and the checks of its view,
// then the page in the wizard against a local HTTP server: a download with its progress, Stop in
// the middle of one, a failed one, and what Next does after each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <filesystem>
#include <functional>

#include "platform/UPaths.h"
#include "session/UConvertSession.h"
#include "session/UTxtSourceOptions.h"
#include "support/UHttpServer.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/UOpenUrlDlg.h"
#include "ui/UWizardPages.h"
#include "UTestDialogs.h"
#include "UTestWidgets.h"
#include "UWizardDriving.h"
#include "UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;
namespace fs = std::filesystem;

namespace {

// Processes events until done holds (or gives up after a long while); done's final answer.
bool WaitUntil(const std::function<bool()>& done) {
    // Up to 4000 rounds of event processing plus a 5 ms sleep each, about 20 seconds at the least,
    // before giving up.
    for (int i = 0; i < 4000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    // Returns done's final answer, so callers can assert on it and add their own failure message.
    return done();
}

// A text-to-table type whose source is stored as "Url", so the one-file wizard opens on the
// web-address page.
TConvertTypeOptions UrlType() {
    TConvertTypeOptions type("TxtToTable");
    type.SourceStoreType = "Url";
    return type;
}

std::string Text(QWidget& page, const char* label) { return Child<QLabel>(page, label)->text().toStdString(); }

// Files in a folder whose names start with prefix.
int FilesStartingWith(const std::string& folder, const std::string& prefix) {
    int n = 0;
    // rfind with a start position of 0 is a starts-with test, and the bool adds 0 or 1; the file
    // named exactly as the prefix also counts.
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

// A header line and three data rows.
const std::string kPeople = "id,name\n1,Ann\n2,Bob\n3,Cy\n";

}  // namespace

TEST(OpenUrlView, ProposesTheSaveToFileFromTheAddress) {
    struct TCase {
        const char* url;
        const char* file;
    };
    // The name is the last path segment with the query dropped and the last extension replaced by
    // .txt: "orders.tar.gz" becomes "orders.tar.txt", and a name inside the query is ignored. With
    // no segment the name is "a.txt".
    const TCase cases[] = {
        {"http://example.org/export.csv?x=1", "export.txt"},
        {"https://example.org/data/orders.tar.gz", "orders.tar.txt"},
        {"http://example.org/report", "report.txt"},
        {"http://example.org/get?name=a.csv", "get.txt"},
        {"http://example.org/", "a.txt"},
        {"http://example.org/?all", "a.txt"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOpenUrlView::ProposedFileName(c.url, "/data/", "Txt"), std::string("/data/") + c.file) << c.url;

    // Typing an address puts the proposal in the application-data folder.
    TScopedConfigHome home;
    TOpenUrlView view;
    view.UrlTyped("http://example.org/export.csv?x=1");
    EXPECT_EQ(view.SaveTo, DalveraFolder() + "export.txt");
}

TEST(OpenUrlView, ChecksAndWhatNextDoesWithoutADownload) {
    TTempDir dir;
    const std::string existing = dir.File("here.txt");
    WriteFile(existing, "id\n1\n");
    const std::string missing = dir.File("gone.txt");
    using S = TOpenUrlView::TNextStep;
    struct TCase {
        const char* url;
        std::string saveTo;
        bool fromSession;
        S step;
        std::string message;  // empty: no failure
        const char* control;
    };
    // An empty or blank address fails first, then a blank or missing file name; a missing file
    // fails even when it comes from a session.
    const TCase cases[] = {
        {"", existing, false, S::Stay, "Please enter URL.", "edtUrl"},
        {"  ", existing, true, S::Stay, "Please enter URL.", "edtUrl"},
        {"http://h/a.csv", " ", false, S::Stay, "Please enter \"Save To\" filename.", "edtSaveToFileName"},
        {"http://h/a.csv", missing, false, S::Stay, "File " + missing + " not exists.", "edtSaveToFileName"},
        {"http://h/a.csv", missing, true, S::Stay, "File " + missing + " not exists.", "edtSaveToFileName"},
        // A session's file is taken as it is; a file that merely exists is downloaded again.
        {"http://h/a.csv", existing, true, S::Pass, "", ""},
        {"http://h/a.csv", existing, false, S::Download, "", ""},
    };
    for (const TCase& c : cases) {
        TOpenUrlView view;
        // LoadFromSession marks the file as one taken from a session, whereas typed values need a
        // fresh download.
        if (c.fromSession) {
            view.LoadFromSession(c.url, c.saveTo);
        } else {
            view.Url = c.url;
            view.SaveToTyped(c.saveTo);
        }
        EXPECT_EQ(view.NextStep(), c.step) << c.url << " " << c.saveTo;
        EXPECT_EQ(view.LastFailure().Message, c.message) << c.url << " " << c.saveTo;
        EXPECT_EQ(view.LastFailure().Control, c.control) << c.url << " " << c.saveTo;
    }
    // Another address or file after a session's: nothing is downloaded for it yet.
    TOpenUrlView view;
    view.LoadFromSession("http://h/a.csv", existing);
    view.UrlTyped("http://h/b.csv");
    view.SaveToTyped(existing);
    EXPECT_EQ(view.NextStep(), S::Download);
}

TEST(UrlWizard, SaveFileShowsItsProgressAndNextHandsTheFileToTheSourcePage) {
    TWizardWorld world;
    THttpServer server;
    std::string body = "id,name\n";
    for (int i = 1; i <= 2000; ++i) body += std::to_string(i) + ",name " + std::to_string(i) + "\n";
    // The server sends half the body and then holds until Release, as the 50% check and the
    // Release below show.
    server.Serve("/people.csv", {200, body, "", body.size() / 2});
    // The query is dropped from the proposed name, giving people.txt.
    const std::string url = server.Url("/people.csv?day=1");
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(UrlType(), &world.dest);
    wizard.show();
    TOpenUrlDlg& page = *wizard.UrlPage();
    ASSERT_EQ(wizard.CurrentPage(), &page);
    EXPECT_EQ(wizard.windowTitle(), "Url");
    EXPECT_FALSE(page.BackButton()->isVisible());
    auto* steps = Child<QListWidget>(page, "lstSteps");
    ASSERT_EQ(steps->count(), 5);
    EXPECT_EQ(steps->item(0)->text(), "Url\nOpen Url");
    EXPECT_EQ(steps->item(1)->text(), "Source\nConfig Source");
    EXPECT_FALSE(Child<QPushButton>(page, "btnStopSave")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(page, "btnStopSave")->toolTip(), "Stop Save");

    Child<QLineEdit>(page, "edtUrl")->setText(QString::fromStdString(url));
    const std::string saveTo = DalveraFolder() + "people.txt";
    // Typing the address fills in the Save To field with the proposal.
    EXPECT_EQ(Child<QLineEdit>(page, "edtSaveToFileName")->text().toStdString(), saveTo);

    // Held half way: the page shows the share and takes no other step meanwhile.
    Child<QPushButton>(page, "btnSaveFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(page, "lblPercent") == "50%"; })) << Text(page, "lblPercent");
    // The message counts bytes as done of total, both taken from the response's full length.
    EXPECT_EQ(Text(page, "lblMessage"), std::to_string(body.size() / 2) + " of " + std::to_string(body.size()) + " bytes");
    EXPECT_EQ(Child<QProgressBar>(page, "pgSaveFile")->value(), 50);
    EXPECT_FALSE(Child<QPushButton>(page, "btnSaveFile")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(page, "btnStopSave")->isEnabled());
    EXPECT_FALSE(page.NextButton()->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(fs::exists(saveTo)) << "the file appears only when the download is whole";

    server.Release();
    // Waits until the download has ended before the file and the widgets are checked.
    page.WaitForDownload();
    EXPECT_EQ(ReadFile(saveTo), body);
    EXPECT_EQ(Child<QProgressBar>(page, "pgSaveFile")->value(), Child<QProgressBar>(page, "pgSaveFile")->maximum());
    EXPECT_EQ(Text(page, "lblPercent"), "100%");
    EXPECT_EQ(Text(page, "lblNotify"), "Download Complete.");
    EXPECT_TRUE(Child<QPushButton>(page, "btnSaveFile")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(page, "btnStopSave")->isEnabled());
    EXPECT_TRUE(page.NextButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Exactly one request was made.
    EXPECT_EQ(server.Requests(), 1);

    page.NextButton()->click();
    ASSERT_EQ(wizard.CurrentPage(), wizard.SourcePage());
    EXPECT_EQ(wizard.windowTitle(), "Source");
    EXPECT_EQ(Child<QLineEdit>(*wizard.SourcePage(), "edtDataFile")->text().toStdString(), saveTo);
    const TTxtSourceOptions& source = wizard.Configuration().Source().Source();
    EXPECT_EQ(source.GetParam("Url"), url);
    EXPECT_EQ(source.GetParam("DataFile"), saveTo);
    // The column names come from the header line of the downloaded file.
    EXPECT_EQ(source.AllColumnNames, (std::vector<std::string>{"id", "name"}));

    // Back and on again: no new download, and the source page keeps what the user set there.
    ASSERT_TRUE(wizard.SourcePage()->BackButton()->isVisible());
    auto* startRow = Child<QSpinBox>(*wizard.SourcePage(), "edtStartRow");
    // Changed on the source page so the Back-and-Next trip can show that the setting survives.
    startRow->setValue(3);
    ASSERT_EQ(wizard.Configuration().Source().Parse().ParseView().StartRow, 3);
    wizard.SourcePage()->BackButton()->click();
    ASSERT_EQ(wizard.CurrentPage(), &page);
    page.NextButton()->click();
    ASSERT_EQ(wizard.CurrentPage(), wizard.SourcePage());
    EXPECT_EQ(startRow->value(), 3);
    // Still one request: a finished download is reused when the user comes back to Next.
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_TRUE(dialogs->Shown.empty()) << dialogs->Shown.front();
    wizard.close();
}

TEST(UrlWizard, StopEndsTheTransferKeepsTheOldFileAndNextRefusesIt) {
    TWizardWorld world;
    THttpServer server;
    const std::string body(200000, 'x');
    // The 200000-byte body stops after 1000 bytes, so the transfer can only end by Stop.
    server.Serve("/big.csv", {200, body, "", 1000});
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(UrlType(), &world.dest);
    wizard.show();
    TOpenUrlDlg& page = *wizard.UrlPage();
    Child<QLineEdit>(page, "edtUrl")->setText(QString::fromStdString(server.Url("/big.csv")));
    const std::string saveTo = DalveraFolder() + "big.txt";
    // An old file at the proposed path, which the replace question guards and Stop must leave
    // intact.
    WriteFile(saveTo, "id\n1\n");

    // An existing file is replaced only when the user agrees.
    dialogs->Confirms.push_back(false);
    Child<QPushButton>(page, "btnSaveFile")->click();
    ASSERT_EQ(dialogs->Shown.size(), 1u);
    EXPECT_EQ(dialogs->Shown[0], "confirm: File " + saveTo + " already exists. Do you want to replace it?");
    // A No to replacing means no request reaches the server.
    EXPECT_EQ(server.Requests(), 0);

    dialogs->Confirms.push_back(true);
    Child<QPushButton>(page, "btnSaveFile")->click();
    // Waits until the server is holding and the page has counted some bytes, so Stop acts in the
    // middle of the transfer.
    ASSERT_TRUE(WaitUntil([&] { return server.Holding() && page.View().DoneBytes() > 0; }));
    // Closing while it downloads asks; "no" keeps the wizard and the download.
    dialogs->Confirms.push_back(false);
    wizard.close();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_TRUE(page.Downloading());

    // The server never sends the rest: only a real stop ends the download.
    Child<QPushButton>(page, "btnStopSave")->click();
    const bool ended = WaitUntil([&] { return !page.Downloading(); });
    if (!ended) server.Release();  // a download that ignores Stop fails the test instead of hanging it
    ASSERT_TRUE(ended) << "Stop did not end the download";
    EXPECT_TRUE(WaitUntil([&] { return !server.Holding(); }));
    // The client closed its connection, so Stop ended the transfer itself and not just the page's
    // display.
    EXPECT_TRUE(server.ClientLeft());
    EXPECT_EQ(page.View().State(), TOpenUrlView::TState::Stopped);
    EXPECT_EQ(Text(page, "lblNotify"), "Download Stopped.");
    // After a stop the progress bar goes back to 0.
    EXPECT_EQ(Child<QProgressBar>(page, "pgSaveFile")->value(), 0);
    EXPECT_TRUE(Child<QPushButton>(page, "btnSaveFile")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(page, "btnStopSave")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ReadFile(saveTo), "id\n1\n");
    // Only the old file itself begins with that name, so no partial file was left beside it.
    EXPECT_EQ(FilesStartingWith(DalveraFolder(), "big.txt"), 1) << "no partial file left beside it";

    // After a stop Next refuses even though a file exists at the path.
    page.NextButton()->click();
    EXPECT_EQ(dialogs->Shown.back(), "message: Download not complete, please try again.");
    EXPECT_EQ(wizard.CurrentPage(), &page);
    // Next made no new request.
    EXPECT_EQ(server.Requests(), 1);

    // Closing in the middle of a download with "yes" stops it and waits for it.
    dialogs->Confirms.push_back(true);
    Child<QPushButton>(page, "btnSaveFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return server.Holding() && page.View().DoneBytes() > 0; }));
    // This Yes answers the close question; closing stops the download and waits for it, so nothing
    // is still running once the wizard is hidden.
    dialogs->Confirms.push_back(true);
    page.CancelButton()->click();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_FALSE(page.Downloading());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ReadFile(saveTo), "id\n1\n");
    EXPECT_EQ(dialogs->Shown.back(), "confirm: A download is running. Stop it and close the wizard?");
}

TEST(UrlWizard, NextWithoutACompleteDownload) {
    TWizardWorld world;
    THttpServer server;
    server.Serve("/people.csv", {200, kPeople, ""});
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(UrlType(), &world.dest);
    wizard.show();
    TOpenUrlDlg& page = *wizard.UrlPage();
    auto* url = Child<QLineEdit>(page, "edtUrl");

    // With no address, Next stops at the first check.
    page.NextButton()->click();
    EXPECT_EQ(dialogs->Shown.back(), "message: Please enter URL.");

    // No file yet: Next downloads nothing.
    url->setText(QString::fromStdString(server.Url("/missing.csv")));
    const std::string missing = DalveraFolder() + "missing.txt";
    // A typed address whose file does not exist is refused, and no download starts.
    page.NextButton()->click();
    EXPECT_EQ(dialogs->Shown.back(), "message: File " + missing + " not exists.");
    EXPECT_EQ(server.Requests(), 0);

    // A failed download: its reason in a message box, and the page stays.
    Child<QPushButton>(page, "btnSaveFile")->click();
    page.WaitForDownload();
    EXPECT_EQ(server.Requests(), 1);
    // The reason appears in an error box as "HTTP status 404".
    EXPECT_EQ(dialogs->Shown.back(), "error: HTTP status 404");
    EXPECT_EQ(Text(page, "lblNotify"), "Download Failed.");
    EXPECT_TRUE(Child<QPushButton>(page, "btnSaveFile")->isEnabled());
    EXPECT_FALSE(fs::exists(missing));
    // A file put there after the failure is still refused, because the last download did not
    // complete.
    WriteFile(missing, "id\n1\n");
    page.NextButton()->click();
    EXPECT_EQ(dialogs->Shown.back(), "message: Download not complete, please try again.");
    EXPECT_EQ(wizard.CurrentPage(), &page);

    // A freshly typed address whose file happens to exist: Next asks, downloads, then goes on.
    url->setText(QString::fromStdString(server.Url("/people.csv")));
    const std::string people = DalveraFolder() + "people.txt";
    WriteFile(people, "old\n");
    // The existing people.txt makes Next ask before downloading; a No keeps the page and sends no
    // request.
    dialogs->Confirms.push_back(false);
    page.NextButton()->click();
    EXPECT_EQ(dialogs->Shown.back(), "confirm: File " + people + " already exists. Do you want to replace it?");
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(wizard.CurrentPage(), &page);
    dialogs->Confirms.push_back(true);
    page.NextButton()->click();
    // Next waits for the download it started, then moves to the source page with the new file.
    page.WaitForDownload();
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(ReadFile(people), kPeople);
    ASSERT_EQ(wizard.CurrentPage(), wizard.SourcePage());
    EXPECT_EQ(Child<QLineEdit>(*wizard.SourcePage(), "edtDataFile")->text().toStdString(), people);
    wizard.close();
}
