// A table that the program creates and loads, read by other DBF programs: the text in the code
// page the table names, date-times in a date field as their dates, and the header's date of the
// last update.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/UTestSupport.h"

using namespace dalvera::test;

namespace {

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
}

const std::string kOldDate = {static_cast<char>(90), 1, 2};  // 1990-01-02

void SetHeaderDate(const std::string& table, const std::string& date) {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1);
    f.write(date.data(), 3);
}

std::string HeaderDate(const std::string& table) { return ReadFile(table).substr(1, 3); }

std::string Python(const std::string& script, const std::string& table) {
    TTempDir dir;
    WriteFile(dir.File("read.py"), script);
    return RunCommand("/usr/bin/python3 " + dir.File("read.py") + " " + table + " 2>&1");
}

class TablesOtherProgramsRead : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(Db());
        WriteFile(FDir.File("create.sql"), "CREATE TABLE PEOPLE (NAME CHAR(20), CITY CHAR(20), BORN DATE);");
        const TRunResult r = Run({"dest_sql=" + FDir.File("create.sql"), "dbf_database=" + Db(), "dbf_format=dfdBaseIII",
                                  "logfile=" + FDir.File("create.log")});
        ASSERT_EQ(r.exitCode, 0) << ReadFile(FDir.File("create.log"));
    }

    std::string Db() const { return FDir.File("db"); }
    std::string Table() const { return FDir.File("db/PEOPLE.DBF"); }

    TRunResult Run(const std::vector<std::string>& args) { return RunDalvera(args, {"XDG_CONFIG_HOME=" + FHome.Path()}); }

    // Loads the rows (after the header "name,city,born") with the load type; the born column
    // goes into the date field under the format "yyyy-mm-ddThh24:mi:ssZ".
    TRunResult Load(const std::string& rows, int loadType = 0) {
        WriteFile(FDir.File("in.csv"), "name,city,born\n" + rows);
        WriteFile(FDir.File("s.ldr"), "[Load]\nSourceFile=" + FDir.File("in.csv") +
                                          "\nSourceEncodingName=UTF-8\nSourceDelimiter=,\nSourceQuotedBy=\"\n"
                                          "SourceHeader=-1\nDestTable=PEOPLE\nLoadType=" + std::to_string(loadType) +
                                          "\nUpdateKey=NAME\n"
                                          "DestFields=NAME#c##|CITY#c##|BORN#d#yyyy-mm-ddThh24:mi:ssZ#\n"
                                          "[TargetDB]\nDatabase=" + Db() + "\nDBFFormat=dfdBaseIII\n");
        return Run({"session=" + FDir.File("s.ldr"), "logfile=" + FDir.File("run.log")});
    }

    std::string Log() const { return ReadFile(FDir.File("run.log")); }

    TScopedConfigHome FHome;
    TTempDir FDir;
};

// Date-times go into the date field as their dates; the text is read back by dbfread, python3-dbf
// and ogrinfo in the code page the new table names (Windows-1252, the default ANSI code page).
TEST_F(TablesOtherProgramsRead, TextAndDatesOfANewTable) {
    const TRunResult r = Load("Zo\xC3\xAB,S\xC3\xA3o Paulo,2024-03-05T10:11:12Z\n"
                              "\xE2\x82\xACuro,Oslo,1999-12-31T23:59:59Z\n");
    ASSERT_EQ(r.exitCode, 0) << Log();
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(Table())[29]), 0x03);

    if (HavePython("dbfread")) {
        EXPECT_EQ(Python("import dbfread, sys\n"
                         "for r in dbfread.DBF(sys.argv[1]):\n"
                         "    print('|'.join(str(v) for v in r.values()))\n",
                         Table()),
                  "Zo\xC3\xAB|S\xC3\xA3o Paulo|2024-03-05\n\xE2\x82\xACuro|Oslo|1999-12-31\n");
    }
    if (HavePython("dbf")) {
        EXPECT_EQ(Python("import dbf, sys\n"
                         "t = dbf.Table(sys.argv[1]); t.open()\n"
                         "for r in t:\n"
                         "    print('|'.join(str(v).strip() for v in r))\n",
                         Table()),
                  "Zo\xC3\xAB|S\xC3\xA3o Paulo|2024-03-05\n\xE2\x82\xACuro|Oslo|1999-12-31\n");
    }
    if (std::system("ogrinfo --version >/dev/null 2>&1") == 0) {
        const std::string out = RunCommand("ogrinfo -ro -al -q -fid 0 '" + Table() + "' 2>&1");
        EXPECT_NE(out.find("CITY (String) = S\xC3\xA3o Paulo"), std::string::npos) << out;
        EXPECT_NE(out.find("BORN (Date) = 2024/03/05"), std::string::npos) << out;
    }

    // A time without a date is not a date: that row goes to the bad file.
    const TRunResult bad = Load("Ann,Rome,10:11:12Z\n");
    EXPECT_EQ(bad.exitCode, 1) << Log();
    EXPECT_NE(Log().find("is a time of day without a date"), std::string::npos) << Log();
}

// Every run that changes the table, a load or an SQL script, writes today's date into header
// bytes 1 to 3 (the year as year - 1900); a run that changes nothing leaves the date.
TEST_F(TablesOtherProgramsRead, RunsThatChangeTheTableDateIt) {
    ASSERT_EQ(Load("Ann,Rome,2001-02-03T04:05:06Z\n").exitCode, 0) << Log();
    struct TStep {
        const char* name;
        std::function<TRunResult()> run;
        bool changes;
    };
    const TStep steps[] = {
        {"append", [&] { return Load("Bob,Oslo,2001-02-03T04:05:06Z\n"); }, true},
        {"update", [&] { return Load("Bob,Bergen,2001-02-03T04:05:06Z\n", 2); }, true},
        {"update matching nothing", [&] { return Load("Nobody,Bergen,2001-02-03T04:05:06Z\n", 2); }, false},
        {"replace", [&] { return Load("Cy,Lima,2001-02-03T04:05:06Z\n", 1); }, true},
        {"sql delete",
         [&] {
             WriteFile(FDir.File("change.sql"), "DELETE FROM PEOPLE WHERE NAME = 'Cy';");
             return Run({"dest_sql=" + FDir.File("change.sql"), "dbf_database=" + Db(), "dbf_format=dfdBaseIII",
                         "logfile=" + FDir.File("run.log")});
         },
         true},
        {"sql select",
         [&] {
             WriteFile(FDir.File("read.sql"), "SELECT COUNT(*) FROM PEOPLE;");
             return Run({"dest_sql=" + FDir.File("read.sql"), "dbf_database=" + Db(), "dbf_format=dfdBaseIII",
                         "logfile=" + FDir.File("run.log")});
         },
         false},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.name);
        SetHeaderDate(Table(), kOldDate);
        const TRunResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << Log();
        EXPECT_EQ(HeaderDate(Table()), s.changes ? Today() : kOldDate);
    }
}

}  // namespace
