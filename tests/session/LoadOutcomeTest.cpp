// Loads through the built program into a DBF table: the counts the log prints for an item are what
// the table and the bad file hold, "Update" and "Upsert" tell what their rows did, and every
// rejected row stands in the bad file as the source wrote it, so that the mended bad file loads
// with the same session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/UApp.h"
#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/UDBFTestUtil.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

struct TSourceFile {
    std::string name = "in.txt";
    std::string bytes;
    std::string encoding = "Auto Detect";
    std::string delimiter = ",";
    bool multiLine = false;
    int startRow = 1;
};

struct TLoadRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // the log's lines without their timestamps
    std::string log;
};

// A folder db holding T (ID NUMERIC(8), NAME CHAR(5)), FoxPro 2, and the sources beside it.
class TLoadWorld {
public:
    TLoadWorld() {
        RegisterCoreClasses();
        std::filesystem::create_directory(Db());
        NewDBFHandler(Db(), "T", TDBFFormat::dfFoxPro2)->CreateTable(Members({Col("ID", "NUMERIC", 8), Col("NAME", "CHAR", 5)}));
    }

    std::string Db() const { return dir.File("db"); }

    void Seed(const std::vector<std::vector<std::string>>& rows) {
        auto t = NewDBFHandler(Db(), "T", TDBFFormat::dfFoxPro2);
        for (const auto& row : rows) t->InsertRecord(Texts(row));
        t->Close();
    }

    std::vector<std::string> Table() {
        auto t = NewDBFHandler(Db(), "T", TDBFFormat::dfFoxPro2);
        t->Open(true, false);
        std::vector<std::string> rows = Rows(*t);
        for (std::string& row : rows) {  // fields without their padding
            std::string trimmed;
            for (std::size_t at = 0, bar; at <= row.size(); at = bar + 1) {
                bar = std::min(row.find('|', at), row.size());
                trimmed += (at ? "|" : "") + Trim(std::string_view(row).substr(at, bar - at));
            }
            row = trimmed;
        }
        return rows;
    }

    TLoadRun Load(const TSourceFile& source, int loadType) {
        WriteFile(dir.File(source.name), source.bytes);
        return Run("load.ldr", "SourceFile=" + dir.File(source.name) + "\nSourceEncodingName=" + source.encoding +
                                   "\nSourceDelimiter=" + source.delimiter + "\nSourceMultiLine=" +
                                   (source.multiLine ? "-1" : "0") + "\nTxtStartRow=" + std::to_string(source.startRow),
                       loadType);
    }

    // Runs a session into T whose source keys are given; the other keys are the same for all.
    TLoadRun Run(const std::string& sessionName, const std::string& sourceKeys, int loadType) {
        WriteFile(dir.File(sessionName), "[Load]\n" + sourceKeys + "\nSourceQuotedBy=\"\nSourceHeader=-1\nDestTable=T\nLoadType=" +
                                             std::to_string(loadType) + "\nUpdateKey=ID\nDestFields=ID#n##|NAME#c##\n"
                                             "[TargetDB]\nDatabase=" + Db() + "\nDBFFormat=dfFoxPro2\n");
        std::remove(dir.File("run.log").c_str());
        TLoadRun run;
        run.exitCode = RunDalvera({"session=" + dir.File(sessionName), "logfile=" + dir.File("run.log")},
                                  {"XDG_CONFIG_HOME=" + home.Path()})
                           .exitCode;
        run.log = ReadFile(dir.File("run.log"));
        for (const std::string& line : SplitLines(run.log))
            run.lines.push_back(line.size() >= 26 && line[0] == '[' ? line.substr(26) : line);
        return run;
    }

    TScopedConfigHome home;
    TTempDir dir;
};

bool IsEndLine(const std::string& line) { return line.find(" records    Elapsed: ") != std::string::npos; }

// The counts of each item's end line: "N records" and, with errors, "M rows can not convert".
std::vector<std::string> EndCounts(const TLoadRun& run) {
    std::vector<std::string> counts;
    for (const std::string& line : run.lines) {
        if (!IsEndLine(line)) continue;
        const std::size_t errors = line.find(".  ");
        counts.push_back(line.substr(0, line.find(' ')) + (errors == std::string::npos ? "" : " / " + line.substr(errors + 3)));
    }
    return counts;
}

// The line after each item's end line.
std::vector<std::string> AfterEndLines(const TLoadRun& run) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < run.lines.size(); ++i)
        if (IsEndLine(run.lines[i])) lines.push_back(run.lines[i + 1]);
    return lines;
}

bool Has(const TLoadRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

// UTF-8 and UTF-16 LE of text given as Latin-1 bytes (enough for these sources).
std::string Utf8(const std::string& latin1) {
    std::string out;
    for (const char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string Utf16LE(const std::string& latin1) {
    std::string out;
    for (const char c : latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

// Rows that fail when their batch runs (the last one included) leave the converted count: the end
// line, "Total Convert Records" and the exit code agree with the table, and the bad file holds
// exactly the failed rows.
TEST(LoadOutcome, CountsAreWhatTheTableAndTheBadFileHold) {
    struct TCase {
        const char* what;
        int loadType;
        std::string rows;    // after the header "id,name"
        std::size_t stored;  // records in the table afterwards
        std::string bad;     // the bad file after its header
    };
    // 1001 rows: the first batch (1000 rows) fails at row 500, the flush fails its only row.
    std::string many;
    for (int i = 1; i <= 1001; ++i) many += std::to_string(i) + (i == 500 || i == 1001 ? ",toolong\n" : ",n\n");
    const TCase cases[] = {
        {"a row of the last batch", 0, "1,a\n2,b\n3,c\n4,toolong\n5,e\n", 4, "4,toolong\r\n"},
        {"value and write errors", 1, "1,a\nx,b\n3,c\n4,d\n5,toolong\n", 3, "x,b\r\n5,toolong\r\n"},
        {"a full batch and the flush", 0, many, 999, "500,toolong\r\n1001,toolong\r\n"},
        {"no error", 0, "1,a\n2,b\n", 2, ""},
    };
    for (const TCase& c : cases) {
        TLoadWorld w;
        const TLoadRun run = w.Load({.bytes = "id,name\n" + c.rows}, c.loadType);
        EXPECT_EQ(w.Table().size(), c.stored) << c.what;
        const std::string stored = std::to_string(c.stored);
        const std::size_t errors = SplitLines(c.bad).size();
        const std::string counts = errors ? stored + " / " + std::to_string(errors) + " rows can not convert." : stored;
        EXPECT_EQ(EndCounts(run), std::vector<std::string>{counts}) << c.what << "\n" << run.log;
        EXPECT_TRUE(Has(run, "Total Convert Records: " + stored)) << c.what << "\n" << run.log;
        EXPECT_EQ(run.exitCode, errors ? 1 : 0) << c.what;
        const std::string bad = w.dir.File("in_bad.csv");
        EXPECT_EQ(std::filesystem::exists(bad) ? ReadFile(bad) : "", errors ? "id,name\r\n" + c.bad : "") << c.what;
    }
}

// "Update" says how many rows found no record; "Upsert" how many rows were inserted and how many
// updated. Other loads add no such line. A row these loads cannot store is not counted in either
// and goes to the bad file as its source row.
TEST(LoadOutcome, UpdateAndUpsertTellWhatTheirRowsDid) {
    struct TCase {
        int loadType;
        std::string rows;
        std::string line;  // after the end line
        std::vector<std::string> table;
        std::string bad;  // the bad file after its header
    };
    const TCase cases[] = {
        {2, "2,bea\n7,x\n1,toolong\n8,y\n", "1 rows updated, 2 rows matched no record.", {"1|ann", "2|bea"}, "1,toolong\r\n"},
        {3, "1,amy\n9,zed\n", "1 rows inserted, 1 rows updated.", {"1|amy", "2|bob", "9|zed"}, ""},
        {3, "9,toolong\n2,bo\n", "0 rows inserted, 1 rows updated.", {"1|ann", "2|bo"}, "9,toolong\r\n"},
        {0, "3,cid\n", "Total Convert Records: 1", {"1|ann", "2|bob", "3|cid"}, ""},
    };
    for (const TCase& c : cases) {
        TLoadWorld w;
        w.Seed({{"1", "ann"}, {"2", "bob"}});
        const TLoadRun run = w.Load({.bytes = "id,name\n" + c.rows}, c.loadType);
        EXPECT_EQ(run.exitCode, c.bad.empty() ? 0 : 1) << run.log;
        EXPECT_EQ(AfterEndLines(run), std::vector<std::string>{c.line}) << run.log;
        EXPECT_EQ(w.Table(), c.table) << c.loadType;
        const std::string bad = w.dir.File("in_bad.csv");
        EXPECT_EQ(std::filesystem::exists(bad) ? ReadFile(bad) : "", c.bad.empty() ? "" : "id,name\r\n" + c.bad);
    }
}

// In a folder of files loaded into one table each file counts its own rows and has its own bad
// file, although one batch and one writer span the files.
TEST(LoadOutcome, EachFileOfAFolderCountsItsOwnRows) {
    struct TCase {
        int loadType;
        std::string a, b;                 // the rows of a.csv and b.csv after the header "id,name"
        std::vector<std::string> counts;  // each file's end-line counts
        long total;
        std::vector<std::string> outcome;  // each file's "Upsert" line
        std::vector<std::string> table;
    };
    const TCase cases[] = {
        {0, "3,c\n4,toolong\n5,e\n", "6,f\n7,toolong\n", {"2 / 1 rows can not convert.", "1 / 1 rows can not convert."},
         3, {}, {"1|ann", "2|bob", "3|c", "5|e", "6|f"}},
        {3, "1,amy\n9,zed\n4,toolong\n", "2,bo\n9,zz\n7,toolong\n",
         {"2 / 1 rows can not convert.", "2 / 1 rows can not convert."}, 4,
         {"1 rows inserted, 1 rows updated.", "0 rows inserted, 2 rows updated."}, {"1|amy", "2|bo", "9|zz"}},
    };
    for (const TCase& c : cases) {
        TLoadWorld w;
        w.Seed({{"1", "ann"}, {"2", "bob"}});
        std::filesystem::create_directory(w.dir.File("in"));
        WriteFile(w.dir.File("in/a.csv"), "id,name\n" + c.a);
        WriteFile(w.dir.File("in/b.csv"), "id,name\n" + c.b);
        const TLoadRun run = w.Run("load.ldm",
                                   "ConvertType=TxtSetToTable\nSourceType=TxtSet\nDestType=Table\nDataFolder=" +
                                       w.dir.File("in") + "\nFilter=*.csv\nSourceDelimiter=,",
                                   c.loadType);
        EXPECT_EQ(EndCounts(run), c.counts) << run.log;
        if (!c.outcome.empty()) {
            EXPECT_EQ(AfterEndLines(run), c.outcome) << run.log;
        }
        EXPECT_TRUE(Has(run, "Total Convert Records: " + std::to_string(c.total))) << run.log;
        EXPECT_EQ(w.Table(), c.table);
        EXPECT_EQ(ReadFile(w.dir.File("in/a_bad.txt")), "id,name\r\n4,toolong\r\n");
        EXPECT_EQ(ReadFile(w.dir.File("in/b_bad.txt")), "id,name\r\n7,toolong\r\n");
    }
}

// Rows rejected while reading and rows rejected when their batch runs go to the bad file as the
// source holds them: the lines before the first record, the header, the delimiter, the quotes, a
// value over two lines, the encoding and its byte-order mark. Mended, the bad file loads with the
// same session.
TEST(LoadOutcome, TheBadFileHoldsSourceRowsThatLoadAgain) {
    // Windows-1252 text; "Zo\xEB" is "Zoë".
    const std::string head = "Orders of May\nid;name\n";
    const std::string rows = "1;\"Zo\xEB\"\n2;\"Zo\xEB Smith\"\nx;bob\n4;\"ab\ncdef\"\n5;ok\n";
    const std::string badRows = "x;bob\r\n2;\"Zo\xEB Smith\"\r\n4;\"ab\r\ncdef\"\r\n";
    struct TCase {
        const char* encoding;  // as the session names it
        std::string bom;
        std::string (*encode)(const std::string&);
    };
    const TCase cases[] = {
        {"Ansi", "", [](const std::string& s) { return s; }},  // Windows-1252
        {"Auto Detect", "\xEF\xBB\xBF", Utf8},
        {"Auto Detect", "\xFF\xFE", Utf16LE},
    };
    for (const TCase& c : cases) {
        TLoadWorld w;
        TSourceFile source{.bytes = c.bom + c.encode(head + rows), .encoding = c.encoding, .delimiter = ";",
                           .multiLine = true, .startRow = 2};
        const TLoadRun run = w.Load(source, 0);
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_EQ(w.Table(), (std::vector<std::string>{"1|Zo\xC3\xAB", "5|ok"})) << c.encoding << c.bom.size();
        const std::string bad = w.dir.File("in_bad.csv");
        EXPECT_EQ(ReadFile(bad), c.bom + c.encode("Orders of May\r\nid;name\r\n" + badRows)) << c.encoding << c.bom.size();

        // Mended and loaded again with the same session, every row is in the table.
        std::string mended = "Orders of May\r\nid;name\r\n3;bob\r\n2;\"Zo\xEB S\"\r\n4;\"a\r\nb\"\r\n";
        source.bytes = c.bom + c.encode(mended);
        const TLoadRun again = w.Load(source, 0);
        EXPECT_EQ(again.exitCode, 0) << again.log;
        EXPECT_EQ(w.Table(), (std::vector<std::string>{"1|Zo\xC3\xAB", "5|ok", "3|bob", "2|Zo\xC3\xAB S", "4|a\r\nb"}))
            << c.encoding << c.bom.size();
        EXPECT_FALSE(std::filesystem::exists(bad));
    }
}
