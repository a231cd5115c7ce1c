// Delimited text into a table through the built program: every row of the source ends up in the
// table or in the bad file, and a run that puts rows in the bad file does not end 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// A FoxPro 2 table T of CHAR(30) columns with the names given.
void CreateTable(const std::string& folder, const std::vector<std::string>& names) {
    std::filesystem::create_directories(folder);
    auto table = NewDBFHandler(folder, "T", TDBFFormat::dfFoxPro2);
    TDBFMembers members;
    for (const std::string& name : names) {
        TDBFColumnDef column;
        column.name = name;
        column.typeName = "CHAR";
        column.length = 30;
        members.columns.push_back(column);
    }
    table->CreateTable(members);
    table->Close();
}

// The rows of a table as python3-dbfread reads them, one line per record, values joined by "|".
std::string TableRows(const std::string& file) {
    TTempDir dir;
    WriteFile(dir.File("read.py"),
              "import dbfread, sys\n"
              "for r in dbfread.DBF(sys.argv[1]):\n"
              "    print('|'.join('' if v is None else str(v) for v in r.values()))\n");
    return RunCommand("/usr/bin/python3 " + dir.File("read.py") + " " + file + " 2>&1");
}

struct TLoad {
    int exitCode = -1;
    std::string log;
    std::string rows;     // of the table after the run
    std::string badFile;  // empty when there is none
};

// Runs a "Replace" of folder/in.csv (comma, double quote, header) into folder/db/T with the
// session keys given, which name the fields and the multi-line setting.
TLoad RunLoad(const TTempDir& dir, const std::string& csv, const std::string& keys) {
    TScopedConfigHome home;
    WriteFile(dir.File("in.csv"), csv);
    WriteFile(dir.File("s.ldr"), "[Load]\nSourceFile=" + dir.File("in.csv") +
                                     "\nSourceDelimiter=,\nSourceQuotedBy=\"\nSourceHeader=-1\nDestTable=T\nLoadType=1\n" +
                                     keys + "[TargetDB]\nDatabase=" + dir.File("db") + "\nDBFFormat=dfFoxPro2\n");
    const TRunResult r = RunDalvera({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")},
                                    {"XDG_CONFIG_HOME=" + home.Path()});
    TLoad load;
    load.exitCode = r.exitCode;
    load.log = ReadFile(dir.File("run.log"));
    load.rows = TableRows(dir.File("db/T.DBF"));
    if (std::filesystem::exists(dir.File("in_bad.txt"))) load.badFile = ReadFile(dir.File("in_bad.txt"));
    return load;
}

}  // namespace

// Stray and unclosed quotes, short lines, values after a closing quote and surplus values.
TEST(TextLoad, NoRowIsLost) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    struct TCase {
        const char* name;
        std::string csv;
        bool multiLine;
        int exitCode;
        std::string rows;
        std::string badRows;  // the rows of the bad file after its header line, "" for no bad file
        const char* logText;  // the reason in the log, or nullptr
    };
    const TCase cases[] = {
        {"stray quote", "A,B,C\n1,12\" pipe,x\n2,bolt,y\n3,nut,z\n", true, 0, "1|12\" pipe|x\n2|bolt|y\n3|nut|z\n", "",
         nullptr},
        {"stray quote after a good row", "A,B,C\n0,ok,w\n1,12\" pipe,x\n3,nut,z\n", true, 0,
         "0|ok|w\n1|12\" pipe|x\n3|nut|z\n", "", nullptr},
        {"quote open at the end of the file", "A,B,C\n0,ok,w\n1,\"bolt\n2,nut\n", true, 1, "0|ok|w\n",
         "1,\"bolt\r\n2,nut\r\n", "The quoted value that opens on line 3 is not closed at the end of the file"},
        {"short line", "A,B,C\n1,x\n2,y,z\n3,w,v\n", true, 0, "1|x|\n2|y|z\n3|w|v\n", "", nullptr},
        {"surplus value", "A,B,C\n1,x,y,EXTRA\n2,\"Smith\" Jr,Oslo\n3,a,b,\n", false, 1, "2|Smith Jr|Oslo\n3|a|b\n",
         "1,x,y,EXTRA\r\n", "The record on line 2 has 4 values, more than its 3 columns"},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        CreateTable(dir.File("db"), {"A", "B", "C"});
        const TLoad load = RunLoad(dir, c.csv,
                                   std::string("SourceMultiLine=") + (c.multiLine ? "-1" : "0") +
                                       "\nDestFields=A#c##|B#c##|C#c##\n");
        EXPECT_EQ(load.exitCode, c.exitCode) << c.name << "\n" << load.log;
        EXPECT_EQ(load.rows, c.rows) << c.name;
        // The bad file holds the source's header and the rejected rows as the source has them.
        EXPECT_EQ(load.badFile, c.badRows.empty() ? "" : "A,B,C\r\n" + c.badRows) << c.name;
        if (c.logText != nullptr) {
            EXPECT_NE(load.log.find(c.logText), std::string::npos) << c.name << "\n" << load.log;
        }
    }
}

// A selected column that the header lacks fails the item before the table is touched.
TEST(TextLoad, SelectedColumnMissingFromTheHeader) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    CreateTable(dir.File("db"), {"A", "C"});
    const std::string keys = "SourceMultiLine=0\nDestFields=A#c##|C#c##\nColumns=1|3\nSelectedColumnNames=a|c\nMapColumns=1\n";
    ASSERT_EQ(RunLoad(dir, "a,c\nold,row\n", keys).rows, "old|row\n");
    const TLoad load = RunLoad(dir, "a,b,cc,d\n1,2,3,4\n", keys);
    EXPECT_EQ(load.exitCode, 1) << load.log;
    EXPECT_EQ(load.rows, "old|row\n");  // "Replace" did not empty the table
    EXPECT_NE(load.log.find("The source has no column \"c\""), std::string::npos) << load.log;
}

// A public file with records that leave their trailing fields out loads row for row and value for
// value as Python's csv module reads it, with multi-line records on and off.
TEST(TextLoad, ReleaseListAsPythonReadsIt) {
    const std::string source = "/usr/share/distro-info/debian.csv";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is missing (scripts/install-deps installs distro-info-data)";
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    WriteFile(dir.File("python_rows.py"),
              "import csv, sys\n"
              "with open(sys.argv[1], newline='') as f:\n"
              "    rows = list(csv.reader(f))\n"
              "width = len(rows[0])\n"
              "for r in rows[1:]:\n"
              "    print('|'.join((r + [''] * width)[:width]))\n");
    const std::string expected = RunCommand("/usr/bin/python3 " + dir.File("python_rows.py") + " " + source);
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 20) << expected;
    const std::string csv = ReadFile(source);
    std::string fields;
    for (int i = 1; i <= 8; ++i) fields += (i > 1 ? "|F" : "F") + std::to_string(i) + "#c##";
    CreateTable(dir.File("db"), {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"});
    for (const char* multiLine : {"-1", "0"}) {
        const TLoad load = RunLoad(dir, csv, std::string("SourceMultiLine=") + multiLine + "\nDestFields=" + fields + "\n");
        EXPECT_EQ(load.exitCode, 0) << multiLine << "\n" << load.log;
        EXPECT_EQ(load.rows, expected) << multiLine;
        EXPECT_EQ(load.badFile, "") << multiLine;
    }
}
