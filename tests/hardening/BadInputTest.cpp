// Damaged destinations, wrong sessions and odd sources through the command line: each run ends
// with a defined exit code and a message in the log, never a crash or a hang, and a run that
// fails leaves the destination table as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>

#include "dbf/index/cdx/UCDXFile.h"
#include "dbf/index/UDBFIndexFile.h"
#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The files of one case. The table T (Visual FoxPro, 12 rows with memos) is in db; the session
// loads in.csv (two more rows) into it. A case that writes the SQL script runs that script on db
// instead of the session.
struct TCaseFiles {
    std::string dir, db, table, memo, csv, session, script;
};

void Patch(const std::string& path, std::size_t offset, const std::string& bytes) {
    std::string data = ReadFile(path);
    data.replace(offset, bytes.size(), bytes);
    WriteFile(path, data);
}

std::uint32_t LE(const std::string& path, std::size_t offset, std::size_t n) {
    const std::string data = ReadFile(path);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
    return v;
}

void Cut(const std::string& path, std::uint64_t size) { std::filesystem::resize_file(path, size); }

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string data = ReadFile(path);
    const std::size_t at = data.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    data.replace(at, from.size(), to);
    WriteFile(path, data);
}

// Offset of the first record's NOTE reference (VFP: 4-byte block number after ID and NAME).
std::size_t FirstMemoReference(const TCaseFiles& f) { return LE(f.table, 8, 2) + 1 + 8 + 30; }

struct TBadCase {
    const char* name;
    std::function<void(const TCaseFiles&)> damage;
    int exitCode;
    std::string logText;     // part of the log ("$T" stands for the table's path, "$M" for the memo's)
    bool tableUnchanged;     // the table and memo files keep their bytes
    std::string loaded;      // otherwise: the records the table ends with after the 12 it had, '\n' after each
};

// The size of the single line of the long-line case, in MB (DALVERA_LONG_LINE_MB; 100 takes about a
// minute under AddressSanitizer, so ./test uses less).
std::size_t LongLineBytes() {
    const char* mb = std::getenv("DALVERA_LONG_LINE_MB");
    return static_cast<std::size_t>(mb ? std::atoi(mb) : 8) * 1024 * 1024;
}

std::string Expand(std::string text, const TCaseFiles& f) {
    for (std::size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, f.table);
    for (std::size_t at; (at = text.find("$M")) != std::string::npos;) text.replace(at, 2, f.memo);
    return text;
}

const std::string kMoreRows = SourceRecord(13) + "\n" + SourceRecord(14) + "\n";

const TBadCase kCases[] = {
    // Damaged destination table and memo file.
    {"TableCutInsideItsHeader", [](const TCaseFiles& f) { Cut(f.table, 20); }, 2, "Error reading file header: $T", true, ""},
    {"TableCutInsideARecord",
     [](const TCaseFiles& f) { Cut(f.table, LE(f.table, 8, 2) + 5 * LE(f.table, 10, 2) + 7); }, 1,
     "$T holds 5 whole records, its header counts 12", true, ""},
    {"DataOffsetPastTheEnd", [](const TCaseFiles& f) { Patch(f.table, 8, "\xFF\xFF"); }, 2, "Invalid data offset 65535", true, ""},
    {"RecordLengthZero", [](const TCaseFiles& f) { Patch(f.table, 10, std::string("\0\0", 2)); }, 2,
     "Invalid record size (0): $T", true, ""},
    {"RecordLengthShorterThanTheFields", [](const TCaseFiles& f) { Patch(f.table, 10, std::string("\x05\0", 2)); }, 2, "$T",
     true, ""},
    {"RandomBytesOverTheDescriptors",
     [](const TCaseFiles& f) {
         std::mt19937 random(7);
         std::string noise;
         for (int i = 0; i < 96; ++i) noise += static_cast<char>(random());
         Patch(f.table, 32, noise);
     },
     2, "$T", true, ""},
    {"MemoCutInsideItsHeader", [](const TCaseFiles& f) { Cut(f.memo, 100); }, 1, "$M", true, ""},
    {"MemoCutInsideTheMemos", [](const TCaseFiles& f) { Cut(f.memo, 1000); }, 1, "$M", true, ""},
    {"MemoMissing", [](const TCaseFiles& f) { std::filesystem::remove(f.memo); }, 1,
     "Memo file $M of table $T is missing: the table is read-only", true, ""},
    // A load never reads the old memos; an UPDATE that looks at every memo does.
    {"MemoLengthPastTheEnd",
     [](const TCaseFiles& f) {
         const std::uint32_t block = LE(f.table, FirstMemoReference(f), 4);
         Patch(f.memo, static_cast<std::size_t>(block) * 64 + 4, "\x7F\xFF\xFF\xFF");
         WriteFile(f.script, "UPDATE T SET NAME = 'changed' WHERE NOTE = 'nothing';");
     },
     2, "$M", true, ""},
    {"MemoReferencePastTheEnd",
     [](const TCaseFiles& f) {
         Patch(f.table, FirstMemoReference(f), std::string("\x00\xFF\xFF\x7F", 4));
         WriteFile(f.script, "UPDATE T SET NAME = 'changed' WHERE NOTE = 'nothing';");
     },
     2, "$M", true, ""},
    // Sessions with wrong keys.
    {"UnknownDialect", [](const TCaseFiles& f) { ReplaceInFile(f.session, "dfVisualFoxPro", "dfNoSuch"); }, 2,
     "[TargetDB] DBFFormat: \"dfNoSuch\" is no DBF dialect; write one of dfAuto,", true, ""},
    {"MissingDatabaseFolder", [](const TCaseFiles& f) { ReplaceInFile(f.session, "Database=" + f.db, "Database=" + f.db + "/nope"); },
     2, "is not a valid path", true, ""},
    {"MissingTable", [](const TCaseFiles& f) { ReplaceInFile(f.session, "DestTable=T", "DestTable=NOPE"); }, 2,
     "no such table: NOPE", true, ""},
    {"MissingField", [](const TCaseFiles& f) { ReplaceInFile(f.session, "NOTE#m##", "NOPE#m##"); }, 1,
     "table T has no column named NOPE", true, ""},
    {"UpdateWithoutKey",
     [](const TCaseFiles& f) {
         ReplaceInFile(f.session, "LoadType=0", "LoadType=2");
         ReplaceInFile(f.session, "UpdateKey=ID", "UpdateKey=");
     },
     2, "[Load] UpdateKey: missing or empty", true, ""},
    {"MissingSourceFile", [](const TCaseFiles& f) { std::filesystem::remove(f.csv); }, 2, "Can not find file: ", true, ""},
    {"SessionOfRandomBytes",
     [](const TCaseFiles& f) {
         std::mt19937 random(11);
         std::string noise;
         for (int i = 0; i < 700; ++i) noise += static_cast<char>(random());
         WriteFile(f.session, noise);
     },
     2, "has no [Load] section", true, ""},
    {"SourceFileIsAFifo",
     [](const TCaseFiles& f) {
         std::filesystem::remove(f.csv);
         ASSERT_EQ(::mkfifo(f.csv.c_str(), 0644), 0);
     },
     2, "Can not find file: ", true, ""},
    // Odd sources: decoded by the reading rules, loaded row by row. (What a lone UTF-16 surrogate
    // and a NUL byte inside a value become is not settled here: both rows load, the character is
    // dropped today.)
    {"InvalidUtf8FallsBackToAnsi",
     [](const TCaseFiles& f) { WriteFile(f.csv, "id,name,note\n13,ab\xFF\xFE" "cd,x\n14,ok,y\n"); }, 0, "Total Convert Records: 2",
     false, "13|ab\xC3\xBF\xC3\xBE" "cd|x\n14|ok|y\n"},
    {"Utf16WithALoneSurrogate",
     [](const TCaseFiles& f) {
         ReplaceInFile(f.session, "SourceEncodingName=UTF-8", "SourceEncodingName=Unicode");
         std::string text = "\xFF\xFE";
         for (char c : std::string("id,name,note\n13,ab")) text += std::string{c, '\0'};
         text += "\x00\xD8";  // a high surrogate with no low one
         for (char c : std::string("cd,x\n14,ok,y\n")) text += std::string{c, '\0'};
         WriteFile(f.csv, text);
     },
     0, "Total Convert Records: 2", false, ""},
    {"NulByteInAValue", [](const TCaseFiles& f) { WriteFile(f.csv, std::string("id,name,note\n13,ab\0cd,x\n14,ok,y\n", 31)); }, 0,
     "Total Convert Records: 2", false, ""},
    {"VeryLongSingleLine",
     [](const TCaseFiles& f) { WriteFile(f.csv, "id,name,note\n13," + std::string(LongLineBytes(), 'x') + ",y\n14,ok,y\n"); }, 1,
     "is " + std::to_string(LongLineBytes()) + " bytes long, the field holds 30", false, "14|ok|y\n"},
};

void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<TBadCase> {};

}  // namespace

TEST_P(BadInput, DefinedExitAndMessageNoDamage) {
    const TBadCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    TCaseFiles f{dir.Path(), dir.File("db"), dir.File("db/T.DBF"), dir.File("db/T.FPT"), dir.File("in.csv"), dir.File("s.ldr"),
                 dir.File("script.sql")};
    std::filesystem::create_directories(f.db);
    CreateNotesTable(f.db, "dfVisualFoxPro", env);
    WriteFile(dir.File("seed.csv"), MakeSource(1, 12).csv);
    WriteFile(dir.File("seed.ldr"), LoadSession(dir.File("seed.csv"), f.db, "dfVisualFoxPro"));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {env}).exitCode, 0);
    const TTableSnapshot seeded = CheckTableConsistent(f.table, false);
    std::string more = MakeSource(13, 2).csv;
    WriteFile(f.csv, more);
    WriteFile(f.session, LoadSession(f.csv, f.db, "dfVisualFoxPro"));

    c.damage(f);
    const std::string tableBefore = ReadFile(f.table), memoBefore = ReadFile(f.memo);
    const std::vector<std::string> args =
        std::filesystem::exists(f.script)
            ? std::vector<std::string>{"dest_sql=" + f.script, "dbf_database=" + f.db, "dbf_format=dfVisualFoxPro",
                                       "logfile=" + dir.File("run.log")}
            : std::vector<std::string>{"session=" + f.session, "logfile=" + dir.File("run.log")};
    TDalveraProcess run(args, {env}, dir.Path());
    const TRunResult r = run.Wait(300);
    const std::string log = ReadFile(dir.File("run.log"));
    ASSERT_FALSE(r.timedOut) << "the program hangs\n" << log.substr(0, 4000);
    EXPECT_EQ(r.exitCode, c.exitCode) << log.substr(0, 4000) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_NE(log.find(Expand(c.logText, f)), std::string::npos) << Expand(c.logText, f) << "\n" << log.substr(0, 4000);
    EXPECT_LT(log.size(), 1u << 20) << "a value of the source was copied whole into the log";
    if (c.tableUnchanged) {
        EXPECT_TRUE(ReadFile(f.table) == tableBefore) << "the table changed";
        EXPECT_TRUE(ReadFile(f.memo) == memoBefore) << "the memo file changed";
    } else {
        const TTableSnapshot after = CheckTableConsistent(f.table, true);
        ASSERT_GE(after.records.size(), seeded.records.size());
        EXPECT_TRUE(std::equal(seeded.records.begin(), seeded.records.end(), after.records.begin()));
        std::string added;
        for (std::size_t i = seeded.records.size(); i < after.records.size(); ++i) added += after.records[i] + "\n";
        if (!c.loaded.empty()) {
            EXPECT_EQ(added, c.loaded);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// A folder source holding a FIFO among its files: the FIFO is not a file to load and is never
// opened (nothing writes to it, so opening it would wait for ever); the other files load.
TEST(BadInputFolder, FifoInTheFolderIsSkipped) {
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    std::filesystem::create_directories(dir.File("db"));
    std::filesystem::create_directories(dir.File("in"));
    CreateNotesTable(dir.File("db"), "dfVisualFoxPro", env);
    WriteFile(dir.File("in/a.csv"), MakeSource(1, 2).csv);
    ASSERT_EQ(::mkfifo(dir.File("in/b.csv").c_str(), 0644), 0);
    WriteFile(dir.File("in/c.csv"), MakeSource(3, 2).csv);
    WriteFile(dir.File("run.ldm"),
              "[Load]\nConvertType=TxtSetToTable\nSourceType=TxtSet\nDestType=Table\nDataFolder=in\nFilter=*.csv\n"
              "SourceDelimiter=,\nSourceHeader=-1\nDestTable=T\nLoadType=0\nDestFields=ID#n##|NAME#c##|NOTE#m##\n"
              "[TargetDB]\nDatabase=db\nDBFFormat=dfVisualFoxPro\n");
    TDalveraProcess run({"session=" + dir.File("run.ldm"), "logfile=" + dir.File("run.log")}, {env}, dir.Path());
    const TRunResult r = run.Wait(120);
    const std::string log = ReadFile(dir.File("run.log"));
    ASSERT_FALSE(r.timedOut) << "the program hangs\n" << log;
    EXPECT_EQ(r.exitCode, 0) << log;
    EXPECT_NE(log.find("Succeeded 2 files"), std::string::npos) << log;
    EXPECT_EQ(CheckTableConsistent(dir.File("db/T.DBF"), true).records, MakeSource(1, 4).records);
}

namespace {

// Damaged production index files under a load: the table T (400 rows, a tag on NAME) is written
// only with its index kept current, so a load into a table whose index cannot be read fails with a
// message naming the index file, and leaves the table, memo and index as they were.
struct TIndexCase {
    const char* name;
    const char* format;
    const char* indexName;
    std::function<void(const std::string& index)> damage;
};

void PutLE32(const std::string& path, std::size_t offset, std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    Patch(path, offset, b);
}

void PutBE32(const std::string& path, std::size_t offset, std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (3 - i)));
    Patch(path, offset, b);
}

void RandomHeader(const std::string& path) {
    std::mt19937 random(5);
    std::string noise;
    for (int i = 0; i < 48; ++i) noise += static_cast<char>(random());
    Patch(path, 0, noise);
}

// CDX: the root's first child link leads back to the root.
void CdxChildIsRoot(const std::string& path) {
    std::uint32_t root = 0;
    std::uint16_t keyLength = 0;
    {
        TCDXFile f(path);
        f.Open(false, {"T", 0x03, TDBFFormat::dfVisualFoxPro});
        f.SetTagKeyType(0, 'C', false);
        const auto nodes = f.WalkNodes(0);
        ASSERT_FALSE(nodes.empty());
        ASSERT_FALSE(nodes[0].node.IsLeaf()) << "the tag needs two levels";
        root = nodes[0].offset;
        keyLength = f.Tag(0).keyLength;
    }
    PutBE32(path, root + 12 + keyLength + 4, root);
}

// MDX (version 2): the root block's first child is the root itself.
void MdxChildIsRoot(const std::string& path) {
    const std::uint32_t headerPage = LE(path, 512 + 32, 4);
    const std::uint32_t root = LE(path, headerPage * 512, 4);
    PutLE32(path, root * 512 + 8, root);
}

const TIndexCase kIndexCases[] = {
    {"CdxCutShort", "dfVisualFoxPro", "T.CDX", [](const std::string& p) { Cut(p, std::filesystem::file_size(p) / 2); }},
    {"CdxRandomHeader", "dfVisualFoxPro", "T.CDX", RandomHeader},
    {"CdxChildIsTheRoot", "dfVisualFoxPro", "T.CDX", CdxChildIsRoot},
    {"CdxMissing", "dfVisualFoxPro", "T.CDX", [](const std::string& p) { std::filesystem::remove(p); }},
    {"MdxCutShort", "dfdBaseIV", "T.MDX", [](const std::string& p) { Cut(p, std::filesystem::file_size(p) / 2); }},
    {"MdxRandomHeader", "dfdBaseIV", "T.MDX", RandomHeader},
    {"MdxChildIsTheRoot", "dfdBaseIV", "T.MDX", MdxChildIsRoot},
    {"MdxMissing", "dfdBaseIV", "T.MDX", [](const std::string& p) { std::filesystem::remove(p); }},
};

void PrintTo(const TIndexCase& c, std::ostream* os) { *os << c.name; }

class BadIndex : public ::testing::TestWithParam<TIndexCase> {};

}  // namespace

TEST_P(BadIndex, LoadFailsNamingTheIndexAndChangesNothing) {
    const TIndexCase& c = GetParam();
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string db = dir.File("db"), table = dir.File("db/T.DBF"), index = dir.File(std::string("db/") + c.indexName);
    const std::string memo = dir.File(std::string("db/") + (std::string(c.format) == "dfVisualFoxPro" ? "T.FPT" : "T.DBT"));
    std::filesystem::create_directories(db);
    CreateNotesTable(db, c.format, env, true);
    WriteFile(dir.File("seed.csv"), MakeSource(1, 400).csv);
    WriteFile(dir.File("seed.ldr"), LoadSession(dir.File("seed.csv"), db, c.format));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {env}).exitCode, 0);
    WriteFile(dir.File("in.csv"), MakeSource(401, 2).csv);
    WriteFile(dir.File("s.ldr"), LoadSession(dir.File("in.csv"), db, c.format));

    c.damage(index);
    const bool indexThere = std::filesystem::exists(index);
    const std::string tableBefore = ReadFile(table), memoBefore = ReadFile(memo);
    const std::string indexBefore = indexThere ? ReadFile(index) : "";
    TDalveraProcess run({"session=" + dir.File("s.ldr"), "logfile=" + dir.File("run.log")}, {env}, dir.Path());
    const TRunResult r = run.Wait(300);
    const std::string log = ReadFile(dir.File("run.log"));
    ASSERT_FALSE(r.timedOut) << "the program hangs\n" << log.substr(0, 4000);
    EXPECT_EQ(r.exitCode, 1) << log.substr(0, 4000) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_NE(log.find(index), std::string::npos) << log.substr(0, 4000);
    EXPECT_TRUE(ReadFile(table) == tableBefore) << "the table changed";
    EXPECT_TRUE(ReadFile(memo) == memoBefore) << "the memo file changed";
    EXPECT_EQ(std::filesystem::exists(index), indexThere);
    if (indexThere) {
        EXPECT_TRUE(ReadFile(index) == indexBefore) << "the index changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadIndex, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });
