/*
 * These tests cover a single conversion item: how session keys pick the source columns and the row
 * window, which checks ConfigOne, Prepare and DoAfterDataReaderOpen raise, and which writer the
 * destination chooses. TItemWorld writes a session over an in-memory table, which is registered in
 * MemTables under a temporary path. Its Rows helper keeps the call order the item needs:
 * ConfigOne, then Prepare, then Open, reading from index 1 with Next, then Close. The writers are
 * TRecordingWriter doubles, so a test can inspect what each one was given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SessionDoubles.h"
#include "session/UConvertSession.h"
#include "session/UTableDestOptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Members are built in declaration order and destroyed in reverse, so the scoped config home
// exists before the session world and the session, and outlives both.
struct TItemWorld {
    TScopedConfigHome home;
    TSessionWorld world;
    TTempDir dir;
    std::unique_ptr<TConvertSession> session;

    // A session over a memory source of `rows` rows with columns a, b, c into ORDERS.
    explicit TItemWorld(int rows, const std::string& extraKeys = "") {
        // Row r holds "ar", "br" and "cr", counting from 1; with 5 rows the last is "a5,b5,c5".
        TMemTable table{{"a", "b", "c"}, {}};
        for (int r = 1; r <= rows; ++r)
            table.rows.push_back({"a" + std::to_string(r), "b" + std::to_string(r), "c" + std::to_string(r)});
        MemTables()[dir.File("src")] = table;
        // The extra keys are appended after the [Load] keys, so they belong to the same section.
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=src\nDestTable=ORDERS\n" + extraKeys);
        session = CreateSessionFromFile(world.sessions, dir.File("s.ldr"));
    }

    // Prepares item 0 and reads every row the reader presents, as the conversion loop would.
    std::vector<std::string> Rows() {
        // ConfigOne(0) must come before Item() is used, and Prepare must come before Reader() is
        // opened.
        session->ConfigOne(0);
        TConvertItem& item = session->Item();
        item.Prepare();
        TDataReader& reader = *item.Reader();
        reader.Open();
        std::vector<std::string> rows;
        // Rows are addressed from 1. An empty source skips the positioning, and the loop below
        // then runs zero times.
        if (reader.TotalRows() > 0) reader.GotoIndex(1);
        // The loop is bounded both by TotalRows and by NotEof, so whichever ends first stops it.
        for (int n = 0; n < reader.TotalRows() && reader.NotEof(); ++n, reader.Next()) {
            std::string row;
            for (int i = 0; i < reader.FieldCount(); ++i) row += (i ? "," : "") + reader.FilteredValue(i);
            rows.push_back(row);
        }
        reader.Close();
        return rows;
    }
};

}  // namespace

// The row window is traced from these keys. "Part" with SkipRows=1 and LoadRows=2 gives rows 2 and
// 3. "part" in lower case is accepted, and SkipRows=3 with LoadRows=10 is cut at the fifth row.
// LoadRows=0 gives nothing. "All" ignores SkipRows and LoadRows. "Columns=3|1" with names "c|a"
// reorders the output, and "Columns=9" is beyond the file, so all columns load.
TEST(ConvertItem, ColumnSelectionAndRowWindow) {
    struct TCase {
        const char* keys;
        std::vector<std::string> rows;
    };
    const TCase cases[] = {
        {"", {"a1,b1,c1", "a2,b2,c2", "a3,b3,c3", "a4,b4,c4", "a5,b5,c5"}},
        {"Columns=3|1\nSelectedColumnNames=c|a\n", {"c1,a1", "c2,a2", "c3,a3", "c4,a4", "c5,a5"}},
        {"Columns=9\n", {"a1,b1,c1", "a2,b2,c2", "a3,b3,c3", "a4,b4,c4", "a5,b5,c5"}},  // beyond the file: all
        {"LoadRowsType=Part\nSkipRows=1\nLoadRows=2\n", {"a2,b2,c2", "a3,b3,c3"}},
        {"LoadRowsType=part\nSkipRows=3\nLoadRows=10\n", {"a4,b4,c4", "a5,b5,c5"}},
        {"LoadRowsType=Part\nSkipRows=0\nLoadRows=0\n", {}},
        {"LoadRowsType=All\nSkipRows=3\nLoadRows=1\n", {"a1,b1,c1", "a2,b2,c2", "a3,b3,c3", "a4,b4,c4", "a5,b5,c5"}},
    };
    for (const TCase& c : cases) {
        TItemWorld w(5, c.keys);
        EXPECT_EQ(w.Rows(), c.rows) << c.keys;
        // The writer saw the sample rows and the destination structure.
        auto* writer = dynamic_cast<TRecordingWriter*>(w.session->Item().Writer());
        ASSERT_NE(writer, nullptr);
        // The writer's sample count stays 5 in every case, including LoadRows=0, so it does not
        // follow the row window.
        EXPECT_EQ(writer->sampleRows, 5u);
        EXPECT_EQ(writer->tableStruct->TableName, "ORDERS");
    }
}

TEST(ConvertItem, ItemChecks) {
    {
        // Skipping 5 of 5 rows leaves nothing to load, and Prepare raises the skip-versus-total
        // message.
        TItemWorld w(5, "LoadRowsType=Part\nSkipRows=5\nLoadRows=1\n");
        w.session->ConfigOne(0);
        try {
            w.session->Item().Prepare();
            FAIL() << "no exception";
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(), "Error: Skip rows (5) >= Total rows (5)");
        }
    }
    {  // a selected column that the source lacks would load empty in every row
        TItemWorld w(5, "SelectedColumnNames=b|gone\n");
        w.session->ConfigOne(0);
        try {
            w.session->Item().Prepare();
            FAIL() << "no exception";
        } catch (const EDalveraError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The source has no column \"gone\": ", 0), 0u) << e.what();
        }
    }
    {  // an empty source with the same window is not an error and converts nothing
        // With 0 rows, the same window that fails above passes Prepare, and Rows returns empty.
        TItemWorld w(0, "LoadRowsType=Part\nSkipRows=5\nLoadRows=1\n");
        EXPECT_TRUE(w.Rows().empty());
    }
    {  // the log file may not be the source, however it is spelled
        // The process changes into the temporary folder so that "./sub/../data.csv" resolves to
        // the source file. The folder that spelling names is created before ConfigOne runs, and
        // the old working folder is restored afterwards.
        TItemWorld w(1);
        const std::string data = w.dir.File("data.csv");
        WriteFile(data, "a\n");
        TMemSourceOptions& source = dynamic_cast<TMemSourceOptions&>(w.session->SourceSet().SourceOptions());
        source.SetSourceFile(data);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir(w.dir.Path().c_str()), 0);
        w.session->Misc().LogFile = "./sub/../data.csv";
        ::mkdir(w.dir.File("sub").c_str(), 0700);
        try {
            w.session->ConfigOne(0);
            FAIL() << "no exception";
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(), "Log File can not set to Source Data File.");
        }
        w.session->Misc().LogFile = "data.log";
        EXPECT_NO_THROW(w.session->ConfigOne(0));
        ASSERT_EQ(::chdir(cwd), 0);
    }
    {  // more source columns than destination fields
        // Prepare succeeds here. The column-count mismatch is raised only by
        // DoAfterDataReaderOpen, after the reader is open, and the reader is closed afterwards.
        TItemWorld w(2, "DestFields=ID#n##|NAME#c##\n");
        w.session->ConfigOne(0);
        TConvertItem& item = w.session->Item();
        item.Prepare();
        item.Reader()->Open();
        try {
            item.DoAfterDataReaderOpen();
            FAIL() << "no exception";
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(),
                         "ReadColumnCount: 3 > WriteColumnCount: 2, SourceOptions.SelectedColumnCount: 3, "
                         "SourceOptions.OriginColumnCount: 3. The source gives 3 columns to load but the "
                         "destination has 2 fields: give every loaded column a field in DestFields, or choose the "
                         "columns to load with Columns (1-based column numbers joined by |).");
        }
        item.Reader()->Close();
    }
}

TEST(ConvertItem, WriterChoiceAndLoadTypes) {
    // With SaveToSql set, the writer records its output file and encoding joined by "|".
    TItemWorld w(1, "SaveToSql=1\nSaveToSqlFile=/tmp/out.sql\nSqlToSqlEncoding=UTF-8\n");
    w.session->ConfigOne(0);
    w.session->Item().Prepare();
    auto* sqlWriter = dynamic_cast<TRecordingWriter*>(w.session->Item().Writer());
    ASSERT_NE(sqlWriter, nullptr);
    EXPECT_EQ(sqlWriter->outputFile, "/tmp/out.sql|UTF-8");

    TTableDestOptions& dest = dynamic_cast<TTableDestOptions&>(w.session->DestSet().DestOptions());
    // Clearing SaveToSql and calling ConfigWriter again replaces the writer with a different one.
    dest.Table.SaveToSql = false;
    dest.ConfigWriter();
    EXPECT_NE(dest.Writer(), sqlWriter);
    EXPECT_TRUE(dest.WritesData());
    // "Struct Only" makes the session report that it writes no data; the destination text stays
    // the same.
    dest.Table.LoadType = "Struct Only";
    EXPECT_FALSE(w.session->WritesData());
    EXPECT_EQ(dest.DestText(), "DB: /data/dbf, Table: ORDERS");
    // Description joins the source text and the destination text with CRLF.
    EXPECT_EQ(w.session->Description(), "From : " + w.dir.File("src") + "\r\nTo : DB: /data/dbf, Table: ORDERS");

    // A destination table that does not exist fails the item.
    dest.Table.TableName = "MISSING";
    // The same item fails Prepare once the table name no longer matches an existing table.
    EXPECT_THROW(w.session->Item().Prepare(), EDalveraError);
}
