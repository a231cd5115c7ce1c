// A production index that no longer matches its table, with every node intact: another program
// appended a record without touching the index, an older copy of the index file was put back, two
// entries of a leaf traded places. The first write run finds it in its walk over the tags, logs a
// warning naming the index file and the counts, and rebuilds the index before it writes, so that
// "Update" and "Upsert" by the indexed key and indexed searches find every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "dbf/table/UDBFDBase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "hardening/ULoadSetup.h"
#include "hardening/UTableCheck.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

constexpr int kSeedRows = 400;

// The table T (ID NUMERIC(8,0), NAME CHAR(30), NOTE MEMO) with tags ID and NAME, holding rows
// 1..400.
void CreateKeyedTable(const TTempDir& dir, const std::string& db, const std::string& format, const std::string& env) {
    std::filesystem::create_directories(db);
    WriteFile(dir.File("create.sql"), "CREATE TABLE T (ID NUMERIC(8,0), NAME CHAR(30), NOTE MEMO);\n"
                                      "CREATE INDEX ID ON T (ID);\nCREATE INDEX NAME ON T (NAME);");
    const TRunResult created = RunDalvera(
        {"dest_sql=" + dir.File("create.sql"), "dbf_database=" + db, "dbf_format=" + format}, {env});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    WriteFile(dir.File("seed.csv"), MakeSource(1, kSeedRows).csv);
    WriteFile(dir.File("seed.ldr"), LoadSession(dir.File("seed.csv"), db, format));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("seed.ldr")}, {env}).exitCode, 0);
}

std::uint32_t LE32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

// Another program appends record 401 with python3-dbf, which leaves the CDX file as it was.
void AppendWithPython(const TTempDir& dir, const std::string& db, const std::string&) {
    WriteFile(dir.File("append.py"),
              "import dbf, sys\n"
              "t = dbf.Table(sys.argv[1])\n"
              "t.open(dbf.READ_WRITE)\n"
              "t.append((401, 'name 401', 'memo 401'))\n"
              "t.close()\n"
              "print('appended')\n");
    const std::string cdx = ReadFile(db + "/T.CDX");
    const std::string out = RunCommand("/usr/bin/python3 " + dir.File("append.py") + " " + db + "/T.DBF 2>&1");
    ASSERT_EQ(out, "appended\n") << out;
    ASSERT_TRUE(ReadFile(db + "/T.CDX") == cdx) << "python3-dbf changed the index file";
}

// The CDX file of the 400 seeded rows is put back after rows 401..420 were appended.
void PutOlderCdxBack(const TTempDir& dir, const std::string& db, const std::string& env) {
    const std::string older = ReadFile(db + "/T.CDX");
    WriteFile(dir.File("more.csv"), MakeSource(401, 20).csv);
    WriteFile(dir.File("more.ldr"), LoadSession(dir.File("more.csv"), db, "dfVisualFoxPro"));
    ASSERT_EQ(RunDalvera({"session=" + dir.File("more.ldr")}, {env}).exitCode, 0);
    WriteFile(db + "/T.CDX", older);
}

// In the first leaf of the MDX tag ID (keys of rows 1, 2, ...), the entries of rows 5 and 9
// trade places.
void SwapMdxLeafEntries(const TTempDir&, const std::string& db, const std::string&) {
    const std::string path = db + "/T.MDX";
    std::string mdx = ReadFile(path);
    constexpr std::size_t kPage = 512, kTagSize = 32, kEntry = 4 + 12;  // version 2; N keys of 12 bytes
    std::size_t tagHeader = 0;
    for (std::size_t t = 0; t < LE32(mdx, 28) % 65536 && tagHeader == 0; ++t) {
        const std::size_t entry = kPage + (t + 1) * kTagSize;
        if (mdx.compare(entry + 4, 3, std::string("ID\0", 3)) == 0) tagHeader = LE32(mdx, entry) * kPage;
    }
    ASSERT_NE(tagHeader, 0u) << "no tag ID";
    std::size_t block = LE32(mdx, tagHeader) * kPage;
    // Down the leftmost children: a block is a leaf when the link after its last entry is 0.
    for (int depth = 0; LE32(mdx, block + 8 + LE32(mdx, block) * kEntry) != 0; ++depth) {
        ASSERT_LT(depth, 8);
        block = LE32(mdx, block + 8) * kPage;
    }
    ASSERT_GT(LE32(mdx, block), 9u);
    const std::size_t a = block + 8 + 4 * kEntry, b = block + 8 + 8 * kEntry;
    ASSERT_EQ(LE32(mdx, a), 5u);
    ASSERT_EQ(LE32(mdx, b), 9u);
    std::swap_ranges(mdx.begin() + static_cast<std::ptrdiff_t>(a), mdx.begin() + static_cast<std::ptrdiff_t>(a + kEntry),
                     mdx.begin() + static_cast<std::ptrdiff_t>(b));
    WriteFile(path, mdx);
}

struct TStaleCase {
    const char* name;
    const char* format;
    const char* indexFile;
    std::function<void(const TTempDir&, const std::string& db, const std::string& env)> makeStale;
    int records;           // records in the table afterwards
    std::vector<int> ids;  // rows the stale index misses or misplaces
    const char* counts;    // what the warning says of tag ID
};

const TStaleCase kCases[] = {
    {"CdxRecordAppendedByAnotherProgram", "dfVisualFoxPro", "T.CDX", AppendWithPython, 401, {401},
     "tag ID holds 400 entries for 401 records"},
    {"OlderCdxPutBack", "dfVisualFoxPro", "T.CDX", PutOlderCdxBack, 420, {401, 410, 420},
     "tag ID holds 400 entries for 420 records"},
    {"MdxLeafEntriesSwapped", "dfdBaseIV", "T.MDX", SwapMdxLeafEntries, 400, {5, 9},
     "tag ID holds 400 entries for 400 records, 2 keys out of order"},
};

void PrintTo(const TStaleCase& c, std::ostream* os) { *os << c.name; }

class StaleIndex : public ::testing::TestWithParam<TStaleCase> {};

// Rows of these ids with the name "<word> <id>".
std::string Rows(const std::vector<int>& ids, const std::string& word) {
    std::string csv = "id,name,note\n";
    for (const int id : ids) csv += std::to_string(id) + "," + word + " " + std::to_string(id) + ",note " + std::to_string(id) + "\n";
    return csv;
}

}  // namespace

TEST_P(StaleIndex, WriteRunRebuildsItAndFindsEveryRecord) {
    const TStaleCase& c = GetParam();
    if (std::string(c.name) == "CdxRecordAppendedByAnotherProgram" && !HavePython("dbf"))
        GTEST_SKIP() << "python3-dbf is not installed (scripts/install-deps installs it)";
    TScopedConfigHome home;
    const std::string env = "XDG_CONFIG_HOME=" + home.Path();
    TTempDir dir;
    const std::string db = dir.File("db");
    ASSERT_NO_FATAL_FAILURE(CreateKeyedTable(dir, db, c.format, env));
    ASSERT_NO_FATAL_FAILURE(c.makeStale(dir, db, env));

    // "Update" by ID: the first write run finds the stale tag, says so and rebuilds the index.
    WriteFile(dir.File("update.csv"), Rows(c.ids, "renamed"));
    WriteFile(dir.File("update.ldr"), LoadSession(dir.File("update.csv"), db, c.format, 2));
    const TRunResult updated = RunDalvera({"session=" + dir.File("update.ldr"), "logfile=" + dir.File("update.log")}, {env});
    const std::string log = ReadFile(dir.File("update.log"));
    EXPECT_EQ(updated.exitCode, 0) << log;
    const std::size_t warning = log.find("[warn]\tProduction index " + db + "/" + c.indexFile);
    EXPECT_NE(warning, std::string::npos) << log;
    EXPECT_NE(log.find(c.counts, warning == std::string::npos ? 0 : warning), std::string::npos) << log;
    TTableSnapshot snapshot = CheckTableConsistent(db + "/T.DBF", false);
    for (const int id : c.ids)
        EXPECT_NE(std::find(snapshot.records.begin(), snapshot.records.end(),
                            std::to_string(id) + "|renamed " + std::to_string(id) + "|note " + std::to_string(id)),
                  snapshot.records.end())
            << "row " << id << " was not updated";

    // "Upsert" by ID updates those rows again and inserts only the new one.
    std::vector<int> upsert = c.ids;
    upsert.push_back(900);
    WriteFile(dir.File("upsert.csv"), Rows(upsert, "upserted"));
    WriteFile(dir.File("upsert.ldr"), LoadSession(dir.File("upsert.csv"), db, c.format, 3));
    const TRunResult upserted = RunDalvera({"session=" + dir.File("upsert.ldr"), "logfile=" + dir.File("upsert.log")}, {env});
    EXPECT_EQ(upserted.exitCode, 0) << ReadFile(dir.File("upsert.log"));
    snapshot = CheckTableConsistent(db + "/T.DBF", true);
    const std::vector<std::string> live = snapshot.Live();
    EXPECT_EQ(live.size(), static_cast<std::size_t>(c.records + 1));
    std::map<std::string, int> rowsById;
    for (const std::string& record : live) ++rowsById[record.substr(0, record.find('|'))];
    for (const int id : upsert) {
        EXPECT_EQ(rowsById[std::to_string(id)], 1) << "rows with ID " << id;
        EXPECT_NE(std::find(live.begin(), live.end(),
                            std::to_string(id) + "|upserted " + std::to_string(id) + "|note " + std::to_string(id)),
                  live.end())
            << "row " << id << " was not upserted";
    }

    // Searches through the tags find the records.
    auto t = NewDBFHandler(db, "T", c.format == std::string("dfVisualFoxPro") ? TDBFFormat::dfVisualFoxPro : TDBFFormat::dfdBaseIV);
    t->Open(true, false);
    for (const int id : upsert) {
        std::vector<std::int64_t> recNos;
        ASSERT_TRUE(t->IndexedSearch(t->GetFieldNo("ID"), TDBFSearchOp::soEqual, TDBFValue::Integer(id), recNos));
        ASSERT_EQ(recNos.size(), 1u) << "ID " << id;
        t->SetRecno(recNos[0]);
        ASSERT_TRUE(t->ReadRecord());
        EXPECT_EQ(t->GetFieldAsString(t->GetFieldNo("NAME")), "upserted " + std::to_string(id));
        ASSERT_TRUE(t->IndexedSearch(t->GetFieldNo("NAME"), TDBFSearchOp::soEqual,
                                     TDBFValue::Text("upserted " + std::to_string(id)), recNos));
        EXPECT_EQ(recNos.size(), 1u) << "NAME upserted " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleIndex, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
