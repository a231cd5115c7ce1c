// The object tree over a real DBF folder: what it lists, which menu items a selection enables,
// dropping tables, the structure of a table and the statement that shows a table's data.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "dataaccess/UUniQuery.h"
#include "platform/UStrUtil.h"
#include "ui/UDBObjectView.h"
#include "ui/UTableStructForm.h"
#include "UTestDBFFolder.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Three tables made with SQL, and the view bound to widgets of one holder window.
struct TTreeFixture {
    // Three tables are created through SQL in the test folder; only ALPHA gets a row, which the
    // data-view test reads back.
    TTreeFixture() {
        Folder.Executor.Execute("create table ALPHA (ID integer, NAME char(20))");
        Folder.Executor.Execute("create table BETA (CODE char(4))");
        Folder.Executor.Execute("create table GAMMA (N numeric(6,2))");
        Folder.Executor.Execute("insert into ALPHA values (1, 'one')");
    }
    // The folder path is passed as the root caption, which the first test checks.
    void Fill() { View.Fill(Folder.Dictionary, Folder.Dir.Path()); }
    // The node under the root's folder of that caption ("" selects the folder itself).
    QTreeWidgetItem* Node(const QString& folder, const QString& name = {}) const {
        // Searches only the folders directly under the first top-level item, and returns nullptr
        // when the tree is empty or nothing matches.
        QTreeWidgetItem* root = Tree->topLevelItem(0);
        for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
            QTreeWidgetItem* f = root->child(i);
            if (f->text(0) != folder) continue;
            if (name.isEmpty()) return f;
            for (int j = 0; j < f->childCount(); ++j)
                if (f->child(j)->text(0) == name) return f->child(j);
        }
        return nullptr;
    }
    std::vector<std::string> Tables() const {
        std::vector<std::string> names;
        QTreeWidgetItem* tables = Node(QStringLiteral("Tables"));
        // The names are upper-cased and sorted so the comparisons depend on neither the case of
        // the file names nor the tree's order.
        for (int i = 0; tables != nullptr && i < tables->childCount(); ++i) names.push_back(UpperCase(tables->child(i)->text(0).toStdString()));
        std::sort(names.begin(), names.end());
        return names;
    }

    TScopedConfigHome Home;
    TScopedTestDialogs Dialogs;
    TDBFTestFolder Folder;
    // Holder owns the label, combo and tree as Qt children. View is declared last, so it is built
    // after those widgets and destroyed before Holder deletes them.
    QWidget Holder;
    QLabel* Label = new QLabel(QStringLiteral("Schema"), &Holder);
    QComboBox* Schema = new QComboBox(&Holder);
    QTreeWidget* Tree = new QTreeWidget(&Holder);
    TDBObjectView View{Label, Schema, Tree};
};

// A catalogue with schemas, each with its own tables and views.
class TSchemaDictionary : public TDBDictionary {
public:
    std::string ClassName() const override { return "TSchemaDictionary"; }
    std::vector<std::string> GetSchemaNames() override { return {"dbo", "sales"}; }
    std::string GetDefaultSchema() override { return "sales"; }
    std::vector<std::string> GetTableNames(const std::string& schema) override {
        // Any schema other than "sales" gets the single table USERS.
        return schema == "sales" ? std::vector<std::string>{"ORDERS", "ITEMS"} : std::vector<std::string>{"USERS"};
    }
    std::vector<std::string> GetViewNames(const std::string& schema) override {
        return schema == "sales" ? std::vector<std::string>{"OPEN_ORDERS"} : std::vector<std::string>{};
    }
    TNameValueList GetDBFieldTypes(const std::string&, const std::string&) override { return {}; }
    std::vector<std::pair<std::string, TFieldType>> FetchFieldNamesAndTypes(const std::string&) override { return {}; }
    std::vector<std::string> GetKeyColumnCandidates(const std::string&, const std::string&) override { return {}; }
    // The view builds its data statement from this, as "select * from sales.OPEN_ORDERS" below
    // shows.
    std::string QualifiedName(const std::string& schema, const std::string& table) const override {
        return schema + "." + table;
    }
};

// A null folder gives an empty list, so a missing node yields an empty list instead of a crash.
std::vector<std::string> Children(QTreeWidgetItem* folder) {
    std::vector<std::string> names;
    for (int i = 0; folder != nullptr && i < folder->childCount(); ++i) names.push_back(folder->child(i)->text(0).toStdString());
    return names;
}

// Separators are skipped so the menu can be compared by its item texts alone.
std::vector<std::string> Texts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts.push_back(action->text().toStdString());
    return texts;
}

}  // namespace

TEST(DBObjectView, ListsTheTablesOfTheFolder) {
    TTreeFixture f;
    f.Fill();
    ASSERT_EQ(f.Tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = f.Tree->topLevelItem(0);
    EXPECT_EQ(root->text(0).toStdString(), f.Folder.Dir.Path());
    // The root is expanded after Fill, so its folders are visible without a click.
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Tables"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Views"));
    EXPECT_EQ(f.Tables(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
    // A DBF folder has no views, so the Views folder is empty.
    EXPECT_EQ(root->child(1)->childCount(), 0);
    EXPECT_TRUE(f.Label->isHidden());  // DBF has no schemas
    EXPECT_TRUE(f.Schema->isHidden());

    // "Refresh" sees a table made since.
    f.Folder.Executor.Execute("create table DELTA (X char(1))");
    f.View.RefreshAction()->trigger();
    EXPECT_EQ(f.Tables(), (std::vector<std::string>{"ALPHA", "BETA", "DELTA", "GAMMA"}));

    // Clear empties the tree and disables every menu item, Refresh included.
    f.View.Clear();
    EXPECT_EQ(f.Tree->topLevelItemCount(), 0);
    for (QAction* action : f.View.Menu()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
}

TEST(DBObjectView, MenuItemsFollowTheSelection) {
    TTreeFixture f;
    QMenu* menu = f.View.Menu();
    // The menu and its items exist before Fill; only their enabled states depend on the selection.
    EXPECT_EQ(menu->objectName(), QStringLiteral("pmTree"));
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Refresh", "Create Table", "Drop Table", "View Table Struct",
                                                     "View Table Data", "Import From File", "Import From Folder"}));
    EXPECT_EQ(f.View.RefreshAction()->statusTip(), QStringLiteral("Refresh Object Tree"));
    EXPECT_EQ(f.View.CreateTableAction()->statusTip(), QStringLiteral("Create New Table"));
    f.Fill();

    struct TCase {
        const char* what;
        QTreeWidgetItem* node;
        bool table;
    };
    // Table and non-table nodes alternate, so each case checks a change of state and not merely a
    // state left over from the case before.
    const TCase cases[] = {
        {"root", f.Tree->topLevelItem(0), false},
        {"Tables", f.Node(QStringLiteral("Tables")), false},
        {"a table", f.Node(QStringLiteral("Tables"), QStringLiteral("BETA")), true},
        {"Views", f.Node(QStringLiteral("Views")), false},
        {"another table", f.Node(QStringLiteral("Tables"), QStringLiteral("ALPHA")), true},
    };
    for (const TCase& c : cases) {
        ASSERT_NE(c.node, nullptr) << c.what;
        // Setting the current item is what drives the enabling: only a table node enables Drop and
        // View Table Struct.
        f.Tree->setCurrentItem(c.node);
        EXPECT_EQ(f.View.DropTableAction()->isEnabled(), c.table) << c.what;
        EXPECT_EQ(f.View.ViewTableStructAction()->isEnabled(), c.table) << c.what;
        EXPECT_TRUE(f.View.RefreshAction()->isEnabled()) << c.what;
        EXPECT_TRUE(f.View.ViewTableDataAction()->isEnabled()) << c.what;
        EXPECT_TRUE(f.View.CreateTableAction()->isEnabled()) << c.what;
        EXPECT_TRUE(f.View.ImportFromFileAction()->isEnabled()) << c.what;
        EXPECT_TRUE(f.View.ImportFromFolderAction()->isEnabled()) << c.what;
    }
}

TEST(DBObjectView, DropsOnlyAConfirmedTableThatIsNotBusy) {
    TTreeFixture f;
    f.Fill();
    const std::string betaFile = f.Folder.Dir.File("BETA.DBF");
    // Guards the later non-existence check, which would otherwise pass trivially.
    ASSERT_TRUE(std::filesystem::exists(betaFile));

    // No table node selected: nothing is asked.
    for (QTreeWidgetItem* node : {static_cast<QTreeWidgetItem*>(nullptr), f.Tree->topLevelItem(0), f.Node(QStringLiteral("Tables"))}) {
        f.Tree->setCurrentItem(node);
        f.Dialogs->Shown.clear();
        f.View.DropTable();
        EXPECT_EQ(f.Dialogs->Shown, std::vector<std::string>{"message: Please select a table."});
    }

    // A busy table is refused before the question.
    std::string asked;
    // The check receives the table's name; answering true for BETA makes the view refuse the drop
    // with a message before any confirmation is asked.
    f.View.SetTableBusyCheck([&](const std::string& table) {
        asked = table;
        return table == "BETA";
    });
    ASSERT_TRUE(f.View.SelectName("BETA"));
    f.Dialogs->Shown.clear();
    f.View.DropTableAction()->trigger();
    EXPECT_EQ(asked, "BETA");
    ASSERT_EQ(f.Dialogs->Shown.size(), 1u);
    // Only the message kind is pinned here, which shows that no confirm question was put.
    EXPECT_EQ(f.Dialogs->Shown[0].rfind("message: ", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(betaFile));
    // Reset so the drops that follow are not refused.
    f.View.SetTableBusyCheck(nullptr);

    // Cancel leaves it.
    f.Dialogs->Shown.clear();
    // The scripted confirm answers No.
    f.Dialogs->Confirms = {false};
    f.View.DropTable();
    // After a No nothing was started, so the view is not busy.
    EXPECT_FALSE(f.View.Busy());
    EXPECT_EQ(f.Dialogs->Shown, std::vector<std::string>{"confirm: Drop table BETA?"});
    EXPECT_TRUE(std::filesystem::exists(betaFile));
    EXPECT_EQ(f.Tables(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));

    // OK drops the table file and reloads the tree.
    std::vector<std::pair<QString, bool>> finished;
    // dropFinished carries the table name and whether the drop failed.
    QObject::connect(&f.View, &TDBObjectView::dropFinished, [&](const QString& table, bool failed) { finished.emplace_back(table, failed); });
    f.Dialogs->Confirms = {true};
    f.View.DropTable();
    // WaitIdle is called before the checks, so they observe the finished drop and the reloaded
    // tree.
    f.View.WaitIdle();
    EXPECT_FALSE(f.View.Busy());
    EXPECT_EQ(finished, (std::vector<std::pair<QString, bool>>{{QStringLiteral("BETA"), false}}));
    EXPECT_FALSE(std::filesystem::exists(betaFile));
    EXPECT_EQ(f.Tables(), (std::vector<std::string>{"ALPHA", "GAMMA"}));
    // After the drop the tree and Refresh are usable again.
    EXPECT_TRUE(f.Tree->isEnabled());
    EXPECT_TRUE(f.View.RefreshAction()->isEnabled());
}

TEST(DBObjectView, ViewDataEmitsAStatementThatReadsTheTable) {
    TTreeFixture f;
    f.Fill();
    std::vector<std::string> emitted;
    QObject::connect(&f.View, &TDBObjectView::viewTableData, [&](const QString& sql) { emitted.push_back(sql.toStdString()); });

    // Both no selection and the Views folder are refused, so the signal must not fire.
    for (QTreeWidgetItem* node : {static_cast<QTreeWidgetItem*>(nullptr), f.Node(QStringLiteral("Views"))}) {
        f.Tree->setCurrentItem(node);
        f.Dialogs->Shown.clear();
        f.View.ViewTableDataAction()->trigger();
        EXPECT_EQ(f.Dialogs->Shown, std::vector<std::string>{"message: Please select a table or view."});
    }
    EXPECT_TRUE(emitted.empty());

    ASSERT_TRUE(f.View.SelectName("ALPHA"));
    f.View.ViewTableDataAction()->trigger();
    // A double-click emits the same statement as the menu item.
    emit f.Tree->itemDoubleClicked(f.Tree->currentItem(), 0);
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[0], emitted[1]);
    // Runs the emitted statement on the folder's own connection: ALPHA has two fields, the second
    // is NAME, and its one row means the result is not at end.
    TUniQuery query(f.Folder.Logon.Connection());
    query.SetSQL(emitted[0]);
    query.Open();
    ASSERT_EQ(query.FieldCount(), 2);
    EXPECT_EQ(UpperCase(query.FieldName(1)), "NAME");
    EXPECT_FALSE(query.Eof());
    query.Close();
}

TEST(DBObjectView, ShowsTheStructureOfTheSelectedTable) {
    TTreeFixture f;
    // The index gives IndexColumns one entry to check.
    f.Folder.Executor.Execute("create index IX_NAME on ALPHA (NAME)");
    f.Fill();
    std::vector<TTableInfo> shown;
    // A capture replaces the structure window, so the test can inspect the TTableInfo the view
    // produced.
    f.View.SetStructShower([&](const TTableInfo& info) { shown.push_back(info); });

    f.Tree->setCurrentItem(f.Node(QStringLiteral("Tables")));
    f.View.ViewTableStruct();
    EXPECT_EQ(f.Dialogs->Shown, std::vector<std::string>{"message: Please select a table."});
    EXPECT_TRUE(shown.empty());

    ASSERT_TRUE(f.View.SelectName("ALPHA"));
    f.View.ViewTableStructAction()->trigger();
    ASSERT_EQ(shown.size(), 1u);
    const TTableInfo& info = shown[0];
    EXPECT_EQ(info.TableName, "ALPHA");
    ASSERT_EQ(info.Columns.Size(), 2u);
    EXPECT_EQ(UpperCase(info.Columns[0]), "ID");
    EXPECT_EQ(UpperCase(info.Columns[1]), "NAME");
    // The types as CREATE TABLE writes them, not the SQL catalogue's ("bigint", "varchar").
    EXPECT_EQ(info.ColumnTypes.Value(info.Columns[0]), "integer");
    EXPECT_EQ(info.ColumnTypes.Value(info.Columns[1]), "char(20)");
    // Each index entry is a pair whose second member is the column name.
    ASSERT_EQ(info.IndexColumns.Size(), 1u);
    EXPECT_EQ(UpperCase(info.IndexColumns[0].second), "NAME");

    TTableStructForm form;
    form.SetTableInfo(info);
    // The window keeps the caption "Create Table" even when it shows an existing table.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Create Table"));
    QTableWidget* columns = form.ColumnsGrid();
    ASSERT_EQ(columns->rowCount(), 2);
    EXPECT_EQ(columns->horizontalHeaderItem(0)->text(), QStringLiteral("Field Name"));
    EXPECT_EQ(columns->horizontalHeaderItem(2)->text(), QStringLiteral("Primary Key"));
    EXPECT_EQ(columns->item(1, 0)->text().toStdString(), info.Columns[1]);
    EXPECT_EQ(columns->item(1, 1)->text().toStdString(), info.ColumnTypes.Value(info.Columns[1]));
    QTableWidget* indexes = form.IndexesGrid();
    ASSERT_EQ(indexes->rowCount(), 1);
    // The index was made without UNIQUE, so it is shown as NON_UNIQUE.
    EXPECT_EQ(indexes->item(0, 2)->text(), QStringLiteral("NON_UNIQUE"));
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("edtTableName"))->text(), QStringLiteral("ALPHA"));
}

TEST(TableStructForm, MarksPrimaryKeyColumns) {
    TTableInfo info;
    info.TableName = "PEOPLE";
    info.Columns = TNameList{"ID", "NAME"};
    info.ColumnTypes.SetValue("ID", "integer");
    info.ColumnTypes.SetValue("NAME", "varchar(40)");
    // A flag of "-1" shows as Yes in the Primary Key column and "0" as an empty cell.
    info.PrimaryKeyFlags.SetValue("ID", "-1");
    info.PrimaryKeyFlags.SetValue("NAME", "0");
    TTableStructForm form;
    form.SetTableInfo(info);
    EXPECT_EQ(form.ColumnsGrid()->item(0, 2)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(form.ColumnsGrid()->item(1, 2)->text(), QStringLiteral(""));
    // No index columns were given, so the indexes grid has no rows.
    EXPECT_EQ(form.IndexesGrid()->rowCount(), 0);
}

TEST(DBObjectView, ShowsTheSchemaRowOnlyForKindsWithSchemas) {
    TScopedTestDialogs dialogs;
    QWidget holder;
    auto* label = new QLabel(QStringLiteral("Schema"), &holder);
    auto* schemas = new QComboBox(&holder);
    auto* tree = new QTreeWidget(&holder);
    TDBObjectView view(label, schemas, tree);
    TSchemaDictionary dictionary;
    // "shop" becomes the root's caption, and the default schema's objects are listed.
    view.Fill(dictionary, "shop");
    EXPECT_FALSE(label->isHidden());
    EXPECT_FALSE(schemas->isHidden());
    // The dictionary's default schema is preselected, not the first one in its list.
    EXPECT_EQ(schemas->currentText(), QStringLiteral("sales"));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("shop"));
    // Names keep the order the dictionary returned them in.
    EXPECT_EQ(Children(root->child(0)), (std::vector<std::string>{"ORDERS", "ITEMS"}));
    EXPECT_EQ(Children(root->child(1)), (std::vector<std::string>{"OPEN_ORDERS"}));

    // A view is no table: data yes, drop and structure no.
    std::vector<std::string> emitted;
    QObject::connect(&view, &TDBObjectView::viewTableData, [&](const QString& sql) { emitted.push_back(sql.toStdString()); });
    ASSERT_TRUE(view.SelectName("OPEN_ORDERS"));
    EXPECT_FALSE(view.DropTableAction()->isEnabled());
    EXPECT_FALSE(view.ViewTableStructAction()->isEnabled());
    view.ViewTableData();
    // The statement takes the qualified name, so a schema-qualified view reads correctly.
    EXPECT_EQ(emitted, std::vector<std::string>{"select * from sales.OPEN_ORDERS"});

    schemas->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so it is emitted by hand; index 0 is "dbo", whose
    // objects replace those of "sales".
    emit schemas->activated(0);
    EXPECT_EQ(Children(tree->topLevelItem(0)->child(0)), std::vector<std::string>{"USERS"});
    // "dbo" has no views, so the Views folder is empty.
    EXPECT_TRUE(Children(tree->topLevelItem(0)->child(1)).empty());

    view.Clear();
    // Clear hides the schema row again.
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(schemas->isHidden());
}
