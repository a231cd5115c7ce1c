// Tables that live for years: no table, memo or index file reaches the size limit (lowered here
// through the session's FileSizeLimit so that a few kilobytes stand for 2 GiB), the rows that do
// not fit go to the bad file, and "Replace" gives the room of the old records back when asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/UDataAccessTestUtil.h"
#include "dataaccess/USQLiteProvider.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Rows id,"name id",note for ids 1..count; the note of every row is noteLength characters.
TSource Rows(int count, std::size_t noteLength) {
    TSource s;
    s.csv = "id,name,note\n";
    for (int id = 1; id <= count; ++id) {
        std::string note(noteLength, static_cast<char>('a' + id % 26));
        s.csv += std::to_string(id) + ",name " + std::to_string(id) + "," + note + "\n";
        s.records.push_back(std::to_string(id) + "|name " + std::to_string(id) + "|" + note);
    }
    return s;
}

}  // namespace

// The row whose record, memo or index keys would make a file reach the limit is not stored; it and
// every row after it are in the bad file as the source has them (the error budget of 50 does not
// stop the item before), one message names the file, the limit and that row, and the table is
// whole: dbfread reads the rows before, the index holds exactly their keys.
TEST(SizeLimit, RowsPastTheLimitGoToTheBadFileAndTheTableStaysWhole) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    struct TCase {
        const char* what;
        const char* format;
        bool indexed;
        int rows;
        std::size_t noteLength;
        std::uint64_t limit;
        const char* file;    // the file that meets the limit
        std::uint64_t unit;  // what one more row adds to it at least (0: not known beforehand)
    };
    const TCase cases[] = {
        // 129-byte header, 49-byte records: 40 records fit below 2100 bytes.
        {"table file", "dfdBaseIII", false, 60, 0, 2100, "T.DBF", 49},
        // Every note takes two 512-byte blocks: 20 notes fit below 21092 bytes.
        {"memo file", "dfdBaseIII", false, 60, 700, 512 + 20 * 1024 + 100, "T.DBT", 1024},
        // The index refuses rows while the keys of the rows not yet in it could outgrow it.
        {"index file", "dfVisualFoxPro", true, 400, 0, 12000, "T.CDX", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TScopedConfigHome home;
        TTempDir dir;
        const std::string db = dir.File("db");
        std::filesystem::create_directories(db);
        CreateNotesTable(db, c.format, "XDG_CONFIG_HOME=" + home.Path(), c.indexed);
        const TSource source = Rows(c.rows, c.noteLength);
        WriteFile(dir.File("in.csv"), source.csv);
        WriteFile(dir.File("load.ldr"),
                  LoadSession(dir.File("in.csv"), db, c.format) + "FileSizeLimit=" + std::to_string(c.limit) + "\n");
        const TRunResult r = RunDalvera({"session=" + dir.File("load.ldr"), "logfile=" + dir.File("run.log")},
                                        {"XDG_CONFIG_HOME=" + home.Path()});
        const std::string log = ReadFile(dir.File("run.log"));
        EXPECT_EQ(r.exitCode, 1) << log;

        const TTableSnapshot after = CheckTableConsistent(db + "/T.DBF", true);
        ASSERT_TRUE(after.opened) << after.error;
        const std::size_t stored = after.Live().size();
        ASSERT_GT(stored, 0u) << log;
        ASSERT_LT(stored, source.records.size()) << log;
        for (std::size_t i = 0; i < stored; ++i) ASSERT_EQ(after.Live()[i], source.records[i]) << "record " << i + 1;
        EXPECT_EQ(after.records.size(), stored) << "a record was taken back but left in the file";
        if (c.indexed) {
            EXPECT_EQ(after.indexTags, 1);
        }

        for (const auto& entry : std::filesystem::directory_iterator(db))
            EXPECT_LT(entry.file_size(), c.limit) << entry.path();
        // Not stopped early: one more row would have met the limit.
        if (c.unit > 0) {
            EXPECT_GE(std::filesystem::file_size(db + "/" + c.file) + c.unit, c.limit);
        }

        // Row stored + 1 is on line stored + 2 (line 1 is the header).
        const std::string message = "At line " + std::to_string(stored + 2) + ", File \"" + db + "/" + c.file +
                                    "\" would reach the size limit of " + std::to_string(c.limit) +
                                    " bytes: that row and every row after it are not stored; they are in the bad file.";
        EXPECT_EQ(Count(log, message), 1u) << log;
        EXPECT_EQ(Count(log, "would reach the size limit"), 1u) << log;
        const std::size_t rejected = source.records.size() - stored;
        EXPECT_EQ(Count(log, "] " + std::to_string(stored) + " records    Elapsed: "), 1u) << log;
        EXPECT_EQ(Count(log, "  " + std::to_string(rejected) + " rows can not convert."), 1u) << log;
        EXPECT_EQ(Count(log, "Maxinum error count"), 0u) << log;

        std::string bad = "id,name,note\r\n";
        const std::size_t from = source.csv.find("\n" + std::to_string(stored + 1) + ",name ");
        for (std::size_t at = from + 1, end; at < source.csv.size(); at = end + 1) {
            end = source.csv.find('\n', at);
            bad += source.csv.substr(at, end - at) + "\r\n";
        }
        EXPECT_EQ(ReadFile(dir.File("in_bad.txt")), bad);
    }
}

// A run whose table ends above three quarters of the limit warns with the size and the limit; a
// run that ends below it does not.
TEST(SizeLimit, WarnsWhenAFileIsPastThreeQuartersOfTheLimit) {
    // 30 rows: 129 + 30 * 49 + 1 = 1600 bytes, above 3/4 of 2100 (1575), below 3/4 of 2200 (1650).
    for (const std::uint64_t limit : {2100u, 2200u}) {
        SCOPED_TRACE(limit);
        TScopedConfigHome home;
        TTempDir dir;
        const std::string db = dir.File("db");
        std::filesystem::create_directories(db);
        CreateNotesTable(db, "dfdBaseIII", "XDG_CONFIG_HOME=" + home.Path());
        WriteFile(dir.File("in.csv"), Rows(30, 0).csv);
        WriteFile(dir.File("load.ldr"),
                  LoadSession(dir.File("in.csv"), db, "dfdBaseIII") + "FileSizeLimit=" + std::to_string(limit) + "\n");
        const TRunResult r = RunDalvera({"session=" + dir.File("load.ldr"), "logfile=" + dir.File("run.log")},
                                        {"XDG_CONFIG_HOME=" + home.Path()});
        const std::string log = ReadFile(dir.File("run.log"));
        EXPECT_EQ(r.exitCode, 0) << log;
        ASSERT_EQ(std::filesystem::file_size(db + "/T.DBF"), 1600u);
        const std::string warning = "Warning: file " + db + "/T.DBF is 1600 bytes (";
        const std::string limitText = "above three quarters of the size limit of " + std::to_string(limit) + " bytes;";
        EXPECT_EQ(Count(log, warning), limit == 2100 ? 1u : 0u) << log;
        EXPECT_EQ(Count(log, limitText), limit == 2100 ? 1u : 0u) << log;
    }
}

// An SQL statement that would make a file reach the limit (a record, a memo, a wider structure)
// fails with the limit's message and leaves every file of the table as it was; the statements
// before it stay.
TEST(SizeLimit, SqlStatementPastTheLimitFailsAndChangesNothing) {
    RegisterBuiltInProviders();
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    const std::string note(700, 'n'), other(700, 'o');  // two 512-byte memo blocks each
    struct TCase {
        const char* what;
        std::uint64_t limit;
        std::vector<std::string> before;  // statements that fit
        std::string statement;            // the one that would cross
        const char* file;
    };
    const TCase cases[] = {
        // 129-byte header, 49-byte records: the fourth record would end at 326 bytes.
        {"insert, table file", 300,
         {"insert into T values (1, 'a', null)", "insert into T values (2, 'b', null)", "insert into T values (3, 'c', null)"},
         "insert into T values (4, 'd', null)", "T.DBF"},
        // A 512-byte header block, then two blocks per memo: the third memo would end at 3584 bytes.
        {"insert, memo file", 3000,
         {"insert into T values (1, 'a', '" + note + "')", "insert into T values (2, 'b', '" + note + "')"},
         "insert into T values (3, 'c', '" + note + "')", "T.DBT"},
        // A new 50-byte field: 161-byte header, 99-byte records, 459 bytes.
        {"a field added", 300,
         {"insert into T values (1, 'a', null)", "insert into T values (2, 'b', null)", "insert into T values (3, 'c', null)"},
         "ALTER TABLE T ADD X CHAR(50)", "T.DBF"},
        {"update of a memo", 3000,
         {"insert into T values (1, 'a', '" + note + "')", "insert into T values (2, 'b', '" + note + "')"},
         "update T set NAME = 'z', NOTE = '" + other + "' where ID = 1", "T.DBT"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        TUniConnection dbf("DBF");
        dbf.Database = dir.Path();
        dbf.SetOption("Direct", "True");
        dbf.SetOption("DBFFormat", "dfdBaseIII");
        dbf.SetOption("FileSizeLimit", std::to_string(c.limit));
        dbf.Open();
        RunScript(dbf, "CREATE TABLE T (ID NUMERIC(8,0), NAME CHAR(30), NOTE MEMO)");
        for (const std::string& sql : c.before) RunScript(dbf, sql);
        const std::vector<std::string> rows = QueryRows(dbf, "select ID, NAME, length(NOTE) from T order by ID");
        ASSERT_EQ(rows.size(), c.before.size());
        dbf.Close();
        const std::string table = ReadFile(dir.File("T.DBF")), memo = ReadFile(dir.File("T.DBT"));

        dbf.Open();
        try {
            RunScript(dbf, c.statement);
            ADD_FAILURE() << "the statement did not fail";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("File \"" + dir.File(c.file) + "\" would reach the size limit of " +
                                                 std::to_string(c.limit) + " bytes"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(QueryRows(dbf, "select ID, NAME, length(NOTE) from T order by ID"), rows);
        dbf.Close();
        EXPECT_TRUE(ReadFile(dir.File("T.DBF")) == table) << "the table file changed";
        EXPECT_TRUE(ReadFile(dir.File("T.DBT")) == memo) << "the memo file changed";
    }
}

// Nightly "Replace" runs: with PackAfterReplace the table holds only the last run's records after
// each run, memo and index included, and a run that rejected rows is not packed; without it the
// old records stay, and the log says so once the deleted records outnumber the live ones.
TEST(PackAfterReplace, PacksSucceededReplacesAndOtherwiseTellsHowToGetTheRoomBack) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    const TSource source = MakeSource(1, 50);
    for (const bool pack : {false, true}) {
        SCOPED_TRACE(pack ? "PackAfterReplace=1" : "without PackAfterReplace");
        TScopedConfigHome home;
        TTempDir dir;
        const std::string db = dir.File("db");
        std::filesystem::create_directories(db);
        CreateNotesTable(db, "dfVisualFoxPro", "XDG_CONFIG_HOME=" + home.Path(), true);
        WriteFile(dir.File("in.csv"), source.csv);
        std::string session = LoadSession(dir.File("in.csv"), db, "dfVisualFoxPro", 1);
        if (pack) session.replace(session.find("LoadType=1\n"), 11, "LoadType=1\nPackAfterReplace=1\n");
        WriteFile(dir.File("load.ldr"), session);
        std::uintmax_t firstSize = 0;
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            std::filesystem::remove(dir.File("run.log"));
            const TRunResult r = RunDalvera({"session=" + dir.File("load.ldr"), "logfile=" + dir.File("run.log")},
                                            {"XDG_CONFIG_HOME=" + home.Path()});
            const std::string log = ReadFile(dir.File("run.log"));
            ASSERT_EQ(r.exitCode, 0) << log;
            const TTableSnapshot after = CheckTableConsistent(db + "/T.DBF", true);
            EXPECT_EQ(after.Live(), source.records);
            EXPECT_EQ(after.records.size(), pack ? 50u : 50u * run);
            const std::uintmax_t size = std::filesystem::file_size(db + "/T.DBF");
            if (run == 1) firstSize = size;
            if (pack) {
                EXPECT_EQ(size, firstSize);
                EXPECT_EQ(Count(log, "PackAfterReplace: table T packed, " + db + "/T.DBF "), 1u) << log;
            } else {
                EXPECT_EQ(size, firstSize + (run - 1) * 50u * 44u);
                EXPECT_EQ(Count(log, "PackAfterReplace: table"), 0u) << log;
            }
            // Run 3 without packing leaves 100 deleted records beside 50 live ones (44 bytes each).
            const std::string note = "Table T holds 100 deleted records and 50 live ones after \"Replace\": " + db +
                                     "/T.DBF is " + std::to_string(size) +
                                     " bytes, of which 4400 bytes are deleted records. Give the room back with the "
                                     "statement PACK T, or with PackAfterReplace=1 in the session.";
            EXPECT_EQ(Count(log, note), !pack && run == 3 ? 1u : 0u) << log;
            EXPECT_EQ(Count(log, "deleted records and"), !pack && run == 3 ? 1u : 0u) << log;
        }
        if (!pack) continue;
        // A Replace that rejected a row ends "Partly": the table is not packed.
        WriteFile(dir.File("in.csv"), source.csv + "x,name x,bad\n");
        const TRunResult r = RunDalvera({"session=" + dir.File("load.ldr"), "logfile=" + dir.File("run.log")},
                                        {"XDG_CONFIG_HOME=" + home.Path()});
        EXPECT_EQ(r.exitCode, 1);
        const TTableSnapshot after = CheckTableConsistent(db + "/T.DBF", true);
        EXPECT_EQ(after.Live(), source.records);
        EXPECT_EQ(after.records.size(), 100u);
    }
}

// A folder of files loaded into one table packs once, after the last file: every run leaves the
// records of all the files, and none deleted.
TEST(PackAfterReplace, AFolderRunPacksOnceAfterItsLastFile) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db"), in = dir.File("in");
    std::filesystem::create_directories(db);
    std::filesystem::create_directories(in);
    CreateNotesTable(db, "dfVisualFoxPro", "XDG_CONFIG_HOME=" + home.Path(), true);
    const TSource a = MakeSource(1, 20), b = MakeSource(21, 30);
    WriteFile(in + "/a.csv", a.csv);
    WriteFile(in + "/b.csv", b.csv);
    WriteFile(dir.File("load.ldm"),
              "[Load]\nConvertType=TxtSetToTable\nSourceType=TxtSet\nDestType=Table\nDataFolder=" + in +
                  "\nFilter=*.csv\nSourceEncodingName=UTF-8\nSourceDelimiter=,\nSourceQuotedBy=\"\nSourceHeader=-1\n"
                  "DestTable=T\nLoadType=1\nPackAfterReplace=1\nDestFields=ID#n##|NAME#c##|NOTE#m##\n"
                  "[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfVisualFoxPro\n");
    std::vector<std::string> all = a.records;
    all.insert(all.end(), b.records.begin(), b.records.end());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::filesystem::remove(dir.File("run.log"));
        const TRunResult r = RunDalvera({"session=" + dir.File("load.ldm"), "logfile=" + dir.File("run.log")},
                                        {"XDG_CONFIG_HOME=" + home.Path()});
        const std::string log = ReadFile(dir.File("run.log"));
        ASSERT_EQ(r.exitCode, 0) << log;
        const TTableSnapshot after = CheckTableConsistent(db + "/T.DBF", true);
        EXPECT_EQ(after.records, all);
        EXPECT_EQ(Count(log, "PackAfterReplace: table T packed"), 1u) << log;
    }
}
