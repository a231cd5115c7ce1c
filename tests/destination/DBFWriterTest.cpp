#include <gtest/gtest.h>

#include "app/UApp.h"
#include "dataaccess/UUniQuery.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/io/UDBFIndexMark.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/UDBFTestUtil.h"
#include "destination/UDBFWriter.h"
#include "platform/UExceptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// T (ID N(8), NAME C(nameLength)) in the dialect, with a tag on NAME when indexed.
void CreateIdNameTable(const std::string& folder, TDBFFormat format, std::uint32_t nameLength, bool indexed) {
    TDBFMembers m;
    TDBFColumnDef id, name;
    id.name = "ID";
    id.typeName = "NUMERIC";
    id.length = 8;
    name.name = "NAME";
    name.typeName = "CHAR";
    name.length = nameLength;
    m.columns = {id, name};
    if (indexed) {
        TDBFIndexDef tag;
        tag.name = "NAME";
        tag.fieldNos = {1};
        tag.descending = {false};
        m.indexes = {tag};
    }
    NewDBFHandler(folder, "T", format)->CreateTable(m);
}

// A DBF connection to the folder, as the program's logon makes it.
void OpenConnection(TUniConnection& connection, const std::string& folder, const char* format) {
    connection.Database = folder;
    connection.SetOption("Direct", "True");
    connection.SetOption("DBFFormat", format);
    connection.Open();
}

// The destination T (ID, NAME) for a load of the given type.
void IdNameDestination(TDBTableStruct& table, const char* loadType) {
    table.SetDBType("Dbf");
    table.TableName = "T";
    table.LoadType = loadType;
    table.SetFieldNames({"ID", "NAME"});
    table.FieldTypes = {{"ID", TFieldType::ftLargeint}, {"NAME", TFieldType::ftString}};
}

}  // namespace

// Row 7 of a batch of 10 cannot be stored: the other nine are stored once each, row 7 is
// reported with its values and its position in the batch, and rows after the batch go on being
// numbered.
TEST(DBFWriter, FailedBatchStoresEveryOtherRowOnce) {
    RegisterCoreClasses();
    TTempDir dir;
    CreateIdNameTable(dir.Path(), TDBFFormat::dfFoxPro2, 5, false);
    TUniConnection connection("DBF");
    OpenConnection(connection, dir.Path(), "dfFoxPro2");

    TDBTableStruct table;
    IdNameDestination(table, "APPEND");  // any letter case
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
    EXPECT_EQ(writer.PendingRows(), 10);
    try {
        writer.FlushBatch();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Write error at index:  7");
    }
    EXPECT_EQ(writer.BatchErrorCount(), 1);
    EXPECT_EQ(writer.BatchFailedRows(), std::vector<int>{6});  // by position in the batch
    EXPECT_EQ(writer.PendingRows(), 0);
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

// The index keys of an Append into a table with a production index may wait after each batch's
// commit, while the connection stays open; the end of the work adds them, so the index is whole
// before the load reports success, not only when the connection closes.
TEST(DBFWriter, AppendEndsWithEveryIndexKeyIn) {
    RegisterCoreClasses();
    TTempDir dir;
    CreateIdNameTable(dir.Path(), TDBFFormat::dfVisualFoxPro, 10, true);
    const std::string table = dir.File("T.DBF");
    TUniConnection connection("DBF");
    OpenConnection(connection, dir.Path(), "dfVisualFoxPro");
    TDBTableStruct destination;
    IdNameDestination(destination, "Append");
    TDBFWriter writer;
    writer.SetConnection(&connection);
    writer.SetTableStruct(&destination);
    writer.BeforeWork();
    constexpr int kRows = 2500;
    for (int i = 1; i <= kRows; ++i) {
        writer.NewRecord();
        writer.SetValue(0, std::to_string(i));
        writer.SetValue(1, "n" + std::to_string((i * 37) % kRows));
        writer.Write();
    }
    writer.FlushBatch();
    EXPECT_TRUE(TDBFIndexMark::Present(table)) << "the keys were expected to wait between batches";
    writer.AfterWork();
    EXPECT_FALSE(TDBFIndexMark::Present(table));

    auto reader = NewDBFHandler(dir.Path(), "T", TDBFFormat::dfVisualFoxPro);
    reader->Open(true, false);
    for (const int i : {1, 1234, kRows}) {
        std::vector<std::int64_t> found;
        ASSERT_TRUE(reader->IndexedSearch(1, TDBFSearchOp::soEqual, TDBFValue::Text("n" + std::to_string((i * 37) % kRows)), found));
        EXPECT_EQ(found, std::vector<std::int64_t>{i - 1});
    }
}

// An Update by key keeps the table's write lock from row to row and through the commits between
// them; the end of the work lets go of it, and so does a work that an error ended before its end.
TEST(DBFWriter, UpdateHoldsTheTableUntilItsWorkEnds) {
    RegisterCoreClasses();
    TTempDir dir;
    CreateIdNameTable(dir.Path(), TDBFFormat::dfVisualFoxPro, 10, true);
    const std::string table = dir.File("T.DBF");
    {
        auto seed = NewDBFHandler(dir.Path(), "T", TDBFFormat::dfVisualFoxPro);
        for (int i = 1; i <= 3000; ++i) seed->InsertRecord(Texts({std::to_string(i), "n" + std::to_string(i)}));
        seed->Close();
    }
    TUniConnection connection("DBF");
    OpenConnection(connection, dir.Path(), "dfVisualFoxPro");
    TDBTableStruct destination;
    IdNameDestination(destination, "Update");
    destination.UpdateKey = "NAME";
    const auto update = [&](int from, int to, bool finish) {
        TDBFWriter writer;
        writer.SetConnection(&connection);
        writer.SetTableStruct(&destination);
        writer.BeforeWork();
        for (int i = from; i <= to; ++i) {
            writer.NewRecord();
            writer.SetValue(0, std::to_string(i + 10000));
            writer.SetValue(1, "n" + std::to_string(i));
            writer.Write();
        }
        EXPECT_FALSE(WriteLockFree(table)) << "rows " << from << " to " << to;
        if (finish) writer.AfterWork();
    };
    update(1, 2500, false);  // two commits on the way, no end: the writer just goes away
    EXPECT_TRUE(WriteLockFree(table));
    ASSERT_TRUE(connection.InTransaction());  // the stopped work's last rows are still uncommitted
    connection.Commit();
    update(2501, 3000, true);
    EXPECT_TRUE(WriteLockFree(table));

    TUniQuery q(connection);
    q.SetSQL("select count(*), min(ID), max(ID) from T where ID > 10000");
    q.Open();
    EXPECT_EQ(q.AsText(0), "3000");
    EXPECT_EQ(q.AsText(1), "10001");
    EXPECT_EQ(q.AsText(2), "13000");
}
