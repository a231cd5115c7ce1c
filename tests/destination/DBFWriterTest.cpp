#include <gtest/gtest.h>

#include "app/UApp.h"
#include "app/UExceptions.h"
#include "dataaccess/UUniQuery.h"
#include "dbf/UDBFDBase.h"
#include "dbf/UDBFFileClass.h"
#include "destination/UDBFWriter.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

// Row 7 of a batch of 10 cannot be stored: the other nine are stored once each, row 7 is
// reported with its values, and rows after the batch go on being numbered.
TEST(DBFWriter, FailedBatchStoresEveryOtherRowOnce) {
    RegisterCoreClasses();
    TTempDir dir;
    {
        auto tHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfFoxPro2); TDBFDBase& t = *tHandler;
        TDBFMembers m;
        TDBFColumnDef id, name;
        id.name = "ID";
        id.typeName = "NUMERIC";
        id.length = 8;
        name.name = "NAME";
        name.typeName = "CHAR";
        name.length = 5;
        m.columns = {id, name};
        t.CreateTable(m);
    }
    TUniConnection connection("DBF");
    connection.Database = dir.Path();
    connection.SetOption("Direct", "True");
    connection.SetOption("DBFFormat", "dfFoxPro2");
    connection.Open();

    TDBTableStruct table;
    table.SetDBType("Dbf");
    table.TableName = "T";
    table.LoadType = "APPEND";  // any letter case
    table.SetFieldNames({"ID", "NAME"});
    table.FieldTypes = {{"ID", TFieldType::ftLargeint}, {"NAME", TFieldType::ftString}};
    TDBFWriter writer;
    writer.SetConnection(&connection);
    writer.SetTableStruct(&table);
    writer.BeforeWork();
    ASSERT_TRUE(writer.IsBatch());
    for (int i = 1; i <= 10; ++i) {
        writer.NewRecord();
        writer.SetValue(0, std::to_string(i));
        writer.SetValue(1, i == 7 ? "toolong" : "n" + std::to_string(i));
        writer.Write();
    }
    try {
        writer.FlushBatch();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Write error at index:  7");
    }
    EXPECT_EQ(writer.BatchErrorCount(), 1);
    EXPECT_EQ(writer.BatchBadData(), "\r\n7,'toolong'");
    EXPECT_NE(writer.BatchErrorText().find("At: 7, "), std::string::npos);
    writer.NewRecord();
    writer.SetValue(0, "11");
    writer.SetValue(1, "n11");
    writer.Write();
    writer.FlushBatch();  // only the row handed over since the failure
    writer.AfterWork();
    EXPECT_EQ(writer.RowCount(), 11);

    TUniQuery q(connection);
    q.SetSQL("select count(*), count(distinct ID), sum(ID) from T");
    q.Open();
    EXPECT_EQ(q.AsText(0), "10");
    EXPECT_EQ(q.AsText(1), "10");
    EXPECT_EQ(q.AsText(2), std::to_string(66 - 7));
}
