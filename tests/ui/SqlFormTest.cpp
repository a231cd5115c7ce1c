// A query tab driven as the user would: running queries and scripts, the grid and its copy
// formats, the DEFINE questions, saving and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextEdit>
#include <QToolButton>

#include "platform/UMruList.h"
#include "ui/UConnectionClone.h"
#include "ui/UPanDBGrid.h"
#include "ui/UResultModel.h"
#include "ui/USqlForm.h"
#include "ui/USqlHighlighter.h"
#include "UQueryTestUtil.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Each form runs on a clone of the folder's connection, which leaves folder.connection free for
// the test's own checks such as FirstValue.
std::unique_ptr<TSqlForm> NewForm(TDbfFolder& folder) { return std::make_unique<TSqlForm>(CloneConnection(folder.connection)); }

// A failing ASSERT inside this void helper returns only from the helper, so the calling test
// carries on after it.
void RunAndWait(TSqlForm& form, const std::string& sql) {
    ASSERT_TRUE(form.RunText(sql));
    ASSERT_TRUE(form.WaitForRun());
}

QString Status(TSqlForm& form) { return form.StatusBar()->currentMessage(); }

// Whether every character of the message area's first block is red.
bool FirstBlockIsRed(TSqlForm& form) {
    const QTextBlock block = form.Info()->document()->firstBlock();
    if (block.text().isEmpty()) return false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() != QColor(Qt::red)) return false;
    return true;
}

}  // namespace

TEST(SqlForm, NamesAndCaptions) {
    TDbfFolder folder;
    auto form = NewForm(folder);
    EXPECT_EQ(form->objectName(), "SqlForm");
    EXPECT_EQ(form->windowTitle(), "Query");
    for (const char* name : {"tbLoad", "tbSave", "tbClear", "tbRun", "btnWrap", "edtSql", "pnlGrid", "SqlGrid", "pnlInfo",
                             "memInfo", "SqlStatusBar"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    auto* run = form->findChild<QToolButton*>("tbRun")->defaultAction();
    EXPECT_EQ(run->text(), "Run");
    EXPECT_EQ(run->toolTip(), "Execute");
    // The comparison is order-sensitive: F8 is the first shortcut and F5 the second.
    EXPECT_EQ(run->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)}));
    EXPECT_EQ(form->findChild<QToolButton*>("tbClear")->defaultAction()->toolTip(), "Clear Text");
    EXPECT_EQ(form->findChild<QToolButton*>("tbLoad")->defaultAction()->toolTip(), "Open Sql File");
    EXPECT_EQ(form->findChild<QToolButton*>("tbSave")->defaultAction()->toolTip(), "Save Sql");
    auto* wrap = form->findChild<QToolButton*>("btnWrap")->defaultAction();
    EXPECT_EQ(wrap->text(), "Word Wrap");
    // The checkable wrap action toggles the editor between wrapping at the widget width and no
    // wrapping.
    ASSERT_TRUE(wrap->isCheckable());
    wrap->trigger();
    EXPECT_EQ(form->Editor()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    wrap->trigger();
    EXPECT_EQ(form->Editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST(SqlForm, ASelectFillsTheGridWithRecordNumbers) {
    TDbfFolder folder;
    // With 1000 rows and ORDER BY ID DESC, row 0 holds ID 1000.
    folder.MakeTable("T", 1000);
    auto form = NewForm(folder);
    RunAndWait(*form, "SELECT ID, NAME FROM T ORDER BY ID DESC");
    EXPECT_FALSE(form->findChild<QWidget*>("pnlGrid")->isHidden());
    EXPECT_TRUE(form->findChild<QWidget*>("pnlInfo")->isHidden());
    TResultModel* model = form->ResultModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(form->Grid()->model(), model);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "NAME");
    // The vertical header shows 1-based record numbers: row 0 shows 1 and row 41 shows 42.
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(model->headerData(41, Qt::Vertical).toInt(), 42);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "1000");
    EXPECT_FALSE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable));
    // The numeric ID column is right-aligned and the text NAME column is left-aligned.
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_TRUE(model->data(model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
    // The first batch holds 256 rows, and the status reports how many records have been loaded so
    // far.
    EXPECT_TRUE(Status(*form).startsWith("256 record(s)  ")) << Status(*form).toStdString();
    EXPECT_TRUE(Status(*form).endsWith(" second(s)")) << Status(*form).toStdString();

    // Rows are read on demand only: the model holds less than the table until asked for more.
    EXPECT_LT(model->rowCount(), 1000);
    EXPECT_TRUE(model->canFetchMore());
    // Each fetchMore adds another 256 rows, giving 512; under DESC, row 511 holds 1000 - 511 =
    // 489.
    model->fetchMore();
    EXPECT_EQ(model->rowCount(), 512);
    EXPECT_EQ(model->data(model->index(511, 0)).toString(), "489");
    EXPECT_TRUE(Status(*form).startsWith("512 record(s)  ")) << Status(*form).toStdString();
    // FetchAll reads the rest, and afterwards canFetchMore stays false.
    model->FetchAll();
    EXPECT_EQ(model->rowCount(), 1000);
    EXPECT_FALSE(model->canFetchMore());
    EXPECT_EQ(model->headerData(999, Qt::Vertical).toInt(), 1000);
}

TEST(SqlForm, ScriptsReportAffectedRowsAndErrorsInRed) {
    TDbfFolder folder;
    folder.MakeTable("T", 30);
    auto form = NewForm(folder);
    // The counts of the statements are added up: the UPDATE changes 12 rows and the DELETE removes
    // 1, which gives "13 Affected".
    RunAndWait(*form, "UPDATE T SET NAME = 'x' WHERE ID <= 12;\nDELETE FROM T WHERE ID = 30;");
    EXPECT_TRUE(form->findChild<QWidget*>("pnlGrid")->isHidden());
    EXPECT_FALSE(form->findChild<QWidget*>("pnlInfo")->isHidden());
    EXPECT_EQ(form->Info()->toPlainText(), "13 Affected");
    EXPECT_FALSE(FirstBlockIsRed(*form));
    // A script ends its status with " seconds. ", not with the " second(s)" a query uses.
    EXPECT_TRUE(Status(*form).endsWith(" seconds. ")) << Status(*form).toStdString();
    EXPECT_EQ(form->ResultModel(), nullptr);

    // Statement 1 updates one row, statement 2 fails, and statement 3 never runs; the error comes
    // first in red, then a blank line, then the count of the statements that did run.
    RunAndWait(*form, "UPDATE T SET NAME = 'y' WHERE ID = 1;\nUPDATE NOPE SET A = 1;\nUPDATE T SET NAME = 'z';");
    const QString info = form->Info()->toPlainText();
    EXPECT_TRUE(info.startsWith("statement at line 2 (UPDATE NOPE SET A = 1): ")) << info.toStdString();
    EXPECT_TRUE(info.endsWith("\n\n1 Affected")) << info.toStdString();
    EXPECT_TRUE(FirstBlockIsRed(*form));
    // No row got 'z', which shows the script stopped at the failing statement.
    EXPECT_EQ(FirstValue(folder.connection, "SELECT count(*) FROM T WHERE NAME = 'z'"), "0");

    // A failing query shows its error the same way, without a grid.
    RunAndWait(*form, "select * from NOPE");
    EXPECT_TRUE(form->findChild<QWidget*>("pnlGrid")->isHidden());
    EXPECT_TRUE(form->Info()->toPlainText().contains("NOPE"));
    EXPECT_TRUE(FirstBlockIsRed(*form));
}

TEST(SqlForm, DefineValuesAndSetValueQuestions) {
    TScopedTestDialogs dialogs;
    TDbfFolder folder;
    folder.MakeTable("T", 20);
    auto form = NewForm(folder);
    // DEFINE binds &&tab without a question, while &&min and &&max are each asked in the order
    // they appear.
    form->SetSqlText("DEFINE tab=T\nselect ID from &&tab where ID > &&min and ID < &&max order by ID");
    // The answers 15 and 18 leave IDs 16 and 17, so two rows come back and row 1 holds 17.
    dialogs->Texts = {std::string("15"), std::string("18")};
    ASSERT_TRUE(form->RunSql());
    ASSERT_TRUE(form->WaitForRun());
    EXPECT_EQ(dialogs->Shown, (std::vector<std::string>{"prompt: Set Value|Enter value for \"min\"",
                                                         "prompt: Set Value|Enter value for \"max\""}));
    ASSERT_NE(form->ResultModel(), nullptr);
    EXPECT_EQ(form->ResultModel()->rowCount(), 2);
    EXPECT_EQ(form->ResultModel()->Text(1, 0), "17");

    // Cancelling a question runs nothing: the rows shown stay.
    dialogs->Texts = {std::string("1"), std::nullopt};
    EXPECT_FALSE(form->RunSql());
    EXPECT_FALSE(form->Running());
    ASSERT_NE(form->ResultModel(), nullptr);
    EXPECT_EQ(form->ResultModel()->rowCount(), 2);
}

TEST(SqlForm, CopyFormatsOfTheGrid) {
    TDbfFolder folder;
    folder.MakeTable("T", 3);
    auto form = NewForm(folder);
    RunAndWait(*form, "select ID, NAME from T order by ID");
    TPanDBGrid& grid = *form->Grid();
    QItemSelectionModel& selection = *grid.selectionModel();
    TResultModel& model = *form->ResultModel();
    EXPECT_EQ(grid.CopyAction()->text(), "Copy");
    EXPECT_EQ(grid.CopyAction()->toolTip(), "Copy From Grid");
    // The grid's context actions are exactly Font and Copy, in that order.
    EXPECT_EQ(grid.actions(), (QList<QAction*>{grid.FontAction(), grid.CopyAction()}));
    EXPECT_EQ(grid.FontAction()->text(), "Font");

    struct TCase {
        const char* name;
        std::function<void()> select;
        QString expected;
    };
    // A single cell copies only its text; a column copies its title and each value, each ending in
    // CR LF; a row copies tab-separated values with no title and no line end; selecting all copies
    // the titles and every row.
    const TCase cases[] = {
        {"a cell", [&] { grid.setCurrentIndex(model.index(1, 1)); }, "n2"},
        {"a column by its title", [&] { grid.selectColumn(0); }, "ID\r\n1\r\n2\r\n3\r\n"},
        {"a row by its indicator", [&] { grid.selectRow(2); }, "3\tn3"},
        {"everything by the corner", [&] { grid.selectAll(); }, "ID\tNAME\r\n1\tn1\r\n2\tn2\r\n3\tn3\r\n"},
    };
    for (const TCase& c : cases) {
        // The selection is cleared between cases so that earlier selections do not add to the next
        // one.
        selection.clear();
        c.select();
        grid.CopyAction()->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected) << c.name;
    }
}

TEST(SqlForm, CopyingAColumnTakesEveryRecordAndWideColumnsAreCut) {
    TDbfFolder folder;
    folder.MakeTable("T", 700);
    auto form = NewForm(folder);
    // The WIDE column is far wider than the width cap, so its width must stop exactly at
    // kMaxColumnWidth while ID stays narrower.
    RunAndWait(*form, "select ID, NAME || printf('%.300c', 'w') AS WIDE from T order by ID");
    TPanDBGrid& grid = *form->Grid();
    EXPECT_LE(grid.columnWidth(1), TPanDBGrid::kMaxColumnWidth);
    EXPECT_EQ(grid.columnWidth(1), TPanDBGrid::kMaxColumnWidth);
    EXPECT_LT(grid.columnWidth(0), TPanDBGrid::kMaxColumnWidth);
    // Only part of the 700 rows has been fetched, yet the copied column holds all 700 values, so
    // copying a column reads the remaining rows.
    EXPECT_LT(form->ResultModel()->rowCount(), 700);
    grid.selectColumn(0);
    const QStringList lines = grid.SelectionText().split("\r\n");
    ASSERT_EQ(lines.size(), 702);  // the title, 700 values, and the empty text after the last CR LF
    EXPECT_EQ(lines[0], "ID");
    // lines[0] is the title, so lines[700] is the 700th value.
    EXPECT_EQ(lines[700], "700");
}

TEST(SqlForm, SavingAndClosingWithUnsavedText) {
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TDbfFolder folder;
    auto form = NewForm(folder);

    // Nothing to save, nothing to ask.
    EXPECT_FALSE(form->Save());
    EXPECT_TRUE(form->CanClose());
    EXPECT_TRUE(dialogs->Shown.empty());

    form->Editor()->insertPlainText("select 1");
    // Cancel keeps the tab; No discards the text and lets it close.
    dialogs->Answers = {TDialogs::TAnswer::Cancel};
    EXPECT_FALSE(form->CanClose());
    dialogs->Answers = {TDialogs::TAnswer::No};
    EXPECT_TRUE(form->CanClose());

    const std::string file = folder.dir.File("q.sql");
    dialogs->Answers = {TDialogs::TAnswer::Yes};
    dialogs->SaveFiles = {std::nullopt};  // the save dialog cancelled keeps the tab
    EXPECT_FALSE(form->CanClose());
    // Yes with a chosen file writes the text, shows the saved message and clears Modified, so the
    // next CanClose asks nothing.
    dialogs->Answers = {TDialogs::TAnswer::Yes};
    dialogs->SaveFiles = {file};
    EXPECT_TRUE(form->CanClose());
    EXPECT_EQ(ReadFile(file), "select 1");
    EXPECT_EQ(dialogs->Shown.back(), "message: Sql File \"" + file + "\" Saved");
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(form->CanClose());

    // Opening records the file in the recent list, newest first.
    const std::string other = folder.dir.File("other.sql");
    // The three bytes in front of the SQL do not reach SqlText when the file is loaded.
    WriteFile(other, "\xEF\xBB\xBFselect 2");
    dialogs->OpenFiles = {other};
    ASSERT_TRUE(form->OpenFile());
    EXPECT_EQ(form->SqlText(), "select 2");
    EXPECT_EQ(form->FileName(), other);
    // The opened file is listed before the file saved earlier.
    EXPECT_EQ(TMruList(TSqlForm::SqlFileListKey()).Items(), (std::vector<std::string>{other, file}));
    EXPECT_EQ(TSqlForm::SqlFileListKey(), "Software\\Ostrevan\\Dalvera\\SqlFileList");
}

TEST(SqlForm, ARunningScriptKeepsTheTabUntilTheUserStopsIt) {
    TScopedTestDialogs dialogs;
    TDbfFolder folder;
    folder.MakeTable("T", 0);
    std::string script;
    // 100000 inserts keep the script running long enough for the checks below to catch it mid-run.
    for (int i = 0; i < 100000; ++i) script += "INSERT INTO T (ID) VALUES (" + std::to_string(i) + ");\n";
    auto form = NewForm(folder);
    ASSERT_TRUE(form->RunText(script));
    ASSERT_TRUE(form->Running());
    // While a run is going, the Run action is disabled and RunText refuses to start a second run.
    EXPECT_FALSE(form->RunAction()->isEnabled());
    EXPECT_FALSE(form->RunText("select 1"));
    // When the stop question is refused, CanClose fails and the script keeps going; when it is
    // agreed to, the run stops, Run is enabled again, and the table holds fewer than all the rows.
    dialogs->Confirms = {false};
    EXPECT_FALSE(form->CanClose());
    EXPECT_TRUE(form->Running());
    dialogs->Confirms = {true};
    EXPECT_TRUE(form->CanClose());
    EXPECT_FALSE(form->Running());
    EXPECT_TRUE(form->RunAction()->isEnabled());
    EXPECT_TRUE(form->Info()->toPlainText().contains("Stopped."));
    EXPECT_LT(std::stoi(FirstValue(folder.connection, "SELECT count(*) FROM T")), 100000);
}

TEST(SqlForm, TheModalQueryRunsFirst) {
    TDbfFolder folder;
    folder.MakeTable("T", 5);
    // The dialog starts the given query at once; its form is found by the object name "SqlForm",
    // and the loaded text does not count as modified.
    std::unique_ptr<QDialog> dialog = TSqlForm::NewQueryDialog(folder.connection, "select * from T");
    auto* form = dialog->findChild<TSqlForm*>("SqlForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->WaitForRun());
    ASSERT_NE(form->ResultModel(), nullptr);
    EXPECT_EQ(form->ResultModel()->rowCount(), 5);
    EXPECT_EQ(form->SqlText(), "select * from T");
    EXPECT_FALSE(form->Modified());
}

// The colour of each character class, with quotes and comment marks inside each other.
TEST(SqlHighlighter, KeywordsTextsCommentsAndNumbers) {
    QTextDocument document;
    TSqlHighlighter highlighter(&document);
    document.setPlainText("select 'a -- b' from t -- it's\n/* 'x'\n where */ 12 WHERE");
    // rehighlight applies the formats now, so the block layouts can be read straight away.
    highlighter.rehighlight();
    // Returns the format of the range that covers the position in that block, or a default format
    // if no range covers it.
    auto formatAt = [&](int blockNumber, int position) {
        const QTextBlock block = document.findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (position >= range.start && position < range.start + range.length) return range.format;
        return QTextCharFormat();
    };
    auto color = [&](int block, int position) { return formatAt(block, position).foreground().color(); };
    const QColor keyword = highlighter.KeywordFormat().foreground().color();
    const QColor text = highlighter.StringFormat().foreground().color();
    const QColor comment = highlighter.CommentFormat().foreground().color();
    const QColor number = highlighter.NumberFormat().foreground().color();
    EXPECT_EQ(color(0, 0), keyword);    // select
    EXPECT_EQ(color(0, 10), text);      // "--" inside the text
    EXPECT_EQ(color(0, 16), keyword);   // from
    EXPECT_EQ(color(0, 28), comment);   // the quote inside the comment
    EXPECT_EQ(color(1, 4), comment);    // 'x' inside the block comment
    EXPECT_EQ(color(2, 1), comment);    // where, still inside it
    EXPECT_EQ(color(2, 10), number);    // 12 after it
    EXPECT_EQ(color(2, 13), keyword);   // WHERE
}

TEST(SqlForm, TheGridFontComesFromTheChooser) {
    TDbfFolder folder;
    folder.MakeTable("T", 2);
    auto form = NewForm(folder);
    RunAndWait(*form, "select * from T");
    TPanDBGrid& grid = *form->Grid();
    const int size = grid.font().pointSize();
    // The chooser uses up one queued answer per call: nullopt stands for a cancelled font dialog,
    // and a font comes back five points larger than the current one.
    std::vector<std::optional<QFont>> answers = {std::nullopt};
    grid.SetFontChooser([&](QWidget*, const QFont& current) -> std::optional<QFont> {
        if (answers.empty()) return std::nullopt;
        std::optional<QFont> answer = answers.front();
        answers.erase(answers.begin());
        if (answer) answer->setPointSize(current.pointSize() + 5);
        return answer;
    });
    grid.FontAction()->trigger();  // cancelled
    EXPECT_EQ(grid.font().pointSize(), size);
    // A real answer now grows the grid font by exactly five points, which shows the grid takes the
    // chooser's font as given.
    answers = {QFont()};
    grid.FontAction()->trigger();
    EXPECT_EQ(grid.font().pointSize(), size + 5);
}
