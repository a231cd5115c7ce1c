// Text files into DBF tables through the built program, checked with an independent reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The rows of a table as python3-dbfread reads them, one line per record: "ID|NAME|PRICE|PAID".
std::string ReadWithDbfread(const std::string& file) {
    const std::string script =
        "import dbfread, sys\n"
        "for r in dbfread.DBF(sys.argv[1]):\n"
        "    print('|'.join('' if v is None else str(v) for v in r.values()))\n";
    TTempDir dir;
    WriteFile(dir.File("read.py"), script);
    return RunCommand("/usr/bin/python3 " + dir.File("read.py") + " " + file + " 2>&1");
}

void CreateTable(const std::string& folder) {
    auto tHandler = NewDBFHandler(folder, "orders", TDBFFormat::dfFoxPro2); TDBFDBase& t = *tHandler;
    TDBFMembers m;
    auto col = [](const char* name, const char* type, int length, int scale = 0) {
        TDBFColumnDef c;
        c.name = name;
        c.typeName = type;
        c.length = length;
        c.scale = scale;
        return c;
    };
    m.columns = {col("ID", "NUMERIC", 8), col("NAME", "CHAR", 20), col("PRICE", "NUMERIC", 10, 2), col("PAID", "LOGICAL", 1)};
    t.CreateTable(m);
    t.Close();
}

}  // namespace

TEST(EndToEnd, LoadTypesIntoATable) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    const std::string table = db + "/orders.DBF";

    struct TStep {
        const char* loadType;  // stored number
        std::string csv;
        int exitCode;
        std::string rows;  // after the step, in record order (live records only)
    };
    const TStep steps[] = {
        // Append: row 3 cannot be stored (too long a name) and goes to the bad file.
        {"0", "id;name;price;paid\n1;Ann;10.50;yes\n2;\"Bob; Jr.\";(3);no\n3;" + std::string(25, 'x') + ";1;T\n", 1,
         "1|Ann|10.5|True\n2|Bob; Jr.|-3.0|False\n"},
        // Update by ID: only existing keys change.
        {"2", "id;name;price;paid\n2;Bobby;4;F\n9;Nobody;1;T\n", 0, "1|Ann|10.5|True\n2|Bobby|4.0|False\n"},
        // Upsert: 1 changes, 5 is new.
        {"3", "id;name;price;paid\n1;Anne;11;T\n5;Eve;;\n", 0, "1|Anne|11.0|True\n2|Bobby|4.0|False\n5|Eve||\n"},
        // Replace: only the new rows stay.
        {"1", "id;name;price;paid\n7;Zed;1.25;y\n", 0, "7|Zed|1.25|True\n"},
    };
    for (const TStep& s : steps) {
        WriteFile(dir.File("orders.txt"), s.csv);
        WriteFile(dir.File("orders.ldr"), "[Load]\nSourceFile=" + dir.File("orders.txt") +
                                               "\nSourceDelimiter=;\nSourceQuotedBy=\"\nSourceHeader=-1\nDestTable=orders\n"
                                               "LoadType=" + s.loadType + "\nUpdateKey=ID\n"
                                               "DestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                               "[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfFoxPro2\n");
        const auto r = RunDalvera({"session=" + dir.File("orders.ldr"), "logfile=" + dir.File("run.log")}, {env});
        EXPECT_EQ(r.exitCode, s.exitCode) << s.loadType << "\n" << ReadFile(dir.File("run.log"));
        EXPECT_EQ(ReadWithDbfread(table), s.rows) << s.loadType << "\n" << ReadFile(dir.File("run.log"));
    }
    // The first step's bad row, raw, in the bad file beside the source.
    EXPECT_FALSE(std::filesystem::exists(dir.File("orders_bad.csv")));  // removed by the clean runs after it
    const std::string log = ReadFile(dir.File("run.log"));
    EXPECT_NE(log.find("Please see the Bad File: " + dir.File("orders_bad.csv") + "."), std::string::npos);
    EXPECT_NE(log.find("] Total Convert Records: 1\r\n"), std::string::npos);
}

// The example the README shows, run as the README says, on a copy of the examples folder whose
// database starts as the shipped empty table.
TEST(EndToEnd, ShippedExample) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    const std::string source = std::string(DALVERA_SOURCE_DIR) + "/examples";
    std::filesystem::create_directories(dir.File("examples/db"));
    for (const char* file : {"orders.csv", "orders.ldr", "create_orders.sql"})
        std::filesystem::copy(source + "/" + file, dir.File(std::string("examples/") + file));
    std::filesystem::copy(source + "/template/orders.dbf", dir.File("examples/db/orders.dbf"));
    const std::string script =
        "import dbfread, sys\n"
        "rows = list(dbfread.DBF(sys.argv[1]))\n"
        "print(len(rows))\n"
        "for i in (0, 11, 40, 50, 52): print('|'.join('' if v is None else str(v) for v in rows[i].values()))\n";
    WriteFile(dir.File("check.py"), script);
    for (int run = 0; run < 2; ++run) {  // "Replace": running it again gives the same rows
        const auto r = RunDalvera({"session=examples/orders.ldr", "logfile=orders.log"}, {"XDG_CONFIG_HOME=" + home.Path()},
                                  dir.Path());
        EXPECT_EQ(r.exitCode, 1) << ReadFile(dir.File("orders.log"));  // one bad row: "Partly"
        const std::string out = RunCommand("/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("examples/db/orders.dbf"));
        EXPECT_EQ(out,
                  "299\n"
                  "1001|Kemal Stone|Brno|517.51|2024-01-02|True|\n"
                  "1012|Nora Yilmaz|Graz|610.28|2024-01-06|False|Leave at the back door.\r\nRing twice.\n"
                  "1041|Xia Yilmaz|Ghent|-21.69|2024-01-15|False|\n"
                  "1051|Yilmaz, Greta|Cork|632.63|2024-01-19|True|\n"
                  "1053|Mateo Berg|Malmo||2024-01-19|True|\n");
        // The header and the bad row as the source has them.
        EXPECT_EQ(ReadFile(dir.File("examples/orders_bad.txt")),
                  "order_no,customer,city,amount,ordered,paid,note\r\n"
                  "1200,Jonas Baker,Lisbon,945.78,2024-02-30,yes,\r\n");
    }
    EXPECT_NE(ReadFile(dir.File("orders.log")).find("] Total Convert Records: 299\r\n"), std::string::npos);
}

// "Save To SQL File": the statements go to a script, the table stays as it was.
TEST(EndToEnd, SqlFileInsteadOfTheTable) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    WriteFile(dir.File("in.csv"), "id,name,price,paid\n1,O'Brien,(2.50),yes\n2,null,,\n");
    for (const char* loadType : {"1", "3"}) {
        const std::string encoding = std::string(loadType) == "1" ? "UTF-8 + BOM" : "UTF-8";
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=" + dir.File("in.csv") +
                                         "\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\nLoadType=" + loadType +
                                         "\nUpdateKey=ID\nSaveToSql=1\nSaveToSqlFile=" + dir.File("out_#yyyy#.sql") +
                                         "\nSqlToSqlEncoding=" + encoding + "\nDestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                         "[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfFoxPro2\n");
        const auto r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")},
                                  {"XDG_CONFIG_HOME=" + home.Path()});
        const std::time_t t = std::time(nullptr);
        std::tm now;
        localtime_r(&t, &now);
        const std::string sql = dir.File("out_" + std::to_string(now.tm_year + 1900) + ".sql");
        if (std::string(loadType) == "1") {
            EXPECT_EQ(r.exitCode, 0) << ReadFile(dir.File("run.log"));
            EXPECT_EQ(ReadFile(sql),
                      "\xEF\xBB\xBF"
                      "delete from [orders];\r\n"
                      "insert into [orders] ([ID],[NAME],[PRICE],[PAID]) \r\n  values (1,'O''Brien',-2.50,1) ;\r\n"
                      "insert into [orders] ([ID],[NAME],[PRICE],[PAID]) \r\n  values (2,null,null,null) ;\r\n");
        } else {
            // No upsert statement exists for DBF: the work fails and the earlier script stays.
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(std::filesystem::exists(sql));
        }
    }
    TDBFDBase table(db, "orders");
    table.Open(true, false);
    EXPECT_EQ(table.GetRecordCount(), 0);
}

// What "Save To SQL File" writes, "dest_sql" runs: in every encoding the writer offers, named in
// any letter case, and by default.
TEST(EndToEnd, SqlFileRunsAsTheDestinationScriptInEveryEncoding) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    WriteFile(dir.File("in.csv"), "id,name\n1,Zo\xC3\xAB\n2,\xE2\x82\xACuro O'Brien\n");
    auto writeSession = [&](const std::string& encoding) {
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=" + dir.File("in.csv") +
                                         "\nSourceEncodingName=UTF-8\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                         "LoadType=0\nSaveToSql=1\nSaveToSqlFile=" + dir.File("out.sql") + "\nSqlToSqlEncoding=" +
                                         encoding + "\nDestFields=ID#n##|NAME#c##\n"
                                         "[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfFoxPro2\n");
    };
    struct TCase {
        const char* encoding;
        std::string start;  // the first bytes of the script: the mark, then "i" of "insert"
    };
    const TCase cases[] = {
        {"ANSI", "i"},
        {"ansi", "i"},
        {"UTF-8", "i"},
        {"utf-8", "i"},
        {"UTF-8 + BOM", "\xEF\xBB\xBFi"},
        {"Unicode", std::string("\xFF\xFEi\0", 4)},
        {"", std::string("\xFF\xFEi\0", 4)},
        {"UNICODE BIG ENDIAN", std::string("\xFE\xFF\0i", 4)},
    };
    for (const TCase& c : cases) {
        writeSession(c.encoding);
        std::filesystem::remove(dir.File("out.sql"));
        auto r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")}, {env});
        ASSERT_EQ(r.exitCode, 0) << c.encoding << "\n" << ReadFile(dir.File("run.log"));
        EXPECT_EQ(ReadFile(dir.File("out.sql")).substr(0, c.start.size()), c.start) << c.encoding;

        TTempDir target;  // an empty table for the script
        CreateTable(target.Path());
        r = RunDalvera({"dest_sql=" + dir.File("out.sql"), "dbf_database=" + target.Path(), "dbf_format=dfFoxPro2",
                        "logfile=" + dir.File("sql.log")},
                       {env});
        EXPECT_EQ(r.exitCode, 0) << c.encoding << "\n" << ReadFile(dir.File("sql.log"));
        TDBFDBase table(target.Path(), "orders");
        table.Open(true, false);
        std::vector<std::string> names;
        for (table.First(); !table.Eof() && table.ReadRecord(); table.Next()) names.push_back(table.GetFieldAsString(1));
        EXPECT_EQ(names, (std::vector<std::string>{"Zo\xC3\xAB", "\xE2\x82\xACuro O'Brien"})) << c.encoding;
    }
}

// Session values that cannot be run as written stop the run before the table, a bad file or an
// SQL file is touched.
TEST(EndToEnd, SessionErrorsStopTheRunBeforeAnyWrite) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    WriteFile(dir.File("in.csv"), "id,name\n1,Ann\n2,Bob\n");
    auto run = [&](const std::string& keys) {
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=" + dir.File("in.csv") +
                                         "\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n" + keys +
                                         "\n[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfFoxPro2\n");
        std::filesystem::remove(dir.File("run.log"));
        return RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")}, {env});
    };
    auto records = [&] {
        TDBFDBase table(db, "orders");
        table.Open(true, false);
        return table.GetRecordCount();
    };
    ASSERT_EQ(run("LoadType=0\nDestFields=ID#n##|NAME#c##").exitCode, 0) << ReadFile(dir.File("run.log"));
    ASSERT_EQ(records(), 2);

    const std::pair<std::string, std::string> cases[] = {
        {"LoadType=9\nDestFields=ID#n##|NAME#c##", "[Load] LoadType: 9 is none of"},
        {"LoadType=-1\nDestFields=ID#n##|NAME#c##", "[Load] LoadType: -1 is none of"},
        {"LoadType=abc\nDestFields=ID#n##|NAME#c##", "[Load] LoadType: \"abc\" is not a whole number"},
        {"LoadType=0\nErrorsToAllow=many\nDestFields=ID#n##|NAME#c##", "[Load] ErrorsToAllow: \"many\" is not"},
        {"LoadType=0\nSourceMultiLine=yes\nDestFields=ID#n##|NAME#c##", "[Load] SourceMultiLine: \"yes\" is not a flag"},
        {"LoadType=0", "[Load] DestFields: missing or empty"},
        {"LoadType=0\nDestFields=ID#n##|NAME#c##|id#n##", "the field id is named twice in DestFields."},
        {"LoadType=0\nSaveToSql=1\nSaveToSqlFile=" + dir.File("out.sql") + "\nSqlToSqlEncoding=latin1\n"
         "DestFields=ID#n##|NAME#c##",
         "unknown SqlToSqlEncoding \"latin1\""},
    };
    for (const auto& [keys, message] : cases) {
        const auto r = run(keys);
        const std::string log = ReadFile(dir.File("run.log"));
        EXPECT_EQ(r.exitCode, 2) << keys << "\n" << log;
        EXPECT_NE(log.find(message), std::string::npos) << keys << "\n" << log;
        EXPECT_EQ(log.find("Start Convert"), std::string::npos) << keys << "\n" << log;
        EXPECT_EQ(records(), 2) << keys;
        EXPECT_FALSE(std::filesystem::exists(dir.File("in_bad.txt"))) << keys;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.sql"))) << keys;
    }
}

// Mistakes a newcomer makes, run as cron would run them (no log file, so standard error is the
// whole report): each stops before anything is written, or warns and goes on, and says what to
// change.
TEST(EndToEnd, MistakesOnTheCommandLineSayWhatToChange) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    WriteFile(dir.File("in.csv"), "id,name\n1,Ann\n2,Bob\n");
    WriteFile(dir.File("in.tsv"), "id\tname\n3\tTina\n4\tTom\n");
    const std::string session = "[Load]\nSourceFile=in.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                "LoadType=0\nDestFields=ID#n##|NAME#c##\n[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n";
    auto records = [&] {
        TDBFDBase table(db, "orders");
        table.Open(true, false);
        return table.GetRecordCount();
    };
    struct TCase {
        std::vector<std::string> args;  // "S" stands for the session file below
        std::string sessionText;        // written to s.ldr (or S.LDR for the extension case)
        int exitCode;
        int rowsAdded;
        std::vector<std::string> err;  // texts standard error holds, in order
    };
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = session;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const TCase cases[] = {
        {{"sesion=S"}, session, 2, 0,
         {"dalvera: warning: unknown parameter sesion (did you mean session?)\n", "Can not logon Target DB"}},
        {{"session=S", "logfle=run.log"}, session, 0, 2,
         {"dalvera: warning: unknown parameter logfle (did you mean logfile?)\n"}},
        {{"session=S", "database=db"}, session, 2, 0,
         {"unknown parameter database (did you mean dbf_database?)", "dbf_format is missing"}},
        {{"session=S", "foo"}, session, 0, 2, {"dalvera: warning: argument foo is not name=value, ignored\n"}},
        {{"session=S", "session=other.ldr"}, session, 0, 2,
         {"dalvera: warning: parameter session is given more than once; the first one counts\n"}},
        {{"session=S"}, with("LoadType=0", "LoadTyp=0"), 0, 2,
         {"dalvera: warning: session file S, [Load] LoadTyp: unknown key, ignored (did you mean LoadType?)\n"}},
        {{"session=S"}, with("LoadType=0", "LoadType=abc"), 2, 0,
         {"dalvera: session file S, [Load] LoadType: \"abc\" is not a whole number\n"}},
        {{"session=S"}, with("DestFields=ID#n##|NAME#c##\n", ""), 2, 0,
         {"dalvera: session file S, [Load] DestFields: missing or empty;"}},
        {{"session=S"}, with("SourceFile=in.csv\n", ""), 2, 0,
         {"dalvera: session file S, [Load] SourceFile: missing or empty;"}},
        {{"session=S"}, with("Database=db\n", ""), 2, 0,
         {"dalvera: session file S, [TargetDB] Database: missing or empty;"}},
        {{"session=S"}, with("SourceDelimiter=,", "SourceDelimiter=Comma"), 2, 0,
         {"dalvera: session file S, [Load] SourceDelimiter: \"Comma\" is not one character;"}},
        {{"session=S.LDR"}, session, 2, 0, {"dalvera: invalid session file: ", "S.LDR (the extension must be .ldr in lower case)\n"}},
        {{"workspace=list.txt"}, session, 2, 0, {"a workspace run needs dbf_database=FOLDER and dbf_format=NAME"}},
        // The forms of the tab a session may name.
        {{"session=S"}, with("in.csv\nSourceDelimiter=,", "in.tsv\nSourceDelimiter=Tab"), 0, 2, {}},
        {{"session=S"}, with("in.csv\nSourceDelimiter=,", "in.tsv\nSourceDelimiter=\\t"), 0, 2, {}},
        {{"session=S"}, with("in.csv\nSourceDelimiter=,", "in.tsv\nSourceDelimiter=#9"), 0, 2, {}},
    };
    WriteFile(dir.File("list.txt"), "s.ldr\n");
    for (const TCase& c : cases) {
        const bool upper = c.args[0] == "session=S.LDR";
        const std::string file = dir.File(upper ? "S.LDR" : "s.ldr");
        WriteFile(file, c.sessionText);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "session=S" || a == "session=S.LDR" ? "session=" + file : a);
        const long long before = records();
        const auto r = RunDalvera(args, {env}, dir.Path());
        std::filesystem::remove(file);
        const std::string what = JoinText(c.args, " ") + "\n" + c.sessionText + "\n" + r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_EQ(records() - before, c.rowsAdded) << what;
        size_t at = 0;
        for (std::string text : c.err) {
            for (size_t p; (p = text.find("session file S")) != std::string::npos;) text.replace(p + 13, 1, file);
            at = r.err.find(text, at);
            ASSERT_NE(at, std::string::npos) << "missing: " << text << "\n" << what;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << what;
        }
    }
}

// A run that partly fails and has no log file says on standard error how each item ended.
TEST(EndToEnd, WithoutALogFileEachItemIsSummarised) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    WriteFile(dir.File("in.csv"), "id,name\n1,Ann\nx,Bob\n3,Cy\n");
    WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=in.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                 "LoadType=0\nDestFields=ID#n##|NAME#c##\n[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
    const auto r = RunDalvera({"session=" + dir.File("s.ldr")}, {"XDG_CONFIG_HOME=" + home.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dalvera: " + dir.File("in.csv") + ": Partly, 2 rows stored, 1 rows rejected, bad file " +
                         dir.File("in_bad.txt") + "\n");
    EXPECT_EQ(ReadFile(dir.File("in_bad.txt")), "id,name\r\nx,Bob\r\n");
}

// A log, bad or SQL file that is the source, the table or one of the table's files is refused
// before anything is written: the table keeps its bytes, the source too, and a refused log file
// gets no line (the refusal goes to standard error).
TEST(EndToEnd, OutputsThatAreDataFilesAreRefused) {
    TScopedConfigHome home;
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    CreateTable(db);
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    const std::string table = db + "/orders.DBF", source = dir.File("in.csv");
    WriteFile(source, "id,name\n1,Ann\n2,Bob\n");
    std::filesystem::create_symlink(table, dir.File("link.log"));
    WriteFile(dir.File("s.sql"), "insert into orders (ID, NAME) values (7, 'Script');\n");
    int sessions = 0;
    auto session = [&](const std::string& keys) {  // a session file of its own for each case
        const std::string file = dir.File("s" + std::to_string(++sessions) + ".ldr");
        WriteFile(file, "[Load]\nSourceFile=" + source + "\nSourceDelimiter=,\nSourceHeader=-1\n"
                        "DestTable=orders\nLoadType=0\nDestFields=ID#n##|NAME#c##\n" + keys +
                        "\n[TargetDB]\nDatabase=" + db + "\nDBFFormat=dfFoxPro2\n");
        return "session=" + file;
    };
    struct TCase {
        const char* name;
        std::vector<std::string> args;
        std::string refusal;  // the start of the message
        bool logRefused;
    };
    const TCase cases[] = {
        {"log file is the table", {session(""), "logfile=" + table}, "The log file " + table + " is a file of the table orders", true},
        {"in another letter case", {session(""), "logfile=" + db + "/ORDERS.dbf"}, "The log file " + db + "/ORDERS.dbf is a file", true},
        {"a link to the table", {session(""), "logfile=" + dir.File("link.log")}, "The log file " + dir.File("link.log"), true},
        {"the name of its memo file", {session(""), "logfile=" + db + "/orders.fpt"}, "The log file " + db + "/orders.fpt", true},
        // Warnings about names it does not read wait until the log is known to be no data file.
        {"the source", {session("Colour=red"), "logfile=" + source, "colour=red"}, "The log file " + source + " is the source file", true},
        {"the session's own log file", {session("LogFile=" + table)}, "The log file " + table, true},
        {"the SQL file is the table",
         {session("SaveToSql=1\nSaveToSqlFile=" + table), "logfile=" + dir.File("run.log")},
         "The SQL file " + table + " is a file of the table orders", false},
        {"a script's log is a table", {"dest_sql=" + dir.File("s.sql"), "dbf_database=" + db, "dbf_format=dfFoxPro2",
                                       "logfile=" + db + "/Orders.Dbf"},
         "The log file " + db + "/Orders.Dbf is a file of the table ORDERS", true},
    };
    const std::string tableBytes = ReadFile(table), sourceBytes = ReadFile(source);
    for (const TCase& c : cases) {
        std::filesystem::remove(dir.File("run.log"));
        std::filesystem::remove(db + "/orders.fpt");
        TDalveraProcess run(c.args, {env});
        const TRunResult r = run.Wait(30);
        if (r.timedOut) {  // the program waited for its own lock
            ADD_FAILURE() << c.name << ": still running after 30 seconds";
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
        EXPECT_EQ(ReadFile(table), tableBytes) << c.name;
        EXPECT_EQ(ReadFile(source), sourceBytes) << c.name;
        EXPECT_FALSE(std::filesystem::exists(db + "/orders.fpt")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(table + ".bak")) << c.name;
        const std::string report = c.logRefused ? r.err : ReadFile(dir.File("run.log"));
        EXPECT_NE(report.find(c.refusal), std::string::npos) << c.name << "\n" << report;
    }

    // A bad file that is the table (here through a link) is refused as well.
    std::filesystem::create_symlink(table, dir.File("in_bad.txt"));
    const TRunResult r = RunDalvera({session(""), "logfile=" + dir.File("run.log")}, {env});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(ReadFile(dir.File("run.log")).find("The bad file " + dir.File("in_bad.txt") + " is a file of the table"),
              std::string::npos)
        << ReadFile(dir.File("run.log"));
    EXPECT_EQ(ReadFile(table), tableBytes);
}

// A folder of text files into one table through the command line.
TEST(EndToEnd, FolderOfFilesIntoOneTable) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    std::filesystem::create_directories(dir.File("db"));
    std::filesystem::create_directories(dir.File("in"));
    std::filesystem::create_directories(dir.File("done"));
    CreateTable(dir.File("db"));
    const std::string session =
        "[Load]\nConvertType=TxtSetToTable\nSourceType=TxtSet\nDestType=Table\nDataFolder=in\nFilter=*.csv\n"
        "MoveFiles=1\nMoveToFolder=done\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\nLoadType=1\n"
        "DestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n";
    WriteFile(dir.File("run.ldm"), session);
    WriteFile(dir.File("in/1.csv"), "id,name,price,paid\n1,Ann,1,y\n2,Bob,2,n\n");
    WriteFile(dir.File("in/2.csv"), "id,name,price,paid,extra\n3,Cid,3,y,x\n");
    WriteFile(dir.File("in/3.csv"), "id,name,price,paid\n4,Dan,4,n\n");
    auto r = RunDalvera({"session=" + dir.File("run.ldm"), "logfile=" + dir.File("run.log")}, {"XDG_CONFIG_HOME=" + home.Path()});
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = ReadFile(dir.File("run.log"));
    EXPECT_NE(log.find("ReadColumnCount: 5 > WriteColumnCount: 4"), std::string::npos) << log;
    std::vector<std::string> tail;
    for (const std::string& line : SplitLines(log)) tail.push_back(line.size() > 26 && line[0] == '[' ? line.substr(26) : line);
    tail.erase(tail.begin(), tail.end() - 8);
    EXPECT_EQ(tail, (std::vector<std::string>{"Total Convert Records: 3", "End Convert", "Total 3 files", "Converted 3 files",
                                              "Succeeded 2 files", "Failed (partly) 1 files", "Failed (partly) files:",
                                              dir.File("in/2.csv")}));
    EXPECT_EQ(ReadWithDbfread(dir.File("db/orders.DBF")), "1|Ann|1.0|True\n2|Bob|2.0|False\n4|Dan|4.0|False\n");
    // Only the files that loaded were moved.
    EXPECT_TRUE(std::filesystem::exists(dir.File("done/1.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("done/3.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("in/2.csv")));

    // An empty first file fails on its own; the others load and "Replace" empties the table once.
    WriteFile(dir.File("in/0.csv"), "");
    WriteFile(dir.File("in/2.csv"), "id,name,price,paid\n5,Eve,5,y\n");
    WriteFile(dir.File("in/9.csv"), "id,name,price,paid\n6,Fay,6,n\n");
    r = RunDalvera({"session=" + dir.File("run.ldm"), "logfile=" + dir.File("run2.log")}, {"XDG_CONFIG_HOME=" + home.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(ReadFile(dir.File("run2.log")).find("The file is empty: " + dir.File("in/0.csv")), std::string::npos);
    EXPECT_EQ(ReadWithDbfread(dir.File("db/orders.DBF")), "5|Eve|5.0|True\n6|Fay|6.0|False\n");
}

// "Update" over a folder whose last file fails before it starts: the updates of the earlier files
// are committed all the same.
TEST(EndToEnd, FolderUpdateFinishesAfterAFailedLastFile) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    std::filesystem::create_directories(dir.File("db"));
    std::filesystem::create_directories(dir.File("in"));
    CreateTable(dir.File("db"));
    WriteFile(dir.File("seed.csv"), "id,name,price,paid\n1,Ann,1,y\n2,Bob,2,n\n");
    WriteFile(dir.File("seed.ldr"), "[Load]\nSourceFile=seed.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                    "LoadType=0\nDestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                    "[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {env}).exitCode, 0);

    WriteFile(dir.File("in/a.csv"), "id,name,price,paid\n2,Bobby,20,y\n");
    WriteFile(dir.File("in/b.csv"), "");  // the last file: empty
    WriteFile(dir.File("up.ldm"), "[Load]\nConvertType=TxtSetToTable\nSourceType=TxtSet\nDestType=Table\nDataFolder=in\n"
                                  "Filter=*.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\nLoadType=2\n"
                                  "UpdateKey=ID\nDestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                  "[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
    const auto r = RunDalvera({"session=" + dir.File("up.ldm"), "logfile=" + dir.File("up.log")}, {env});
    EXPECT_EQ(r.exitCode, 1) << ReadFile(dir.File("up.log"));
    EXPECT_EQ(ReadWithDbfread(dir.File("db/orders.DBF")), "1|Ann|1.0|True\n2|Bobby|20.0|True\n");
}

// The error budget stops an item: the rows after the stop are not read, the log says why.
TEST(EndToEnd, ErrorBudgetStopsTheItem) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    TTempDir dir;
    std::filesystem::create_directories(dir.File("db"));
    CreateTable(dir.File("db"));
    std::string csv = "id,name,price,paid\n1,Ann,1,y\n";
    for (int i = 0; i < 5; ++i) csv += "x,bad,1,y\n";
    csv += "9,Zed,9,n\n";
    WriteFile(dir.File("in.csv"), csv);
    WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=in.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                 "LoadType=0\nErrorsToAllow=2\nDestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                 "[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
    const auto r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")},
                              {"XDG_CONFIG_HOME=" + home.Path()});
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = ReadFile(dir.File("run.log"));
    EXPECT_NE(log.find("] Maxinum error count (2) exceeded. \r\n"), std::string::npos) << log;
    EXPECT_EQ(ReadWithDbfread(dir.File("db/orders.DBF")), "1|Ann|1.0|True\n");  // Zed was never read
    EXPECT_EQ(SplitLines(ReadFile(dir.File("in_bad.txt"))).size(), 4u);     // header and the three errors counted
}

#include "dataaccess/UDAProvider.h"
#include "dataaccess/UUniQuery.h"
#include "dbf/sql/UDBFUniProvider.h"

namespace {

// Opens the connection on a folder of DBF tables the way a new program would, detecting each
// table's dialect, with the engine reading the files directly.
void OpenDirect(TUniConnection& connection, const std::string& folder) {
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    connection.Database = folder;
    connection.SetOption("Direct", "True");
    connection.Open();
}

}  // namespace

// Every dialect as destination, with a memo field receiving long and multi-line values.
TEST(EndToEnd, MemoFieldsInEveryDialect) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    std::string longText;
    for (int i = 0; i < 2500; ++i) longText += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9, \"quoted\"\n";  // ~70 KB
    const std::string csvLong = "\"" + [&] {
        std::string q;
        for (char c : longText) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q;
    }() + "\"";
    for (const char* format : {"dfdBaseIII", "dfdBaseIV", "dfdBaseV", "dfdBaseVII", "dfFoxPro2", "dfVisualFoxPro",
                               "dfHiPerSix", "dfCodebase", "dfClipper"}) {
        TTempDir dir;
        std::filesystem::create_directories(dir.File("db"));
        WriteFile(dir.File("create.sql"), "CREATE TABLE NOTES (ID NUMERIC(5,0), NOTE MEMO);");
        auto r = RunDalvera({"dest_sql=" + dir.File("create.sql"), "dbf_database=" + dir.File("db"),
                             std::string("dbf_format=") + format, "logfile=" + dir.File("create.log")}, {env});
        ASSERT_EQ(r.exitCode, 0) << format << "\n" << ReadFile(dir.File("create.log"));
        WriteFile(dir.File("in.csv"), "id,note\n1," + csvLong + "\n2,\"two\nlines\"\n3,\n");
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=in.csv\nSourceEncodingName=UTF-8\nSourceDelimiter=,\n"
                                     "SourceQuotedBy=\"\nSourceHeader=-1\nSourceMultiLine=-1\nDestTable=NOTES\nLoadType=0\n"
                                     "DestFields=ID#n##|NOTE#m##\n[TargetDB]\nDatabase=db\nDBFFormat=" + std::string(format) + "\n");
        r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")}, {env});
        ASSERT_EQ(r.exitCode, 0) << format << "\n" << ReadFile(dir.File("run.log"));

        // Read back through the engine, as a new connection that detects the dialect.
        TUniConnection c("DBF");
        OpenDirect(c, dir.File("db"));
        TUniQuery q(c);
        q.SetSQL("select ID, NOTE from NOTES order by ID");
        std::vector<std::string> notes;
        for (q.Open(); !q.Eof(); q.Next()) notes.push_back(q.IsNull(1) ? "<null>" : q.AsText(1));
        q.Close();
        ASSERT_EQ(notes.size(), 3u) << format;
        // Line breaks inside a quoted value arrive as CR LF.
        std::string expected;
        for (char ch : longText) {
            if (ch == '\n') expected += '\r';
            expected += ch;
        }
        EXPECT_EQ(notes[0], expected) << format;
        EXPECT_EQ(notes[1], "two\r\nlines") << format;
        EXPECT_TRUE(notes[2] == "" || notes[2] == "<null>") << format << ": " << notes[2];
    }
}

// A script that fails names the failing statement by its line in the file and stops there; the
// statements before it stay done, and a script that drops its tables first runs again once mended.
TEST(EndToEnd, ScriptErrorNamesItsLineAndTheMendedScriptRunsAgain) {
    TScopedConfigHome home;
    TTempDir dir;
    std::filesystem::create_directory(dir.File("db"));
    const std::string script =
        "-- T and U are made again on every run\r\n"
        "DROP TABLE IF EXISTS T; DROP TABLE IF EXISTS U;\r\n"
        "\r\n"
        "CREATE TABLE T (NAME CHAR(12),\r\n"
        "                N NUMERIC(6,2));\r\n"
        "INSERT INTO T VALUES ('a;b', 1);\r\n"
        "INSERT INTO T VALUES ('two\r\nlines', 2);\r\n"
        "/* the next statement; mended below */ CREAT TABLE U (A CHAR(10));\r\n"
        "INSERT INTO T VALUES ('last', 3);\r\n";
    auto run = [&](const std::string& text, const std::string& log) {
        WriteFile(dir.File("s.sql"), text);
        return RunDalvera({"dest_sql=" + dir.File("s.sql"), "dbf_database=" + dir.File("db"), "dbf_format=dfFoxPro2",
                           "logfile=" + dir.File(log)},
                          {"XDG_CONFIG_HOME=" + home.Path()});
    };
    auto names = [&] {
        TUniConnection c("DBF");
        OpenDirect(c, dir.File("db"));
        TUniQuery q(c);
        q.SetSQL("select NAME from T");
        std::vector<std::string> rows;
        for (q.Open(); !q.Eof(); q.Next()) rows.push_back(Trim(q.AsText(0)));
        return rows;
    };

    auto r = run(script, "failed.log");
    EXPECT_EQ(r.exitCode, 2);
    std::string log = ReadFile(dir.File("failed.log"));
    EXPECT_NE(log.find("[error]\texception: statement at line 9 (CREAT TABLE U (A CHAR(10))): "), std::string::npos) << log;
    EXPECT_NE(log.find("[error]\tThe script stopped at that statement; the 5 statements before it stay done.\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("end execute sql."), std::string::npos) << log;
    EXPECT_EQ(names(), (std::vector<std::string>{"a;b", "two\r\nlines"}));

    std::string mended = script;
    mended.replace(mended.find("CREAT "), 6, "CREATE ");
    for (const char* logName : {"mended.log", "again.log"}) {
        r = run(mended, logName);
        log = ReadFile(dir.File(logName));
        EXPECT_EQ(r.exitCode, 0) << log;
        EXPECT_NE(log.find("[info]\tend execute sql.\r\n"), std::string::npos) << log;
        EXPECT_EQ(names(), (std::vector<std::string>{"a;b", "two\r\nlines", "last"}));
    }
}

// Every message that names a place in the source names the file line where the record starts
// (from 1: the header, blank lines and the lines of multi-line values before it counted) and the
// column from 1. Each fault below sits on a line found in the file by its text, and the log must
// name that line, whatever way the row fails (value, column count, storing, open quote), in a
// batch load (Append) and a row-by-row one (Upsert).
TEST(EndToEnd, MessagesNameTheFileLineAndColumnOfAFault) {
    TScopedConfigHome home;
    const std::string csv =
        "id,name,price,paid\n"
        "1,\"Ann\n"
        "Smith\",10,y\n"
        "\n"
        "2,Bob,abc,y\n"
        "3,\"Carl\n"
        "Jr\",1,maybe\n"
        "4,Dan,1,y,EXTRA\n"
        "5," + std::string(25, 'x') + ",1,y\n"
        "6,\"open,1,y\n"
        "7,Eve,1,y\n";
    // The line (from 1) of the first line of the file that starts with prefix.
    auto lineOf = [&](const std::string& prefix) {
        int line = 1;
        for (size_t at = 0; at < csv.size(); at = csv.find('\n', at) + 1, ++line)
            if (csv.compare(at, prefix.size(), prefix) == 0) return std::to_string(line);
        ADD_FAILURE() << "no line starts with " << prefix;
        return std::string("?");
    };
    struct TFault {
        const char* loadTypes;  // the load types whose log names it
        std::string text;       // "@" stands for the line of the record
        const char* record;     // how the record's first line starts
    };
    const TFault faults[] = {
        {"03", "Set Value Error, at line @, column 3 [price], Value: abc", "2,Bob"},
        {"03", "Set Value Error, at line @, column 4 [paid], Value: maybe", "3,\"Carl"},
        {"03", "Read Data Error, at: line @\r\nThe record on line @ has 5 values, more than its 4 columns", "4,Dan"},
        {"03", "Read Data Error, at: line @\r\nThe quoted value that opens on line @ is not closed at the end of the file",
         "6,\"open"},
        {"0", "At line @, ", "5,xxx"},
        {"0", "Write error at line: @", "5,xxx"},
        {"3", "Write Data Error, at: line @\r\ncolumn 1 [id]  Value: 5  Length: 1\r\ncolumn 2 [name]  Value: " +
                  std::string(25, 'x') + "  Length: 25\r\n",
         "5,xxx"},
    };
    for (const char loadType : {'0', '3'}) {
        TTempDir dir;
        std::filesystem::create_directory(dir.File("db"));
        CreateTable(dir.File("db"));
        WriteFile(dir.File("in.csv"), csv);
        WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=in.csv\nSourceDelimiter=,\nSourceQuotedBy=\"\nSourceHeader=-1\n"
                                     "SourceMultiLine=-1\nDestTable=orders\nLoadType=" + std::string(1, loadType) +
                                     "\nUpdateKey=ID\nDestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n"
                                     "[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
        const auto r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")},
                                  {"XDG_CONFIG_HOME=" + home.Path()});
        EXPECT_EQ(r.exitCode, 1);
        const std::string log = ReadFile(dir.File("run.log"));
        for (const TFault& f : faults) {
            if (std::string(f.loadTypes).find(loadType) == std::string::npos) continue;
            std::string text = f.text;
            for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, lineOf(f.record));
            EXPECT_NE(log.find(text), std::string::npos) << "load type " << loadType << ": " << text << "\n" << log;
        }
        // The item's closing message names no record.
        EXPECT_NE(log.find("After the last record, Please see the Bad File: "), std::string::npos) << log;
    }

    // A selection of the source's columns: the column named is still the one of the file.
    TTempDir dir;
    std::filesystem::create_directory(dir.File("db"));
    CreateTable(dir.File("db"));
    WriteFile(dir.File("in.csv"), "note,id,name,price,paid\nfirst,1,Ann,abc,y\n");
    WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=in.csv\nSourceDelimiter=,\nSourceHeader=-1\nDestTable=orders\n"
                                 "LoadType=0\nColumns=2|3|4|5\nSelectedColumnNames=id|name|price|paid\nMapColumns=1\n"
                                 "DestFields=ID#n##|NAME#c##|PRICE#n##|PAID#l##\n[TargetDB]\nDatabase=db\nDBFFormat=dfFoxPro2\n");
    const auto r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")},
                              {"XDG_CONFIG_HOME=" + home.Path()});
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = ReadFile(dir.File("run.log"));
    EXPECT_NE(log.find("Set Value Error, at line 2, column 4 [price], Value: abc"), std::string::npos) << log;
}
