// The table creator: name rules, the statement texts, and running them on a DBF folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/UApp.h"
#include "dataaccess/UUniQuery.h"
#include "destination/UDBLogon.h"
#include "destination/UTableCreator.h"
#include "platform/USettings.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

TTableInfo People() {
    TTableInfo info;
    info.TableName = "PEOPLE";
    info.Columns = TNameList{"ID", "NAME"};
    info.ColumnTypes.SetValue("ID", "Integer");
    info.ColumnTypes.SetValue("NAME", "Varchar(40)");
    info.PrimaryKeyFlags.SetValue("ID", "-1");
    info.IndexColumns.SetValue("IX_NAME", "NAME");
    info.IndexKinds.SetValue("IX_NAME", "NON_UNIQUE");
    return info;
}

// The kind, once the classes its logon is made of are registered.
std::string Registered(const std::string& kind) {
    RegisterCoreClasses();
    return kind;
}

// A DBF folder logged on with a dialect, with the executor the creator runs statements through.
struct TDBFFolder {
    explicit TDBFFolder(const std::string& format) : Logon(Registered("Dbf")), Executor(Logon.Connection()) {
        Logon.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return Dir.Path();
            if (name == "dbf_format") return format;
            return {};
        });
    }
    bool Exists(const std::string& file) const { return std::filesystem::exists(Dir.File(file)); }
    TTempDir Dir;
    TDBLogon Logon;
    TUniSqlExecutor Executor;
};

}  // namespace

TEST(TableCreator, NameRules) {
    TScopedConfigHome home;
    TDBFTableCreator creator;
    struct TCase {
        const char* in;
        const char* field;
    };
    const TCase cases[] = {
        {"Customer Name", "Customer_N"},
        {" [Unit Price] ", "Unit_Price"},
        {"Orders.Order", "Order"},
        {"Order-Item.Item", "Order_Item"},
        {"Unit.Price", "Unit_Price"},
        {"Name.", "Name_"},
        {"Customers.Customer", "Customer"},
        {"Total ($)", "Total_"},
        {"a<br/>b", "a_b"},
        {"Zürich", "Zurich"},
        {"Ελλάδα", "______"},
        {"x（1）", "x_1_"},
        {"naïveté_cafés", "naivete_ca"},
    };
    for (const TCase& c : cases) EXPECT_EQ(creator.NormalizeFieldName(c.in), c.field) << c.in;
    EXPECT_EQ(creator.NormalizeTableName("my-orders.2020 (v2)"), "my_orders_2020_v2");
    EXPECT_EQ(creator.NormalizeTableName("Orders.Order"), "Orders_Order");  // no dotted rule for tables

    EXPECT_EQ(creator.TableNameError("ORDERS"), "");
    EXPECT_EQ(creator.TableNameError("my-orders"), "Table Name can not contain char \" - \".");
    EXPECT_EQ(creator.TableNameError(std::string(256, 'a')), "Table Name length can not > 255.");
    EXPECT_EQ(creator.FieldNameError("ABCDEFGHIJK"), "Field Name length can not > 10.");
    EXPECT_EQ(creator.IndexNameError("a(b c"), "Index Name can not contain char \" (   \".");

    std::vector<std::string> used = {"CUSTOMER_N", "customer_2"};
    EXPECT_EQ(TTableCreator::NextFreeName("Customer_N", used, 10), "Customer_3");
    EXPECT_EQ(TTableCreator::NextFreeName("NEW", used, 10), "NEW");
    used = {"ABCDEFGHIJ"};
    for (int i = 2; i <= 10; ++i) used.push_back(TTableCreator::NextFreeName("ABCDEFGHIJ", used, 10));
    EXPECT_EQ(used.back(), "ABCDEFG_10");  // cut to fit, never longer than 10
}

TEST(TableCreator, StatementTexts) {
    TScopedConfigHome home;
    TDBFTableCreator creator;
    const TTableInfo people = People();
    creator.SetTableInfo(&people);
    creator.BuildStatements();
    EXPECT_EQ(creator.CreateStatement,
              "create table PEOPLE (\r\n[ID] Integer not null ,\r\n[NAME] Varchar(40),\r\nCONSTRAINT pk_PEOPLE "
              "PRIMARY KEY([ID])\r\n)");
    EXPECT_EQ(creator.IndexStatements, (std::vector<std::string>{"create index IX_NAME on PEOPLE ([NAME])"}));
    EXPECT_EQ(creator.StatementsText(), creator.CreateStatement + "\r\n" + creator.IndexStatements[0] + "\r\n");

    // Duplicated names, a default type, varchar(255), an index on the key, a unique index, a
    // reserved word as a table and index name, colliding index names.
    TTableInfo info;
    info.TableName = "check";
    info.Columns = TNameList{"LONGNAME_A", "longname_a", "N", "V"};
    info.ColumnTypes.SetValue("N", "");
    info.ColumnTypes.SetValue("V", "varchar(255)");
    info.PrimaryKeyFlags.SetValue("V", "-1");
    info.IndexColumns.SetValue("ON V", "V");
    info.IndexColumns.SetValue("memo", "N");
    info.IndexKinds.SetValue("memo", "UNIQUE");
    info.IndexColumns.SetValue("me mo", "LONGNAME_A");
    creator.SetDBFFormat("dfdBaseIV");
    creator.SetTableInfo(&info);
    creator.BuildStatements();
    EXPECT_EQ(creator.ColumnNames, (std::vector<std::string>{"LONGNAME_A", "longname_2", "N", "V"}));
    EXPECT_EQ(creator.CreateStatement,
              "create table [check] (\r\n[LONGNAME_A] char(254),\r\n[longname_2] char(254),\r\n[N] char(254) not null "
              ",\r\n[V] varchar(254) not null ,\r\nCONSTRAINT pk_check PRIMARY KEY([V])\r\n)");
    EXPECT_EQ(creator.IndexStatements, (std::vector<std::string>{"create unique index [memo] on [check] ([N])",
                                                                 "create index memo_2 on [check] ([LONGNAME_A])"}));
}

TEST(TableCreator, CreatesOnAFolderAndRestoresTheDialect) {
    TScopedConfigHome home;
    {
        TDBFFolder folder("dfAuto");
        TDBFTableCreator creator;
        creator.SetExecutor(&folder.Executor, &folder.Logon.Connection());
        EXPECT_EQ(creator.DBFFormat(), "dfVisualFoxPro");
        const TTableInfo people = People();
        creator.SetTableInfo(&people);
        EXPECT_TRUE(creator.CreateTable());
        EXPECT_EQ(folder.Logon.Connection().Option("DBFFormat"), "dfAuto");
        EXPECT_TRUE(folder.Exists("PEOPLE.DBF"));
        EXPECT_TRUE(folder.Exists("PEOPLE.CDX"));  // Visual FoxPro: the key and the index are tags
        if (HavePython("dbfread")) {
            const std::string out = RunCommand("/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" +
                                               folder.Dir.File("PEOPLE.DBF") +
                                               "'); print(t.dbversion, [(f.name, f.type) for f in t.fields])\"");
            EXPECT_NE(out.find("Visual FoxPro"), std::string::npos) << out;
            EXPECT_NE(out.find("('ID', 'I'), ('NAME', 'V')"), std::string::npos) << out;
        }
    }
    {
        // An index statement that fails: the table made before it is dropped, the dialect restored.
        TDBFFolder folder("dfAuto");
        TDBFTableCreator creator;
        creator.SetExecutor(&folder.Executor, &folder.Logon.Connection());
        TTableInfo info = People();
        info.IndexColumns.SetValue("IX_BOTH", "NAME,ID2");
        creator.SetTableInfo(&info);
        try {
            creator.CreateTable();
            FAIL() << "no exception";
        } catch (const ETableCreateError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("create index IX_BOTH on PEOPLE ([NAME],[ID2])"), std::string::npos) << message;
            EXPECT_NE(message.find("dropped"), std::string::npos) << message;
        }
        EXPECT_FALSE(folder.Exists("PEOPLE.DBF"));
        EXPECT_FALSE(folder.Exists("PEOPLE.CDX"));
        EXPECT_EQ(folder.Logon.Connection().Option("DBFFormat"), "dfAuto");
        // A failing create statement restores the dialect too.
        TTableInfo bad;
        bad.TableName = "BAD";
        bad.Columns = TNameList{"X"};
        bad.ColumnTypes.SetValue("X", "nosuchtype");
        creator.SetTableInfo(&bad);
        EXPECT_THROW(creator.CreateTable(), std::exception);
        EXPECT_EQ(folder.Logon.Connection().Option("DBFFormat"), "dfAuto");
        EXPECT_FALSE(folder.Exists("BAD.DBF"));
    }
    {
        TDBFFolder folder("dfdBaseIII");
        TDBFTableCreator creator;
        creator.SetExecutor(&folder.Executor, &folder.Logon.Connection());
        EXPECT_EQ(creator.DefaultType, "char(254)");
        TTableInfo info;
        info.TableName = "T3";
        info.Columns = TNameList{"A"};
        creator.SetTableInfo(&info);
        EXPECT_TRUE(creator.CreateTable());
        EXPECT_TRUE(folder.Exists("T3.DBF"));
    }
}
