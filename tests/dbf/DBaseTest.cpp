// The table-file handler: creating, appending, reading, editing, flagging, the journal, pack, zap,
// restructuring, damaged files and the connect modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLanguageDriver.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

// The unsigned char casts keep bytes of 0x80 and above from sign-extending before the shift.
std::uint16_t LE16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
// Two little-endian halves, the upper one shifted by 16.
std::uint32_t LE32(const std::string& s, std::size_t at) {
    return LE16(s, at) | (static_cast<std::uint32_t>(LE16(s, at + 2)) << 16);
}

// Record length 1 + 10 + 10 + 8 + 1 = 30 (the deletion flag plus the fields); header length 32 + 4
// * 32 + 1 = 161.
TDBFMembers PeopleColumns() {
    return Members({Col("NAME", "CHAR", 10), Col("AMOUNT", "NUMERIC", 10, 2), Col("BORN", "DATE"),
                    Col("ACTIVE", "LOGICAL")});
}

TEST(DBFDBase, CreatesAnEmptyTableWithTheExactLayout) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "people");
    t.Options().codePage = TDBFCodePage::dpWindowsANSILatin1;
    t.CreateTable(PeopleColumns());
    t.Close();
    const std::string f = ReadFile(dir.File("people.DBF"));
    // A 32-byte header, four 32-byte descriptors, the 0x0D terminator and the 0x1A end byte; no
    // record bytes.
    ASSERT_EQ(f.size(), 32u + 4 * 32 + 1 + 1);
    EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x03);
    // Bytes 4..7 hold the record count, 8..9 the header length and 10..11 the record length; byte
    // 29 is the language-driver byte.
    EXPECT_EQ(LE32(f, 4), 0u);
    EXPECT_EQ(LE16(f, 8), 161);
    EXPECT_EQ(LE16(f, 10), 1 + 10 + 10 + 8 + 1);
    EXPECT_EQ(static_cast<unsigned char>(f[29]), 0x03);
    // A descriptor begins with an 11-byte zero-padded name, then the type letter at 11, the length
    // at 16 and the decimals at 17.
    EXPECT_EQ(f.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(f[32 + 11], 'C');
    EXPECT_EQ(static_cast<unsigned char>(f[32 + 16]), 10);
    EXPECT_EQ(f[64 + 11], 'N');
    EXPECT_EQ(static_cast<unsigned char>(f[64 + 16]), 10);
    EXPECT_EQ(static_cast<unsigned char>(f[64 + 17]), 2);
    // The terminator sits right after the last descriptor, at 32 + 4 * 32 = 160, and the end byte
    // follows it directly.
    EXPECT_EQ(static_cast<unsigned char>(f[160]), 0x0D);
    EXPECT_EQ(static_cast<unsigned char>(f[161]), 0x1A);
}

TEST(DBFDBase, DialectLayoutsOfEmptyTables) {
    TTempDir dir;
    {  // Visual FoxPro: 264 zero bytes after the terminator; _NullFlags of 1 byte for 1 nullable field.
        auto tHandler = NewDBFHandler(dir.Path(), "vfp1", TDBFFormat::dfVisualFoxPro);
        TDBFDBase& t = *tHandler;
        t.CreateTable(Members({Col("A", "CHAR", 5, 0, true), Col("B", "INTEGER", 0, 0, false)}));
        // CreateTable adds the hidden _NullFlags field after the declared ones, so two columns
        // make three fields.
        EXPECT_EQ(t.GetFieldCount(), 3);
        EXPECT_EQ(t.GetField(2).name, "_NullFlags");
        EXPECT_EQ(t.GetField(2).length, 1u);
        EXPECT_EQ(t.GetField(2).flags, 0x05);
        EXPECT_EQ(t.GetField(1).flags, 0x02 | 0x04);
        t.Close();
        const std::string f = ReadFile(dir.File("vfp1.DBF"));
        // Header plus three descriptors, the third being _NullFlags.
        const std::size_t term = 32 + 3 * 32;
        EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x30);
        EXPECT_EQ(static_cast<unsigned char>(f[term]), 0x0D);
        EXPECT_EQ(f.substr(term + 1, 264), std::string(264, '\0'));
        // The header length counts the 264-byte area, so records start after it; the file adds
        // only the end byte.
        EXPECT_EQ(LE16(f, 8), term + 1 + 264);
        EXPECT_EQ(f.size(), term + 1 + 264 + 1);
        EXPECT_EQ(LE32(f, 32 + 12), 1u);  // VFP stores each field's record offset
        // A is C(5) at offset 1, so B starts at 1 + 5 = 6.
        EXPECT_EQ(LE32(f, 64 + 12), 6u);
    }
    {  // Nine nullable fields need two bytes of flags.
        std::vector<TDBFColumnDef> cols;
        // Nine columns with no required argument; each needs a null bit, and 9 bits take 2 bytes
        // of _NullFlags at field index 9.
        for (int i = 0; i < 9; ++i) cols.push_back(Col("F" + std::to_string(i), "NUMERIC", 3));
        auto tHandler = NewDBFHandler(dir.Path(), "vfp9", TDBFFormat::dfVisualFoxPro);
        TDBFDBase& t = *tHandler;
        t.CreateTable(Members(cols));
        EXPECT_EQ(t.GetField(9).length, 2u);
        // Eight default values and a 7 in the last field: F0..F7 set bits 0..7 of the first flag
        // byte (0xFF), while F8 is not null, so the second byte is 0.
        std::vector<TDBFValue> v(9);
        v[8] = TDBFValue::Integer(7);
        t.InsertRecord(v);
        t.Flush();
        t.First();
        ASSERT_TRUE(t.ReadRecord());
        EXPECT_TRUE(t.GetFieldNull(0));
        EXPECT_FALSE(t.GetFieldNull(8));
        const std::uint8_t* flags = t.RecordBuffer() + t.GetField(9).offset;
        EXPECT_EQ(flags[0], 0xFF);
        EXPECT_EQ(flags[1], 0x00);
    }
    {  // dBase VII: 68-byte header with the language-driver name, 48-byte descriptors.
        // The code-page name follows the first 32 header bytes, and each descriptor holds a name
        // of up to 32 bytes with the type letter at 32.
        auto tHandler = NewDBFHandler(dir.Path(), "db7", TDBFFormat::dfdBaseVII);
        TDBFDBase& t = *tHandler;
        t.CreateTable(Members({Col("LongFieldName", "INTEGER"), Col("N", "AUTOINC")}));
        t.Close();
        const std::string f = ReadFile(dir.File("db7.DBF"));
        EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x04);
        EXPECT_EQ(f.substr(32, 9), std::string("DBWINUS0\0", 9));
        EXPECT_EQ(f.substr(68, 13), "LongFieldName");
        EXPECT_EQ(f[68 + 32], 'I');
        EXPECT_EQ(f[68 + 48 + 32], '+');
        // The AUTOINC descriptor keeps its next value at byte 42, which is 1 before any insert.
        EXPECT_EQ(LE32(f, 68 + 48 + 42), 1u);
        // 68 + 2 * 48 + 1 = 165.
        EXPECT_EQ(LE16(f, 8), 68 + 2 * 48 + 1);
    }
    {  // An 11-character name fills the name area without terminator and reads back whole.
        TDBFDBase t(dir.Path(), "long11");
        t.CreateTable(Members({Col("ABCDEFGHIJK", "CHAR", 3)}));
        t.Close();
        const std::string f = ReadFile(dir.File("long11.DBF"));
        // The 11 name bytes run straight into the type letter at byte 43, so the 12 bytes read as
        // the name followed by C.
        EXPECT_EQ(f.substr(32, 12), std::string("ABCDEFGHIJKC"));
        TDBFDBase r(dir.Path(), "long11");
        r.Open(true, false);
        EXPECT_EQ(r.GetFieldName(0), "ABCDEFGHIJK");
    }
}

TEST(DBFDBase, AppendsReadBackAndKeepTheFileConsistent) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    t.CreateTable(PeopleColumns());
    t.InsertRecord(Texts({"Ann", "12.5", "2000-01-01", "T"}));
    t.InsertRecord(Texts({"Bob", "-3", "", "F"}));
    t.InsertRecord(Texts({"", "", "", ""}));
    t.Flush();
    // FileName gives the full path of the file CreateTable made.
    const std::string f = ReadFile(t.FileName());
    EXPECT_EQ(LE32(f, 4), 3u);
    EXPECT_EQ(f.size(), 161u + 3 * 30 + 1);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x1A);
    // Deletion flag ' ', NAME padded to 10, AMOUNT right-aligned in 10 with two decimals ("12.5"
    // becomes "     12.50"), the date as yyyymmdd, and T.
    EXPECT_EQ(f.substr(161, 30), " Ann            12.5020000101T");
    // Rows joins fields with |; an empty value prints as nothing, and "-3" comes back as written.
    EXPECT_EQ(Rows(t), (std::vector<std::string>{"Ann|12.5|2000-01-01|T", "Bob|-3||F", "|||"}));
    t.Close();
    TDBFDBase r(dir.Path(), "T.dbf");  // another letter case of the extension finds nothing...
    EXPECT_THROW(r.Open(true, false), EDBFError);
    // The name without an extension opens t.DBF, the file CreateTable wrote.
    TDBFDBase r2(dir.Path(), "t");
    r2.Open(true, false);
    EXPECT_EQ(r2.GetRecordCount(), 3);
}

TEST(DBFDBase, TheFileIsATableWhileABatchOfAppendsIsPending) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    // Records are written in groups of 100, so after 150 inserts one batch is on disk and 50
    // remain pending.
    t.Options().appendBatchRecords = 100;
    t.CreateTable(PeopleColumns());
    for (int i = 0; i < 150; ++i) t.InsertRecord(Texts({"R" + std::to_string(i), std::to_string(i), "", "T"}));
    // 100 records are written with their header and end byte; 50 wait in the batch. Another
    // reader (and a crash now) sees a whole table of 100 records.
    const std::string f = ReadFile(t.FileName());
    EXPECT_EQ(LE32(f, 4), 100u);
    EXPECT_EQ(f.size(), 161u + 100 * 30 + 1);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x1A);
    TDBFDBase r(dir.Path(), "t");
    r.Open(true, false);
    EXPECT_EQ(Rows(r).size(), 100u);
    // The writer itself sees its pending records.
    EXPECT_EQ(t.GetRecordCount(), 150);
    t.SetRecno(149);
    ASSERT_TRUE(t.ReadRecord());
    EXPECT_EQ(t.GetFieldAsString(0), "R149");
    // r opened while the file held 100 records; after the writer closes, a walk from First sees
    // all 150, so the reader picks up the larger count.
    t.Close();
    r.First();
    EXPECT_EQ(Rows(r).size(), 150u);
}

TEST(DBFDBase, AFieldErrorLeavesTheFileUntouched) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    t.CreateTable(PeopleColumns());
    t.InsertRecord(Texts({"Ann", "1", "2000-01-01", "T"}));
    t.Flush();
    const std::string before = ReadFile(t.FileName());
    // The name is fine, the amount does not fit N(10,2): nothing of the record is written.
    try {
        t.InsertRecord(Texts({"Carl", "123456789.5", "2000-01-01", "T"}));
        FAIL() << "no error";
    } catch (const EDBFDataError& e) {
        // The message names the field, then CRLF and the file's path.
        EXPECT_NE(std::string(e.what()).find("Invalid data for the field \"AMOUNT\".\r\n" + t.FileName()), std::string::npos);
    }
    // Month 13 fails the date field in the same way.
    EXPECT_THROW(t.InsertRecord(Texts({"Dan", "1", "2000-13-01", "T"})), EDBFDataError);
    t.Flush();
    // The failed inserts left no bytes behind: after Flush the file is identical and the count is
    // still 1.
    EXPECT_EQ(ReadFile(t.FileName()), before);
    EXPECT_EQ(t.GetRecordCount(), 1);
    // An edit that fails keeps the old record.
    t.First();
    ASSERT_TRUE(t.ReadRecord());
    // "x" is not a number for AMOUNT, so the whole edit fails.
    EXPECT_THROW(t.EditRecord(Texts({"Eve", "x", "", ""})), EDBFDataError);
    EXPECT_EQ(ReadFile(t.FileName()), before);
    EXPECT_EQ(Rows(t), std::vector<std::string>{"Ann|1|2000-01-01|T"});
}

TEST(DBFDBase, EditDeleteUndeleteAndRollback) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    t.CreateTable(PeopleColumns());
    t.InsertRecord(Texts({"Ann", "1", "2000-01-01", "T"}));
    t.InsertRecord(Texts({"Bob", "2", "2000-01-02", "F"}));
    t.Flush();
    const std::string original = ReadFile(t.FileName());

    // From here on each change is journaled so that RollbackTransaction can undo it.
    t.SetInTransaction(true);
    t.InsertRecord(Texts({"Cid", "3", "", ""}));
    t.SetRecno(0);
    ASSERT_TRUE(t.ReadRecord());
    t.EditRecord(Texts({"Anne", "1.25", "2001-02-03", "F"}));
    t.SetRecno(1);
    t.SetRecordDeleted(true);
    // Rows(t, true) includes deleted records and marks them with '*'.
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Anne|1.25|2001-02-03|F", "*Bob|2|2000-01-02|F", "Cid|3||"}));
    t.RollbackTransaction();
    // The record count is never lowered: the inserted record stays, flagged deleted.
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|1|2000-01-01|T", "Bob|2|2000-01-02|F", "*Cid|3||"}));
    // The first two records are byte for byte what they were.
    const std::string after = ReadFile(t.FileName());
    // Bytes 0..31 are skipped because the header's record count grew to 3. The original's last
    // byte is also skipped: its 0x1A sat where the third record now starts.
    EXPECT_EQ(after.substr(32, original.size() - 33), original.substr(32, original.size() - 33));

    // Undelete outside a transaction, then a rollback of an undelete restores the flag it found.
    t.SetRecno(2);
    // Cid is undeleted first, and ClearTransactionData then drops the journal, so the next
    // rollback cannot reach back past this point.
    t.SetRecordDeleted(false);
    t.ClearTransactionData();
    t.SetRecno(2);
    t.SetRecordDeleted(true);
    // Two flag changes on one record: the rollback restores the flag found before the first of
    // them (undeleted), not the one before the second.
    t.SetRecordDeleted(false);
    t.RollbackTransaction();
    EXPECT_EQ(Rows(t, true).back(), "Cid|3||");
}

TEST(DBFDBase, PackAndZap) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    t.CreateTable(PeopleColumns());
    for (int i = 0; i < 10; ++i) t.InsertRecord(Texts({"R" + std::to_string(i), std::to_string(i), "", "T"}));
    // Records 0, 3 and 9 are flagged, so seven remain after the pack.
    for (int i : {0, 3, 9}) {
        t.SetRecno(i);
        t.SetRecordDeleted(true);
    }
    t.PackTable(false, true);
    const std::vector<std::string> expected = {"R1|1||T", "R2|2||T", "R4|4||T", "R5|5||T",
                                               "R6|6||T", "R7|7||T", "R8|8||T"};
    EXPECT_EQ(Rows(t, true), expected);
    std::string f = ReadFile(t.FileName());
    EXPECT_EQ(LE32(f, 4), 7u);
    // 161 header bytes + 7 records of 30 + the end byte.
    EXPECT_EQ(f.size(), 161u + 7 * 30 + 1);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x1A);
    // The table keeps working after the file was replaced.
    t.InsertRecord(Texts({"New", "11", "", ""}));
    // The new record lands after the seven packed records.
    EXPECT_EQ(Rows(t).back(), "New|11||");

    t.ZapTable();
    EXPECT_EQ(t.GetRecordCount(), 0);
    f = ReadFile(t.FileName());
    // Zap leaves only the 161-byte header and the end byte.
    EXPECT_EQ(f.size(), 162u);
    EXPECT_EQ(LE32(f, 4), 0u);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0x1A);
    // No temporary file is left beside the table.
    t.Close();
    // ls | wc -l counting 1 means t.DBF is the only file in the folder.
    EXPECT_EQ(std::system(("test $(ls " + dir.Path() + " | wc -l) -eq 1").c_str()), 0);
}

TEST(DBFDBase, AddDropAndAlterFieldKeepTheOtherValues) {
    TTempDir dir;
    TDBFDBase t(dir.Path(), "t");
    t.CreateTable(PeopleColumns());
    t.InsertRecord(Texts({"Ann", "12.5", "2000-01-01", "T"}));
    t.InsertRecord(Texts({"Bob", "7", "", "F"}));
    t.SetRecno(1);
    t.SetRecordDeleted(true);

    t.AlterTableAddField(Members({Col("CITY", "CHAR", 8)}));
    // Existing records get an empty CITY and keep their deletion flag.
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|12.5|2000-01-01|T|", "*Bob|7||F|"}));
    t.SetRecno(0);
    ASSERT_TRUE(t.ReadRecord());
    t.EditRecord(Texts({"Ann", "12.5", "2000-01-01", "T", "Oslo"}));

    t.AlterTableDropField(Members({Col("BORN", "DATE")}));
    EXPECT_EQ(t.GetFieldNo("BORN"), -1);
    // The values after BORN shift one field to the left unchanged.
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|12.5|T|Oslo", "*Bob|7|F|"}));

    // Widen the number and turn it into text: values go through the encodings.
    t.AlterTableAlterField(Members({Col("AMOUNT", "NUMERIC", 12, 3)}));
    EXPECT_EQ(t.GetFieldLength(1), 12u);
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|12.5|T|Oslo", "*Bob|7|F|"}));
    // CHAR(6) holds the number text "12.5" and "7" without loss.
    t.AlterTableAlterField(Members({Col("AMOUNT", "CHAR", 6)}));
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|12.5|T|Oslo", "*Bob|7|F|"}));
    // A change that would lose data fails as a whole and leaves the table as it was.
    const std::string before = ReadFile(t.FileName());
    // "Ann" does not fit CHAR(2), so the alteration is refused.
    EXPECT_THROW(t.AlterTableAlterField(Members({Col("NAME", "CHAR", 2)})), EDBFDataError);
    EXPECT_EQ(ReadFile(t.FileName()), before);
    EXPECT_EQ(std::system(("test $(ls " + dir.Path() + " | wc -l) -eq 1").c_str()), 0) << "temporary file left";
    EXPECT_EQ(Rows(t, true), (std::vector<std::string>{"Ann|12.5|T|Oslo", "*Bob|7|F|"}));
    EXPECT_THROW(t.AlterTableDropField(Members({Col("NOPE", "CHAR")})), EDBFError);
    EXPECT_THROW(t.AlterTableAddField(Members({Col("A", "CHAR", 1), Col("B", "CHAR", 1)})), EDBFError);
}

TEST(DBFDBase, DamagedFilesFailWithTheFileName) {
    TTempDir dir;
    TDBFDBase good(dir.Path(), "good");
    good.CreateTable(PeopleColumns());
    good.InsertRecord(Texts({"Ann", "1", "2000-01-01", "T"}));
    good.Close();
    const std::string image = ReadFile(dir.File("good.DBF"));
    struct TDamage {
        const char* name;
        std::function<std::string(std::string)> damage;
    };
    // Writes v as a little-endian 16-bit value at offset at.
    auto set16 = [](std::string s, std::size_t at, int v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
        return s;
    };
    // Each damage starts from the same valid one-record image: a header field pointing outside the
    // file or inside the header, a record length too short for its fields, or a descriptor with a
    // length or type byte that is impossible or unsupported.
    const std::vector<TDamage> damages = {
        {"short header", [](std::string s) { return s.substr(0, 20); }},
        {"record length 0", [&](std::string s) { return set16(s, 10, 0); }},
        {"data offset past the end", [&](std::string s) { return set16(s, 8, 5000); }},
        {"data offset inside the header", [&](std::string s) { return set16(s, 8, 10); }},
        {"field beyond the record", [&](std::string s) { return set16(s, 10, 12); }},
        {"field length 0", [](std::string s) {
             s[32 + 16] = 0;
             return s;
         }},
        {"type byte 0", [](std::string s) {
             s[32 + 11] = 0;
             return s;
         }},
        {"picture field", [](std::string s) {
             s[32 + 11] = 'P';
             return s;
         }},
        {"unknown type", [](std::string s) {
             s[32 + 11] = 'Z';
             return s;
         }},
        {"C of 255 bytes", [](std::string s) {
             s[32 + 16] = static_cast<char>(255);
             return s;
         }},
        {"descriptors without terminator cut short", [&](std::string s) { return set16(s, 8, 32 + 40); }},
        {"no fields", [](std::string s) {
             // The terminator takes the place of the first descriptor, leaving the table without
             // fields.
             s[32] = 0x0D;
             return s;
         }},
    };
    // A type the dialect does not allow fails to open, unless metadata errors are ignored.
    {
        std::string s = image;
        s[32 + 2 * 32 + 11] = 'T';  // BORN, the date field, becomes a Visual FoxPro date-time (8 bytes too)
        WriteFile(dir.File("meta.dbf"), s);
        TDBFDBase strict(dir.Path(), "meta.dbf");
        EXPECT_THROW(strict.Open(true, false), EDBFError);
        TDBFDBase lenient(dir.Path(), "meta.dbf");
        // With ignoreMetadataErrors the open succeeds and the field keeps the foreign type letter.
        lenient.Options().ignoreMetadataErrors = true;
        EXPECT_NO_THROW(lenient.Open(true, false));
        EXPECT_EQ(lenient.GetFieldType(2), 'T');
    }
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string path = dir.File("bad.dbf");
        WriteFile(path, d.damage(image));
        TDBFDBase t(dir.Path(), "bad.dbf");
        try {
            t.Open(true, false);
            ADD_FAILURE() << "opened";
        } catch (const EDBFError& e) {
            // Whatever the damage, the error message carries the path of the damaged file.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST(DBFDBase, ACutFileOpensWithTheLowerCountWithoutWriting) {
    TTempDir dir;
    TDBFDBase w(dir.Path(), "t");
    w.CreateTable(PeopleColumns());
    for (int i = 0; i < 3; ++i) w.InsertRecord(Texts({"R" + std::to_string(i), "1", "", "T"}));
    w.Close();
    std::string image = ReadFile(dir.File("t.DBF"));
    // 161 + 2 * 30 + 10 bytes: two whole records and 10 bytes of the third, whose last byte is
    // overwritten with the end byte.
    image.resize(161 + 2 * 30 + 10);  // inside the third record
    image.back() = 0x1A;
    WriteFile(dir.File("t.DBF"), image);
    TDBFDBase t(dir.Path(), "t");
    t.Open(true, false);
    // The header still claims 3 records; the open counts only the whole ones.
    EXPECT_EQ(t.GetRecordCount(), 2);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{"R0|1||T", "R1|1||T"}));
    t.Close();
    // Opening did not correct the header: the file is byte for byte the cut image.
    EXPECT_EQ(ReadFile(dir.File("t.DBF")), image);
}

// A production index that is damaged (or missing) cannot be kept current: the table reads but is
// never written.
TEST(DBFDBase, AnUnusableProductionIndexMakesTheTableReadOnly) {
    TTempDir dir;
    auto wHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfdBaseIV);
    TDBFDBase& w = *wHandler;
    w.CreateTable(PeopleColumns());
    w.InsertRecord(Texts({"Ann", "1", "", "T"}));
    w.Close();
    std::string image = ReadFile(dir.File("t.DBF"));
    // A nonzero byte 28 marks the table as having a production index, so the open looks for T.mdx,
    // which here holds five bytes that are not an index.
    image[28] = 0x01;
    WriteFile(dir.File("t.DBF"), image);
    WriteFile(dir.File("T.mdx"), "index");
    auto tHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfdBaseIV);
    TDBFDBase& t = *tHandler;
    t.Open(false, false);
    EXPECT_TRUE(t.IsReadOnly());
    EXPECT_EQ(Rows(t), std::vector<std::string>{"Ann|1||T"});
    try {
        t.InsertRecord(Texts({"Bob", "2", "", "F"}));
        FAIL() << "written";
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be used"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(dir.File("T.mdx")), std::string::npos) << e.what();
        // The message says the index cannot be used, names its path and says the table is
        // read-only.
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    t.SetRecno(0);
    EXPECT_THROW(t.SetRecordDeleted(true), EDBFError);
    EXPECT_THROW(t.ZapTable(), EDBFError);
    t.Close();
    // Close wrote nothing, so the header and records are as they were.
    EXPECT_EQ(ReadFile(dir.File("t.DBF")), image);
    // Without the file, the same.
    std::rename(dir.File("T.mdx").c_str(), dir.File("T.mdx.away").c_str());
    t.Open(false, false);
    EXPECT_NE(t.ReadOnlyReason().find("is missing"), std::string::npos) << t.ReadOnlyReason();
    EXPECT_EQ(Rows(t), std::vector<std::string>{"Ann|1||T"});
    EXPECT_THROW(t.InsertRecord(Texts({"Bob", "2", "", "F"})), EDBFError);
    t.Close();
    EXPECT_EQ(ReadFile(dir.File("t.DBF")), image);
    std::rename(dir.File("T.mdx.away").c_str(), dir.File("T.mdx").c_str());
    // Dropping the index (found whatever its letter case) clears the flag and makes the table writable.
    {
        auto w2Handler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfdBaseIV);
        TDBFDBase& w2 = *w2Handler;
        // Dropping the index needs neither a prior Open nor a lowercase name.
        w2.DropIndexFile();
        EXPECT_FALSE(FileExists(dir.File("T.mdx")));
        EXPECT_FALSE(w2.IsReadOnly());
        w2.InsertRecord(Texts({"Bob", "2", "", "F"}));
        w2.Close();
        const std::string f = ReadFile(dir.File("t.DBF"));
        // The flag at byte 28 is cleared, and the insert raised the count to 2.
        EXPECT_EQ(f[28], 0);
        EXPECT_EQ(LE32(f, 4), 2u);
    }
    // A third letter case of the same name, to be found by DropTable.
    WriteFile(dir.File("T.Mdx"), "index");
    // Dropping the table finds the index file whatever its letter case.
    auto dHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfdBaseIV);
    TDBFDBase& d = *dHandler;
    d.DropTable();
    EXPECT_FALSE(FileExists(dir.File("T.Mdx")));
    EXPECT_FALSE(FileExists(dir.File("t.DBF")));
}

TEST(DBFDBase, ConnectModesMapOntoLocks) {
    TTempDir dir;
    TDBFDBase a(dir.Path(), "t");
    a.CreateTable(PeopleColumns());
    a.Close();
    // Without a connect mode the opens are shared, so two of them coexist.
    TDBFDBase shared1(dir.Path(), "t"), shared2(dir.Path(), "t"), excl(dir.Path(), "t");
    shared1.Open(true, false);
    shared2.Open(true, false);
    excl.Options().connectMode = TDBFConnectMode::cmExclusive;
    EXPECT_THROW(excl.Open(false, false), EFileLocked);  // in use: the run's log advises closing it
    // Pack needs the table to itself.
    shared1.InsertRecord(Texts({"Ann", "1", "", "T"}));
    // shared2 still has the table open, so pack fails for shared1.
    EXPECT_THROW(shared1.PackTable(false, true), EDBFError);
    shared1.Close();
    shared2.Close();
    excl.Open(false, false);
    TDBFDBase late(dir.Path(), "t");
    // While excl is open, a shared open fails as well.
    EXPECT_THROW(late.Open(true, false), EFileLocked);
    excl.InsertRecord(Texts({"Bob", "2", "", "F"}));
    excl.PackTable(false, true);  // no other open: allowed, and the table stays exclusive
    EXPECT_THROW(late.Open(true, false), EFileLocked);
    EXPECT_EQ(Rows(excl), (std::vector<std::string>{"Ann|1||T", "Bob|2||F"}));
    TDBFDBase unsafe(dir.Path(), "t");
    unsafe.Options().connectMode = TDBFConnectMode::cmUnsafe;
    // cmUnsafe opens even while excl holds the table.
    EXPECT_NO_THROW(unsafe.Open(true, false));
}

TEST(DBFDBase, SharedWritersNeverTakeTheSameRecordNumber) {
    // Two opens of one file exclude each other through their locks exactly as two processes do
    // (open-file-description locks), so two threads with a handler each stand for two programs.
    TTempDir dir;
    {
        // The creating handler closes at the end of this block, before the writers start.
        auto cHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfVisualFoxPro);
        TDBFDBase& c = *cHandler;
        c.CreateTable(Members({Col("WHO", "CHAR", 1, 0, true), Col("N", "NUMERIC", 6, 0, true), Col("ID", "AUTOINC")}));
    }
    constexpr int kPerWriter = 3000;
    // Each writer inserts kPerWriter records tagged with its letter and a running number, leaving
    // ID null for the autoincrement.
    auto writer = [&](const char* who) {
        auto tHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfVisualFoxPro);
        TDBFDBase& t = *tHandler;
        t.Options().appendBatchRecords = 7;  // many small batches interleave
        for (int i = 0; i < kPerWriter; ++i)
            t.InsertRecord({TDBFValue::Text(who), TDBFValue::Integer(i), TDBFValue::Null()});
        t.Close();
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    auto rHandler = NewDBFHandler(dir.Path(), "t", TDBFFormat::dfVisualFoxPro);
    TDBFDBase& r = *rHandler;
    r.Open(true, false);
    EXPECT_EQ(r.GetRecordCount(), 2 * kPerWriter);
    std::set<std::string> rows;
    std::set<std::int64_t> ids;
    for (r.First(); !r.Eof(); r.Next()) {
        ASSERT_TRUE(r.ReadRecord());
        // The letter plus the number is unique per insert, so 6000 distinct keys mean no record
        // overwrote another.
        rows.insert(r.GetFieldAsString(0) + r.GetFieldAsString(1));
        ids.insert(r.GetFieldValue(2).i);
    }
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(2 * kPerWriter));
    // Autoincrement values are unique too, and the descriptor continues after the last one.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kPerWriter));
    EXPECT_EQ(*ids.begin(), 1);
    // IDs run from 1 to 6000 without gaps, since the set holds 6000 values.
    EXPECT_EQ(*ids.rbegin(), 2 * kPerWriter);
    EXPECT_EQ(r.GetField(2).autoincNext, static_cast<std::uint32_t>(2 * kPerWriter + 1));
    const std::string f = ReadFile(r.FileName());
    // Header length (bytes 8 and 9) + 6000 records + the end byte: every record sits in its own
    // slot with nothing between them.
    EXPECT_EQ(f.size(), r.HeaderByte(8) + (r.HeaderByte(9) << 8) + 2u * kPerWriter * r.RecordLength() + 1);
}

TEST(DBFDBase, DescribeFieldReportsDataTypes) {
    TTempDir dir;
    auto tHandler = NewDBFHandler(dir.Path(), "v", TDBFFormat::dfVisualFoxPro);
    TDBFDBase& t = *tHandler;
    t.CreateTable(Members({Col("C", "CHAR", 3, 0, true), Col("V", "VARCHAR", 5), Col("I", "INTEGER", 0, 0, true),
                           Col("AI", "AUTOINC"), Col("N", "NUMERIC", 5, 1), Col("D", "DATE"), Col("T", "DATETIME"),
                           Col("L", "LOGICAL"), Col("B", "DOUBLE"), Col("Y", "CURRENCY"), Col("Q", "VARBINARY", 4)}));
    // Twelve entries for eleven columns: GetFieldCount also counts the hidden _NullFlags field.
    const std::vector<std::pair<int, std::string>> expected = {
        {2501, "Char"},    {2503, "VarChar"}, {2509, "Integer"}, {552, "Autoincrement"}, {2515, "Numeric"},
        {2517, "Date"},    {2518, "Time"},    {2520, "Logical"}, {2513, "Double"},       {551, "Currency"},
        {2523, "Blob"},    {2522, "VarBinary"}};
    ASSERT_EQ(t.GetFieldCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < t.GetFieldCount(); ++i) {
        const TDBFFieldDesc d = t.DescribeField(i);
        EXPECT_EQ(d.dataType, expected[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(d.dataTypeName, expected[static_cast<std::size_t>(i)].second) << i;
    }
    // C is created with true as its fifth argument and reads as required; V, created without it,
    // does not.
    EXPECT_TRUE(t.DescribeField(0).required);
    EXPECT_FALSE(t.DescribeField(1).required);
    // Values of every Visual FoxPro type survive a round trip through the file, nulls included.
    t.InsertRecord(Texts({"abc", "xy", "-5", "", "1.5", "2000-01-01", "2000-01-01 12:00:01", "T", "2.25", "1.5", "ab"}));
    t.InsertRecord({TDBFValue::Text("d"), TDBFValue::Null(), TDBFValue::Integer(0), TDBFValue::Null(), TDBFValue::Null(),
                    TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null(),
                    TDBFValue::Null()});
    EXPECT_EQ(Rows(t), (std::vector<std::string>{"abc|xy|-5|1|1.5|2000-01-01|2000-01-01 12:00:01|T|2.25|1.5|ab",
                                                  "d||0|2|||||||"}));
    // _NullFlags: V has bits 1 (length) and 2 (null); N, D, T, L, B, Y bits 3..8; Q bits 9 and 10.
    ASSERT_EQ(t.GetField(11).name, "_NullFlags");
    ASSERT_EQ(t.GetField(11).length, 2u);
    t.First();
    ASSERT_TRUE(t.ReadRecord());
    const std::uint8_t* flags = t.RecordBuffer() + t.GetField(11).offset;
    EXPECT_EQ(flags[0], 0x01);  // "xy" is shorter than V(5): length bit set, last byte 2
    EXPECT_EQ(flags[1], 0x01);  // "ab" in Q(4): likewise
    // V's last byte holds the real length, 2, of "xy".
    EXPECT_EQ(t.RecordBuffer()[t.GetField(1).offset + 4], 2);
    t.Next();
    ASSERT_TRUE(t.ReadRecord());
    // flags points into the record buffer, which ReadRecord refilled, so it now shows the second
    // record's bits.
    EXPECT_EQ(flags[0], 0xFF);
    EXPECT_EQ(flags[1], 0x03);
}

TEST(DBFDBase, LanguageDriversAndTableEncoding) {
    EXPECT_EQ(TDBFLanguageDriverTable::FromLangDrv(0x03), TDBFCodePage::dpWesternEuropeanANSI);
    EXPECT_EQ(TDBFLanguageDriverTable::FromLangDrv(0x6A), TDBFCodePage::dpGreekDOS);
    EXPECT_EQ(TDBFLanguageDriverTable::FromLangDrv(0xC9), TDBFCodePage::dpCyrillicANSI);
    // A driver byte without an entry gives the default code page.
    EXPECT_EQ(TDBFLanguageDriverTable::FromLangDrv(0xF0), TDBFCodePage::dpDefault);
    EXPECT_EQ(TDBFLanguageDriverTable::DBase7Name(TDBFCodePage::dpUnitedStatesOEM), "DB437US0");
    EXPECT_EQ(TDBFLanguageDriverTable::DBase7Name(TDBFCodePage::dpWesternEuropeanANSI), "DBWINWE0");
    EXPECT_EQ(TDBFLanguageDriverTable::DBase7Name(TDBFCodePage::dpDefault), "DBWINUS0");
    // The name lookup ignores letter case; an unknown name gives code page 0.
    EXPECT_EQ(TDBFLanguageDriverTable::CodePageFromDBase7Name("db437us0"), 437);
    EXPECT_EQ(TDBFLanguageDriverTable::CodePageFromDBase7Name("DBWINWE0"), 1252);
    EXPECT_EQ(TDBFLanguageDriverTable::CodePageFromDBase7Name("DBWINRU0"), 1251);
    EXPECT_EQ(TDBFLanguageDriverTable::CodePageFromDBase7Name("XX437"), 0);
    // Every entry's code page is one the table encoding can use, except the two DOS and Mac
    // pages that neither iconv nor a built-in table provides.
    for (int i = 1; i < kDBFCodePageCount; ++i) {
        const auto& e = TDBFLanguageDriverTable::Entry(static_cast<TDBFCodePage>(i));
        if (e.codePage == 895 || e.codePage == 10006) continue;
        EXPECT_TRUE(TDBFEncoding::IsSupported(e.codePage)) << e.codePage;
    }

    // Mazovia (620), which iconv lacks: code page 437 with the Polish letters in 18 places.
    const TDBFEncoding& maz = TDBFEncoding::Get(620);
    const std::string polish = "\xC4\x85\xC4\x87\xC4\x99\xC5\x82\xC5\x84\xC3\xB3\xC5\x9B\xC5\xBA\xC5\xBC"
                               "\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xB9\xC5\xBB";  // ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ
    std::string bytes, back;
    EXPECT_TRUE(maz.Encode(polish, bytes));
    EXPECT_EQ(bytes, "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1");
    maz.Decode(bytes, back);
    EXPECT_EQ(back, polish);
    EXPECT_FALSE(maz.Encode("\xC3\xB2", bytes));  // ò: its 437 place holds Ć

    TTempDir dir;
    TDBFDBase t(dir.Path(), "ru");
    t.Options().codePage = TDBFCodePage::dpCyrillicANSI;
    t.CreateTable(Members({Col("S", "CHAR", 6)}));
    t.InsertRecord(Texts({"\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"}));  // "Жизнь"
    t.Close();
    const std::string f = ReadFile(dir.File("ru.DBF"));
    // 0xC9 is the driver byte FromLangDrv maps back to dpCyrillicANSI above.
    EXPECT_EQ(static_cast<unsigned char>(f[29]), 0xC9);
    // The record starts at 32 + 32 + 1 = 65, and S begins after its deletion flag, at 66.
    EXPECT_EQ(f.substr(32 + 32 + 1 + 1, 5), "\xC6\xE8\xE7\xED\xFC");
    TDBFDBase r(dir.Path(), "ru");  // no option: the header names the code page
    r.Open(true, false);
    EXPECT_EQ(Rows(r), std::vector<std::string>{"\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"});
}

TEST(DBFDBase, DBase7IntegersAndAutoincrement) {
    TTempDir dir;
    auto tHandler = NewDBFHandler(dir.Path(), "d7", TDBFFormat::dfdBaseVII);
    TDBFDBase& t = *tHandler;
    t.CreateTable(Members({Col("Id", "AUTOINC"), Col("Qty", "INTEGER"), Col("At", "TIMESTAMP"), Col("X", "DOUBLE")}));
    t.InsertRecord({TDBFValue::Null(), TDBFValue::Integer(1), TDBFValue::Text("2000-01-01 10:20:30"), TDBFValue::Float(-0.5)});
    t.InsertRecord({TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null(), TDBFValue::Null()});
    t.Close();
    const std::string f = ReadFile(dir.File("d7.DBF"));
    // First record at 68 + 4 * 48 + 1 = 261.
    const std::size_t rec = 68 + 4 * 48 + 1;
    // Id and Qty are both 1, stored big-endian with the sign bit flipped: 1 becomes 0x80000001.
    EXPECT_EQ(f.substr(rec + 1, 8), std::string("\x80\x00\x00\x01\x80\x00\x00\x01", 8));
    EXPECT_EQ(LE32(f, 68 + 42), 3u);  // next autoincrement value, rewritten in the descriptor
    auto rHandler = NewDBFHandler(dir.Path(), "d7", TDBFFormat::dfdBaseVII);
    TDBFDBase& r = *rHandler;
    r.Open(true, false);
    // An all-zero integer reads as null, not as -2147483648.
    EXPECT_EQ(Rows(r), (std::vector<std::string>{"1|1|2000-01-01 10:20:30|-0.5", "2|||0"}));
    EXPECT_EQ(DetectDBFFormat(dir.File("d7.DBF")), TDBFFormat::dfdBaseVII);
}

}  // namespace
}  // namespace dalvera

namespace dalvera {
namespace {

using namespace dalvera::test;

// A dBase VII table whose properties area (between the terminator and the data) holds `props`.
std::string WithProperties(const std::string& image, std::size_t dataOffset, const std::string& props) {
    // The header length in bytes 8..9 grows by the size of props, so the data offset moves past
    // the inserted area; for example, 165 + 50 = 215.
    std::string out = image.substr(0, dataOffset) + props + image.substr(dataOffset);
    const std::size_t newOffset = dataOffset + props.size();
    out[8] = static_cast<char>(newOffset & 0xFF);
    out[9] = static_cast<char>(newOffset >> 8);
    return out;
}

// A 15-byte descriptor: field number at 2, property at 4, type at 5, the value's offset at 11 and
// its length at 13; each is written as a single byte, so values above 255 do not fit.
std::string Descriptor(int field, int prop, int type, int dataOffset, int dataLength) {
    std::string d(15, '\0');
    d[2] = static_cast<char>(field);
    d[4] = static_cast<char>(prop);
    d[5] = static_cast<char>(type);
    d[6] = 2;
    d[11] = static_cast<char>(dataOffset);
    d[13] = static_cast<char>(dataLength);
    return d;
}

TEST(DBFDBase, DBase7PropertiesGiveRequiredFieldsAndDefaults) {
    TTempDir dir;
    {
        auto tHandler = NewDBFHandler(dir.Path(), "p", TDBFFormat::dfdBaseVII);
        TDBFDBase& t = *tHandler;
        t.CreateTable(Members({Col("Name", "CHAR", 10), Col("Qty", "INTEGER")}));
        t.InsertRecord(Texts({"Ann", "3"}));
    }
    const std::string image = ReadFile(dir.File("p.DBF"));
    const std::size_t dataOffset = 68 + 2 * 48 + 1;
    // A 16-byte area header with the descriptor count at byte 0 and 16 at byte 2, followed by the
    // descriptors and then the value data.
    auto props = [](const std::vector<std::string>& descriptors, const std::string& data) {
        std::string h(16, '\0');
        h[0] = static_cast<char>(descriptors.size());
        h[2] = 16;
        for (const std::string& d : descriptors) h += d;
        return h + data;
    };
    // Value offsets count from the start of the area: 16 header bytes plus two 15-byte descriptors
    // put the data at 46.
    const int dataAt = 16 + 2 * 15;
    // Field 1 gets property 1 with no value; field 2 gets property 4 with a 4-byte value of 5,
    // stored in the same sign-flipped big-endian form as the integers.
    WriteFile(dir.File("p.DBF"),
              WithProperties(image, dataOffset,
                             props({Descriptor(1, 1, 1, 0, 0), Descriptor(2, 4, 11, dataAt, 4)},
                                   std::string("\x80\x00\x00\x05", 4))));
    {
        auto tHandler = NewDBFHandler(dir.Path(), "p", TDBFFormat::dfdBaseVII);
        TDBFDBase& t = *tHandler;
        t.Options().allFieldsAsNullable = true;  // so that "required" comes from the property alone
        t.Open(true, false);
        EXPECT_TRUE(t.DescribeField(0).required);
        EXPECT_FALSE(t.DescribeField(0).defaultValue.has_value());
        EXPECT_FALSE(t.DescribeField(1).required);
        EXPECT_EQ(t.DescribeField(1).defaultValue.value_or("none"), "5");
        EXPECT_EQ(Rows(t), std::vector<std::string>{"Ann|3"});
    }
    struct TBad {
        const char* name;
        std::string props;
        const char* message;
    };
    // Each bad area must fail to open with its own message and the table's path.
    const std::vector<TBad> bad = {
        {"unknown property", props({Descriptor(1, 5, 1, 0, 0)}, ""), "Unknown prop type 5"},
        {"default on a memo", props({Descriptor(1, 4, 3, 31, 1)}, "x"), "Not supported: types memo, binary, blob in props"},
        {"value outside the area", props({Descriptor(2, 4, 11, 200, 4)}, ""), "error: readed"},
        {"no such field", props({Descriptor(7, 1, 1, 0, 0)}, ""), "does not exist"},
        {"descriptors beyond the area", std::string("\x09\x00\x10\x00", 4) + std::string(12, '\0') + "x", "error: readed"},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.name);
        WriteFile(dir.File("p.DBF"), WithProperties(image, dataOffset, b.props));
        auto tHandler = NewDBFHandler(dir.Path(), "p", TDBFFormat::dfdBaseVII);
        TDBFDBase& t = *tHandler;
        try {
            t.Open(true, false);
            ADD_FAILURE() << "opened";
        } catch (const EDBFError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(dir.File("p.DBF")), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace dalvera
