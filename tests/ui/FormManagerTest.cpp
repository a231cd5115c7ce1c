// The query tabs of the main window: captions, closing and activation, renaming, and tabs that
// keep their result sets on connections of their own.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

#include "dataaccess/UUniQuery.h"
#include "ui/UConnectionClone.h"
#include "ui/UDBConvertFormManager.h"
#include "ui/UResultModel.h"
#include "ui/USqlForm.h"
#include "UQueryTestUtil.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The fixture holds a DBF folder with its connection, a parent window and the tab manager. Members
// initialise in declaration order, so manager is built after folder and window.
struct TTabs {
    TDbfFolder folder;
    QWidget window;
    TDBConvertFormManager manager{folder.connection, &window};
    // This binds the manager's tab widget once manager has been built.
    QTabWidget& tabs = *manager.TabWidget();

    // Returns the tab captions from left to right.
    std::vector<QString> Captions() const {
        std::vector<QString> captions;
        for (int i = 0; i < tabs.count(); ++i) captions.push_back(tabs.tabText(i));
        return captions;
    }
};

}  // namespace

TEST(FormManager, CaptionsOfNewOpenedAndRunTabs) {
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TTabs t;
    EXPECT_EQ(t.tabs.objectName(), "pgcChild");
    // The tab area stays hidden while no tab is open and appears with the first tab.
    EXPECT_TRUE(t.tabs.isHidden());
    t.folder.MakeTable("T", 4);

    TSqlForm* query = t.manager.NewQuery();
    EXPECT_FALSE(t.tabs.isHidden());
    const std::string file = t.folder.dir.File("count.sql");
    WriteFile(file, "select count(*) from T");
    TSqlForm* opened = t.manager.OpenSqlFile(file);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->SqlText(), "select count(*) from T");
    // A missing file returns nullptr and shows one error dialog.
    EXPECT_EQ(t.manager.OpenSqlFile(t.folder.dir.File("missing.sql")), nullptr);
    ASSERT_EQ(dialogs->Shown.size(), 1u);
    EXPECT_EQ(dialogs->Shown[0].rfind("error: ", 0), 0u);
    // A new query is captioned " Query", an opened file by its name, and a run query by its SQL
    // with line breaks turned into spaces; each caption starts with a space. The editor keeps \n
    // in place of \r\n.
    TSqlForm* run = t.manager.QueryAndRun("select ID\r\nfrom T\nwhere ID > 0");
    EXPECT_EQ(t.Captions(), (std::vector<QString>{" Query", " count.sql", " select ID from T where ID > 0"}));
    EXPECT_EQ(run->SqlText(), "select ID\nfrom T\nwhere ID > 0");
    EXPECT_EQ(t.manager.PageCount(), 3);
    EXPECT_EQ(t.manager.ActiveForm(), run);
    // QueryAndRun only starts the query; WaitForRun must succeed before the model is read.
    ASSERT_TRUE(run->WaitForRun());
    ASSERT_NE(run->ResultModel(), nullptr);
    EXPECT_EQ(run->ResultModel()->rowCount(), 4);
    // ActivatePage takes a zero-based index, so 0 is the first tab.
    t.manager.ActivatePage(0);
    EXPECT_EQ(t.manager.ActiveForm(), query);
    EXPECT_TRUE(t.manager.CloseAll());
    EXPECT_EQ(t.manager.PageCount(), 0);
}

TEST(FormManager, ClosingActivatesThePageBeforeAndHidesTheEmptyArea) {
    TTabs t;
    TSqlForm* first = t.manager.NewQuery();
    TSqlForm* second = t.manager.NewQuery();
    TSqlForm* third = t.manager.NewQuery();
    (void)first;
    t.manager.ActivatePage(0);
    ASSERT_TRUE(t.manager.Pager().ClosePage(0));
    EXPECT_EQ(t.manager.ActiveForm(), third);  // the first closed: the last comes up
    t.manager.NewQuery();
    // The pages are now second, third and a new one. Closing index 1 removes third, and second,
    // the page before it, becomes active.
    ASSERT_TRUE(t.manager.Pager().ClosePage(1));
    EXPECT_EQ(t.manager.ActiveForm(), second);  // else the page before it
    ASSERT_TRUE(t.manager.Pager().ClosePage(0));
    ASSERT_EQ(t.manager.PageCount(), 1);
    // With one page left the area stays shown; closing that page hides it, and a new query shows
    // it again.
    EXPECT_FALSE(t.tabs.isHidden());
    ASSERT_TRUE(t.manager.Pager().CloseActivePage());
    EXPECT_EQ(t.manager.PageCount(), 0);
    EXPECT_TRUE(t.tabs.isHidden());
    t.manager.NewQuery();
    EXPECT_FALSE(t.tabs.isHidden());
}

TEST(FormManager, KeysAndNextPrevious) {
    TTabs t;
    for (int i = 0; i < 3; ++i) t.manager.NewQuery();
    auto* next = t.tabs.findChild<QAction*>("actNextPage");
    auto* previous = t.tabs.findChild<QAction*>("actPreviousPage");
    auto* close = t.tabs.findChild<QAction*>("actCloseActive");
    ASSERT_TRUE(next && previous && close);
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // Qt reports Ctrl+Shift+Tab as Backtab, hence the Backtab key in the shortcut for Previous.
    EXPECT_TRUE(previous->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)));
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // With three tabs and the last active, Next wraps from 2 to 0, and two Previous steps go 0 to
    // 2 to 1. Closing index 1 leaves index 0 current.
    EXPECT_EQ(t.tabs.currentIndex(), 2);
    next->trigger();
    EXPECT_EQ(t.tabs.currentIndex(), 0);
    previous->trigger();
    previous->trigger();
    EXPECT_EQ(t.tabs.currentIndex(), 1);
    close->trigger();
    EXPECT_EQ(t.manager.PageCount(), 2);
    EXPECT_EQ(t.tabs.currentIndex(), 0);
}

TEST(FormManager, RenameAndCloseFromTheTabMenu) {
    TScopedTestDialogs dialogs;
    TTabs t;
    t.manager.NewQuery();
    TMDIPager& pager = t.manager.Pager();
    EXPECT_EQ(pager.TabMenu()->actions(), (QList<QAction*>{pager.CloseAction(), pager.RenameAction()}));
    EXPECT_EQ(pager.CloseAction()->text(), "Close");
    EXPECT_EQ(pager.RenameAction()->text(), "Rename");

    // Three scripted answers: blank text is refused, "Orders" is taken, and nullopt, meaning no
    // text, also leaves the caption unchanged.
    dialogs->Texts = {std::string("   "), std::string("Orders"), std::nullopt};
    EXPECT_FALSE(pager.RenamePage(0));
    EXPECT_EQ(pager.Caption(0), " Query");
    EXPECT_TRUE(pager.RenamePage(0));
    EXPECT_EQ(pager.Caption(0), "Orders");
    EXPECT_FALSE(pager.RenamePage(0));
    EXPECT_EQ(pager.Caption(0), "Orders");
    // The prompt is logged as title|label.
    EXPECT_EQ(dialogs->Shown.front(), "prompt: Rename Tab Name|Tab Name");
}

TEST(FormManager, CloseAllStopsAtAPageThatRefuses) {
    TScopedTestDialogs dialogs;
    TTabs t;
    t.manager.NewQuery();
    TSqlForm* edited = t.manager.NewQuery();
    t.manager.NewQuery();
    // Only the middle tab has edits, so it alone asks about saving.
    edited->Editor()->insertPlainText("select 1");
    dialogs->Answers = {TDialogs::TAnswer::Cancel};
    // Cancel stops CloseAll at the edited page. The first page has closed, the edited page and the
    // one after it remain, and the call returns false.
    EXPECT_FALSE(t.manager.CloseAll());
    EXPECT_EQ(t.manager.PageCount(), 2);
    EXPECT_EQ(t.manager.Form(0), edited);
    EXPECT_EQ(dialogs->Shown, (std::vector<std::string>{"ask: Save changes to the query?"}));
    // Answering No discards the edits, so every page closes and the empty tab area hides.
    dialogs->Answers = {TDialogs::TAnswer::No};
    EXPECT_TRUE(t.manager.CloseAll());
    EXPECT_TRUE(t.tabs.isHidden());
}

// Each tab works on its own connection: a failing script in one tab leaves the open result set of
// another one readable, and what one tab changed is seen by the other's next statement.
TEST(FormManager, ATabKeepsItsRowsWhileAnotherRunsAFailingScript) {
    TTabs t;
    t.folder.MakeTable("T", 1000);
    TSqlForm* reader = t.manager.QueryAndRun("select ID, NAME from T order by ID");
    ASSERT_TRUE(reader->WaitForRun());
    TResultModel* rows = reader->ResultModel();
    ASSERT_NE(rows, nullptr);
    // Fewer than 1000 rows are fetched after the run, so the result set is still open on the
    // reader's connection.
    ASSERT_LT(rows->rowCount(), 1000);

    TSqlForm* writer = t.manager.NewQuery();
    EXPECT_NE(&writer->Connection(), &reader->Connection());
    // RunText returns true once the script starts. Its failure shows in the writer's Info pane,
    // naming the missing table NOPE.
    ASSERT_TRUE(writer->RunText("UPDATE T SET NAME = 'changed' WHERE ID = 999;\nINSERT INTO NOPE VALUES (1);"));
    ASSERT_TRUE(writer->WaitForRun());
    EXPECT_TRUE(writer->Info()->toPlainText().contains("NOPE"));

    EXPECT_EQ(reader->ResultModel(), rows);
    // FetchAll reads the rest of the still-open result set, so row 999 holds ID 1000.
    rows->FetchAll();
    EXPECT_EQ(rows->rowCount(), 1000);
    EXPECT_EQ(rows->Text(999, 0), "1000");

    ASSERT_TRUE(reader->RunText("select NAME from T where ID = 999"));
    ASSERT_TRUE(reader->WaitForRun());
    ASSERT_NE(reader->ResultModel(), nullptr);
    // The reader's next statement sees the writer's UPDATE even though the script failed later.
    EXPECT_EQ(reader->ResultModel()->Text(0, 0), "changed");
}

// Two connections on one folder: one keeps a result set open while the other changes and creates
// tables; after each statement ends the other connection reads the change.
TEST(CloneConnection, TwoConnectionsOnOneFolder) {
    TDbfFolder folder;
    folder.MakeTable("T", 600);
    // CloneConnection returns an unopened connection with the same provider, database and options.
    std::unique_ptr<TUniConnection> other = CloneConnection(folder.connection);
    EXPECT_EQ(other->ProviderName(), "DBF");
    EXPECT_EQ(other->Database, folder.connection.Database);
    EXPECT_EQ(other->Options(), folder.connection.Options());
    EXPECT_FALSE(other->Connected());
    other->Open();

    TUniQuery open(folder.connection);
    open.SetSQL("select ID from T order by ID");
    open.Open();
    // A result set is left open on the first connection while the clone writes.
    ASSERT_FALSE(open.Eof());

    TUniQuery change(*other);
    change.SetSQL("update T set NAME = 'other' where ID = 5");
    // Execute returns the affected row count, 1 here, and the first connection reads the change
    // straight away.
    EXPECT_EQ(change.Execute(), 1);
    EXPECT_EQ(FirstValue(folder.connection, "select NAME from T where ID = 5"), "other");
    TUniScript create(*other);
    create.SQL = "CREATE TABLE U (A NUMERIC(4,0)); INSERT INTO U (A) VALUES (7);";
    create.Execute();
    EXPECT_EQ(FirstValue(folder.connection, "select A from U"), "7");

    int count = 0;
    // All 600 rows still read through the open result set after the other connection's writes.
    for (; !open.Eof(); open.Next()) ++count;
    EXPECT_EQ(count, 600);
}

// A DBF session keeps the tables it touched open, and no other connection can then alter them: a
// tab holds its tables only while it shows their rows.
TEST(FormManager, ATabHoldsItsTablesOnlyWhileItShowsTheirRows) {
    TTabs t;
    t.folder.MakeTable("T", 3);
    t.folder.connection.Close();  // the main window's connection lets go of T as well
    TSqlForm* reader = t.manager.QueryAndRun("select * from T");
    ASSERT_TRUE(reader->WaitForRun());
    ASSERT_NE(reader->ResultModel(), nullptr);
    EXPECT_TRUE(reader->Connection().Connected());

    TSqlForm* writer = t.manager.NewQuery();
    const std::string alter = "ALTER TABLE T ADD COLUMN X NUMERIC(4,0);\nUPDATE T SET X = 9;";
    ASSERT_TRUE(writer->RunText(alter));
    ASSERT_TRUE(writer->WaitForRun());
    // The ALTER fails with an "in use" message while the reader shows T's rows, and the writer's
    // connection is closed afterwards.
    EXPECT_TRUE(writer->Info()->toPlainText().contains("in use")) << writer->Info()->toPlainText().toStdString();
    EXPECT_FALSE(writer->Connection().Connected());

    // A statement without a result set replaces the reader's rows and closes its connection,
    // releasing T.
    ASSERT_TRUE(reader->RunText("UPDATE T SET NAME = 'r' WHERE ID = 1"));
    ASSERT_TRUE(reader->WaitForRun());
    EXPECT_EQ(reader->Info()->toPlainText(), "1 Affected");
    EXPECT_FALSE(reader->Connection().Connected());

    // With T released, the same ALTER now succeeds, and its UPDATE touches all 3 rows.
    ASSERT_TRUE(writer->RunText(alter));
    ASSERT_TRUE(writer->WaitForRun());
    EXPECT_EQ(writer->Info()->toPlainText(), "3 Affected");
    ASSERT_TRUE(reader->RunText("select NAME, X from T where ID = 1"));
    ASSERT_TRUE(reader->WaitForRun());
    ASSERT_NE(reader->ResultModel(), nullptr);
    // The reader reopens and sees both its own update and the writer's new column.
    EXPECT_EQ(reader->ResultModel()->Text(0, 0), "r");
    EXPECT_EQ(reader->ResultModel()->Text(0, 1), "9");
}
