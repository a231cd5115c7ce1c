// The window from the first click to the rows of a table: Logon through the real logon window,
// the table in the tree, "View Table Data", and its rows in the query tab's grid.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "support/UTestSupport.h"
#include "ui/UDBConvertFormManager.h"
#include "ui/UDBObjectView.h"
#include "ui/UMainForm.h"
#include "ui/USqlForm.h"
#include "UTestDialogs.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Fills the modal logon window as a user would, once it is up.
void AnswerLogonWindow(const std::string& folder, bool& answered) {
    QTimer::singleShot(50, [folder, &answered] {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr) {
            AnswerLogonWindow(folder, answered);  // not up yet
            return;
        }
        window->findChild<QLineEdit*>(QStringLiteral("edtPath"))->setText(QString::fromStdString(folder));
        auto* format = window->findChild<QComboBox*>(QStringLiteral("cbbFormat"));
        format->setCurrentIndex(format->findText(QStringLiteral("FoxPro2")));
        window->findChild<QPushButton*>(QStringLiteral("btnConnect"))->click();
        answered = true;
    });
}

}  // namespace

TEST(WindowEndToEnd, LogonTreeAndTableData) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    TScopedTestDialogs dialogs;
    TTempDir folder;
    {
        TDBObjectFactory maker("Dbf");
        maker.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return folder.Path();
            if (name == "dbf_format") return "dfFoxPro2";
            return {};
        });
        maker.ExecuteSqlScript(
            "CREATE TABLE ORDERS (ORDER_NO NUMERIC(8,0), CUSTOMER CHAR(20));\n"
            "INSERT INTO ORDERS VALUES (1001, 'Ann'), (1002, 'Bob');\n"
            "CREATE TABLE NOTES (TEXT CHAR(10));\n");
    }

    TDBObjectFactory dest("Dbf");
    TMainForm form(&dest);
    form.SetStartActions(false);
    form.show();
    bool answered = false;
    AnswerLogonWindow(folder.Path(), answered);
    form.Action(TMainCommand::Logon)->trigger();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(form.State().LoggedOn()) << (dialogs->Shown.empty() ? "" : dialogs->Shown.back());
    EXPECT_TRUE(form.Action(TMainCommand::SqlQuery)->isEnabled());

    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("tvDB"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(form.ObjectView()->SelectName("ORDERS"));
    form.ObjectView()->ViewTableDataAction()->trigger();

    ASSERT_EQ(form.Queries()->PageCount(), 1);
    TSqlForm* query = form.Queries()->ActiveForm();
    ASSERT_TRUE(query->WaitForRun());
    QApplication::processEvents();
    auto* grid = query->findChild<QTableView*>(QStringLiteral("SqlGrid"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel* model = grid->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(1, 1)).toString().trimmed(), QStringLiteral("Bob"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));  // record numbers

    // Logoff closes the tab and empties the tree.
    form.Action(TMainCommand::Logoff)->trigger();
    EXPECT_EQ(form.Queries()->PageCount(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dalvera -- Not Logged On"));
}
