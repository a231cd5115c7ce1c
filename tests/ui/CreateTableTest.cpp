// The "Create Table" dialog: names seeded from a source, the checks on OK in order, the
// statements, a failed creation kept in the dialog, and the dialog from the wizard's "New Table"
// and from the tree's "Create Table".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "destination/UTableCreator.h"
#include "session/UConvertSession.h"
#include "session/UDestTableCreator.h"
#include "session/UTxtSourceOptions.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UCreateTableForm.h"
#include "ui/UDBObjectView.h"
#include "ui/UMainForm.h"
#include "ui/UWizardPages.h"
#include "ui/UTableStructForm.h"
#include "UTestDialogs.h"
#include "UWizardDriving.h"
#include "UTestWidgets.h"
#include "UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Each test builds a creator on the world's destination, from its dictionary, SQL executor and
// connection.
TDestTableCreator NewCreator(TWizardWorld& world) {
    return TDestTableCreator(world.dest.Dictionary(), "Dbf", world.dest.SqlExecutor(), world.dest.Connection());
}

// A column row with only its name and type set; the other members keep their defaults.
TCreateColumnRow Col(const std::string& name, const std::string& type) {
    TCreateColumnRow row;
    row.Name = name;
    row.Type = type;
    return row;
}

// An index row with only its name and columns set.
TCreateIndexRow Ix(const std::string& name, const std::string& columns) {
    TCreateIndexRow row;
    row.Name = name;
    row.Columns = columns;
    return row;
}

std::vector<std::string> Names(const TCreateTableForm& form) {
    std::vector<std::string> names;
    for (const TCreateColumnRow& row : form.Columns) names.push_back(row.Name);
    return names;
}

}  // namespace

TEST(CreateTableForm, SeededFromASourceWithItsNamesAndTypes) {
    TWizardWorld world("dfFoxPro2");
    TMorrantSessionObjectFactory factory;
    TConvertSession session(factory, TConvertTypeOptions("TxtToTable"));
    TConvertSessionViewConfiguration config(session, world.dest.Dictionary());
    // Both headers start with "Customer "; the test expects the first cut to "Customer_N" and the
    // second, which would clash with it, to become "Custom_001".
    config.Source().ChooseFile(world.Write("clients.csv", "Customer Name,Customer Number,Since\nAnn,12,2024-01-31\n"));
    TDestTableCreator creator = NewCreator(world);
    creator.Prepare(config.Source().Source(), "");
    TCreateTableForm form(creator.Creator());
    form.Seed(creator.ProposedTableInfo());
    // The table name comes from the file name without its extension.
    EXPECT_EQ(form.TableName, "clients");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"Customer_N", "Custom_001", "Since"}));
    // 2024-01-31 makes the third column a date.
    EXPECT_EQ(form.Columns[2].Type, "date");
    EXPECT_EQ(form.FieldTypeChoices().front(), "Auto Detect");

    // A default type for every row, and back.
    const std::string textType = form.FieldTypeChoices().at(1);
    // Entry 1 is a concrete type; choosing it sets every row to it, and "Auto Detect" brings back
    // each row's detected type.
    form.ChooseFieldType(textType);
    EXPECT_EQ(form.Columns[2].Type, textType);
    form.ChooseFieldType("Auto Detect");
    EXPECT_EQ(form.Columns[2].Type, "date");
}

TEST(CreateTableForm, ChecksOnOkInOrderThenTheStatements) {
    TWizardWorld world("dfVisualFoxPro");
    TDestTableCreator creator = NewCreator(world);
    TCreateTableForm form(creator.Creator());
    struct TCase {
        std::function<void()> change;
        std::string message;
    };
    // The cases run in order and each change builds on what the earlier ones left, and each
    // expected message is the first failing check, so the list shows the check order: table name,
    // fields, field names, types, primary keys, duplicate columns, index names, index columns,
    // duplicate indexes.
    const std::vector<TCase> cases = {
        {[] {}, "Please input Table Name"},
        {[&] { form.TableName = "PEOPLE"; }, "No Field, Please add"},
        {[&] { form.Columns = {Col("", "Integer")}; }, "Please input Field Name, Row: 1"},
        {[&] { form.Columns = {Col("ID", "Integer"), Col("NAME", "")}; }, "Please select Data Type, Row: 2"},
        {[&] {
             form.Columns = {Col("ID", "Integer"), Col("NOTE", "Memo")};
             form.Columns[1].PrimaryKey = true;
         },
         "can not set primary key to data type Memo"},
        {[&] { form.Columns = {Col("ID", "Integer"), Col("ID", "Integer")}; }, "Duplicate column name \"ID\" at row 1 and row 2"},
        {[&] {
             form.Columns = {Col("ID", "Integer"), Col("NAME", "Varchar(254)")};
             form.Indexes = {Ix("", "NAME")};
         },
         "Please input Index Name, Row: 1"},
        {[&] { form.Indexes = {Ix("IX_NAME", "")}; }, "Please input Columns, Row: 1"},
        {[&] { form.Indexes = {Ix("IX_NAME", "NAME"), Ix("IX_NAME", "ID")}; }, "Duplicate index name \"IX_NAME\" at row 1 and row 2"},
    };
    for (const TCase& c : cases) {
        c.change();
        const auto problem = form.Check();
        ASSERT_TRUE(problem.has_value()) << c.message;
        EXPECT_EQ(problem->Message, c.message);
    }
    EXPECT_FALSE(form.Columns.size() > 1 && form.Columns[1].PrimaryKey) << "the refused mark is removed";
    // A "(" in the table name fails a check whose message starts by naming the refused character.
    form.TableName = "PE(OPLE";
    ASSERT_TRUE(form.Check().has_value());
    EXPECT_EQ(form.Check()->Message.rfind("Table Name can not contain char", 0), 0u) << form.Check()->Message;

    // The statements of the PEOPLE example; then the table is made, and a second time refused.
    form.TableName = "PEOPLE";
    form.Columns = {Col("ID", "Integer"), Col("NAME", "Varchar(254)")};
    form.Columns[0].PrimaryKey = true;
    form.Indexes = {Ix("IX_NAME", "NAME")};
    ASSERT_FALSE(form.Check().has_value());
    // SqlText lists the create table, the primary key constraint named pk_PEOPLE and the index,
    // with column names in brackets.
    const std::string sql = form.SqlText();
    EXPECT_NE(sql.find("create table PEOPLE ("), std::string::npos) << sql;
    EXPECT_NE(sql.find("CONSTRAINT pk_PEOPLE PRIMARY KEY([ID])"), std::string::npos) << sql;
    EXPECT_NE(sql.find("create index IX_NAME on PEOPLE ([NAME])"), std::string::npos) << sql;
    // This engine's CDX keys hold 240 bytes: the index on the 254-character NAME fails, is
    // reported with its statement, and the table is dropped again.
    TCreateTableForm::TResult refused = form.Create();
    EXPECT_FALSE(refused.Created);
    EXPECT_NE(refused.Message.find("The table was dropped again."), std::string::npos) << refused.Message;
    EXPECT_THROW(world.Rows("select count(*) from PEOPLE"), std::exception);
    // A 40-character NAME gives an index key short enough, so this creation goes through.
    form.Columns[1].Type = "Varchar(40)";
    TCreateTableForm::TResult made = form.Create();
    EXPECT_TRUE(made.Created) << made.Message;
    EXPECT_EQ(made.Message.rfind("Table created.", 0), 0u);
    EXPECT_EQ(world.Rows("select count(*) from PEOPLE"), std::vector<std::string>{"0"});
    // The table now exists, so a second creation fails.
    TCreateTableForm::TResult again = form.Create();
    EXPECT_FALSE(again.Created);
    EXPECT_EQ(again.Message.rfind("Table create failed.", 0), 0u) << again.Message;
}

TEST(CreateTableDlg, NewTableOnTheTargetPageCreatesAndChoosesIt) {
    TWizardWorld world("dfVisualFoxPro");
    TScopedTestDialogs dialogs;
    T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &world.dest);
    wizard.show();
    auto* file = Child<QLineEdit>(wizard, "edtDataFile");
    // Twelve rows: the widest amount comes after the first ten, which a preview would miss.
    std::string text = "id,name,since,amount,paid\n";
    // Odd rows are paid "yes" and even rows "no", which makes a logical column.
    for (int i = 1; i <= 11; ++i) text += std::to_string(i) + ",Ann,2024-01-31,1.5," + (i % 2 ? "yes" : "no") + "\n";
    text += "12,Bob,2024-02-01,1234.567,no\n";
    file->setText(QString::fromStdString(world.Write("clients.csv", text)));
    // setText emits no editingFinished, so it is emitted by hand for the page to read the file.
    emit file->editingFinished();
    wizard.CurrentPage()->findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
    ASSERT_EQ(wizard.CurrentPage(), wizard.DestPage());
    // The destination has no table named clients yet, so the target box is empty.
    EXPECT_EQ(Child<QComboBox>(wizard, "cbbDestTable")->currentText(), "");

    std::string sql;
    int rows = 0;
    std::vector<std::string> types;
    // Reads the proposed name and each row's type, switches to the SQL view to copy the
    // statements, switches back to the form, and presses OK.
    WhenModal("TCreateTableDlg", [&](QWidget* window) {
        auto& dialog = *static_cast<TCreateTableDlg*>(window);
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtTableName")->text(), "clients");
        auto* grid = Child<QTableWidget>(dialog, "grdColumns");
        rows = grid->rowCount();
        for (int r = 0; r < rows; ++r)
            types.push_back(static_cast<QComboBox*>(grid->cellWidget(r, 1))->currentText().toStdString());
        dialog.findChild<QAction*>(QStringLiteral("actViewSql"))->trigger();
        sql = Child<QPlainTextEdit>(dialog, "memSql")->toPlainText().toStdString();
        dialog.findChild<QAction*>(QStringLiteral("actViewForm"))->trigger();
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    Child<QPushButton>(wizard, "btnNewTable")->click();
    EXPECT_EQ(rows, 5);
    // The types hold every value of the file, not only the first rows'.
    EXPECT_EQ(types, (std::vector<std::string>{"integer", "char(3)", "date", "numeric(8,3)", "logical"}));
    EXPECT_NE(sql.find("create table clients"), std::string::npos) << sql;
    ASSERT_FALSE(dialogs->Shown.empty());
    EXPECT_EQ(dialogs->Shown.back().rfind("message: Table created.", 0), 0u) << dialogs->Shown.back();
    // The new table is chosen in upper case, and row 1 of the field map now points at its NAME
    // field.
    EXPECT_EQ(Child<QComboBox>(wizard, "cbbDestTable")->currentText(), "CLIENTS");
    EXPECT_EQ(wizard.Configuration().FieldMap().MapView().Rows[1].TableField, "NAME");

    // Two Nexts go from the target page through the summary to the convert page, which starts the
    // run.
    for (int page = 0; page < 2; ++page) wizard.CurrentPage()->findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
    wizard.WaitForRun();
    EXPECT_EQ(world.Rows("select count(*) from CLIENTS"), std::vector<std::string>{"12"});
    EXPECT_EQ(world.Rows("select AMOUNT from CLIENTS where ID = 12"), std::vector<std::string>{"1234.567"});
    wizard.close();
}

TEST(CreateTableDlg, TheTreesCreateTableSelectsTheNewTable) {
    TWizardWorld world("dfFoxPro2");
    TScopedTestDialogs dialogs;
    TMainForm form(&world.dest);
    form.SetStartActions(false);
    WhenModal("TCreateTableDlg", [&](QWidget* window) {
        auto& dialog = *static_cast<TCreateTableDlg*>(window);
        // OK with nothing entered fails the first check; the dialog stays open.
        Child<QPushButton>(dialog, "btnOK")->click();  // nothing entered: the first check
        Child<QLineEdit>(dialog, "edtTableName")->setText(QStringLiteral("NOTES"));
        Child<QPushButton>(dialog, "btnInsertColumn")->click();
        // Insert Column adds row 0, whose name cell is then filled in.
        Child<QTableWidget>(dialog, "grdColumns")->item(0, 0)->setText(QStringLiteral("TEXT"));
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    form.ObjectView()->CreateTableAction()->trigger();
    // At least two messages: the first check's, then one from the creation.
    ASSERT_GE(dialogs->Shown.size(), 2u);
    EXPECT_EQ(dialogs->Shown[0], "message: Please input Table Name");
    EXPECT_EQ(world.Rows("select count(*) from NOTES"), std::vector<std::string>{"0"});
    // After creating, the tree's current item is the new table.
    QTreeWidgetItem* current = form.findChild<QTreeWidget*>(QStringLiteral("tvDB"))->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), "NOTES");
}

TEST(CreateTableDlg, ViewModeShowsATableReadOnly) {
    TWizardWorld world("dfVisualFoxPro");
    world.dest.ExecuteSqlScript("create table STAFF (ID integer not null, NAME char(30), CONSTRAINT pk_STAFF PRIMARY KEY(ID))");
    TDestTableCreator creator = NewCreator(world);
    TCreateTableDlg dialog;
    // The third argument true opens the dialog to view the table, not to create one.
    dialog.Load(creator.Creator(), DescribeTable(*world.dest.Dictionary(), "", "STAFF"), true);
    dialog.show();
    auto* grid = Child<QTableWidget>(dialog, "grdColumns");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), "ID");
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Column 4 carries no check box in this mode.
    EXPECT_FALSE(grid->item(0, 4)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edtTableName")->isReadOnly());
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnInsertColumn")->isVisible());
    // OK closes and runs nothing: the table is still there, untouched.
    EXPECT_FALSE(dialog.Ok());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(world.Rows("select count(*) from STAFF"), std::vector<std::string>{"0"});
}
