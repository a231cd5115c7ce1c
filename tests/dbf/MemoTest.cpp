// Memo fields in every dialect: tables written with memos read back here (after detecting the
// dialect) and in python3-dbfread / python3-dbf; the memo file layouts byte by byte; damaged memo
// files; memo pack and the memo file following its fields through ALTER TABLE.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/memo/UDBFClipperMemo.h"
#include "dbf/memo/UDBFMemoFile.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

std::uint64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::unique_ptr<TDBFDBase> OpenDetected(const std::string& folder, const std::string& file) {
    const TDBFFormat format = DetectDBFFormat(IncludeTrailingPathDelimiter(folder) + file);
    auto t = NewDBFHandler(folder, file, format);
    t->Open(false, false);
    return t;
}

std::string Big(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; s.size() < n; ++i) s.append("line ").append(std::to_string(i)).append("\r\n");
    s.resize(n);
    s.back() = '.';  // no trailing blanks, which some readers strip
    return s;
}

// Non-ASCII text every Windows-1252 table can hold, with a CR LF line end.
const std::string kAccented = "Zeile eins: \xC3\x84pfel, caf\xC3\xA9\r\nzweite Zeile \xE2\x80\x94 \xC2\xBD";

struct TDialect {
    TDBFFormat format;
    const char* file;        // table file
    const char* memoExt;     // memo file written beside it
    std::uint8_t version;    // with memo
    std::uint8_t versionNo;  // without memo
    std::uint8_t flags;      // header byte 28 with memo
    TDBFFormat detected;     // what detection makes of the file
    const char* extraType;   // a type word of the dialect's own, or nullptr
};

const TDialect kDialects[] = {
    {TDBFFormat::dfdBaseIII, "d3.dbf", ".dbt", 0x83, 0x03, 0x00, TDBFFormat::dfdBaseIII, nullptr},
    {TDBFFormat::dfdBaseIV, "d4.dbf", ".dbt", 0x8B, 0x03, 0x00, TDBFFormat::dfdBaseV, "FLOAT"},
    {TDBFFormat::dfdBaseV, "d5.dbf", ".dbt", 0x8B, 0x03, 0x00, TDBFFormat::dfdBaseV, "FLOAT"},
    {TDBFFormat::dfdBaseVII, "d7.dbf", ".dbt", 0x8C, 0x04, 0x00, TDBFFormat::dfdBaseVII, "INTEGER"},
    {TDBFFormat::dfFoxPro2, "fp.dbf", ".fpt", 0xF5, 0x03, 0x02, TDBFFormat::dfFoxPro2, "FLOAT"},
    {TDBFFormat::dfVisualFoxPro, "vf.dbf", ".fpt", 0x30, 0x30, 0x02, TDBFFormat::dfVisualFoxPro, "DATETIME"},
    {TDBFFormat::dfHiPerSix, "hs.dbf", ".smt", 0xE5, 0x03, 0x00, TDBFFormat::dfHiPerSix, nullptr},
    {TDBFFormat::dfCodebase, "cb.dbf", ".fpt", 0xF5, 0x03, 0x02, TDBFFormat::dfFoxPro2, nullptr},
    {TDBFFormat::dfClipper, "cl.dbf", ".dbt", 0x83, 0x03, 0x00, TDBFFormat::dfdBaseIII, nullptr},
};

TDBFMembers MemoMembers(const TDialect& d, bool withMemo) {
    std::vector<TDBFColumnDef> cols = {Col("NAME", "CHAR", 20), Col("QTY", "NUMERIC", 8, 2), Col("DAY", "DATE"),
                                       Col("OK", "LOGICAL")};
    if (withMemo) cols.push_back(Col("NOTES", "MEMO"));
    if (d.extraType) cols.push_back(Col("EXTRA", d.extraType));
    return Members(cols);
}

std::vector<TDBFValue> Row(const TDialect& d, const std::string& name, const std::string& memo) {
    std::vector<TDBFValue> v = {TDBFValue::Text(name), TDBFValue::Float(12.5), TDBFValue::Text("2024-02-29"),
                                TDBFValue::Integer(1), memo.empty() ? TDBFValue::Null() : TDBFValue::Text(memo)};
    if (d.extraType) v.push_back(std::string(d.extraType) == "DATETIME" ? TDBFValue::Text("2024-02-29 10:11:12")
                                                                       : TDBFValue::Integer(7));
    return v;
}

const std::vector<std::pair<std::string, std::string>>& MemoRows() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"big", Big(100 * 1024)}, {"accented", kAccented}, {"empty", ""}, {"short", "x"}};
    return rows;
}

// Every dialect: a table with a memo field written through the handler reads back equal after
// detection, and carries the version byte and header flags other programs of its dialect expect.
TEST(DBFMemo, EveryDialectRoundTripsMemos) {
    TTempDir dir;
    for (const TDialect& d : kDialects) {
        SCOPED_TRACE(DBFFormatName(d.format));
        {
            auto t = NewDBFHandler(dir.Path(), d.file, d.format);
            t->CreateTable(MemoMembers(d, true));
            for (const auto& [name, memo] : MemoRows()) t->InsertRecord(Row(d, name, memo));
            t->Close();
        }
        const std::string table = dir.File(d.file);
        const std::string memoFile = ChangeFileExt(table, d.memoExt);
        ASSERT_TRUE(FileExists(memoFile));
        const std::string head = ReadFile(table);
        EXPECT_EQ(static_cast<std::uint8_t>(head[0]), d.version);
        EXPECT_EQ(static_cast<std::uint8_t>(head[28]) & 0x02, d.flags);
        EXPECT_EQ(DetectDBFFormat(table), d.detected);

        auto r = OpenDetected(dir.Path(), d.file);
        const int memoNo = r->GetFieldNo("NOTES");
        ASSERT_GE(memoNo, 0);
        std::size_t i = 0;
        for (r->First(); !r->Eof(); r->Next(), ++i) {
            ASSERT_TRUE(r->ReadRecord());
            ASSERT_LT(i, MemoRows().size());
            EXPECT_EQ(r->GetFieldAsString(0), MemoRows()[i].first);
            EXPECT_EQ(r->GetFieldAsString(1), "12.5");
            EXPECT_EQ(r->GetFieldAsString(2), "2024-02-29");
            EXPECT_EQ(r->GetFieldAsString(3), "T");
            EXPECT_EQ(r->GetFieldAsString(memoNo), MemoRows()[i].second) << MemoRows()[i].first;
            if (d.extraType) {
                EXPECT_FALSE(r->GetFieldNull(r->GetFieldNo("EXTRA")));
            }
        }
        EXPECT_EQ(i, MemoRows().size());
        r->Close();

        // Without memo fields: the plain version byte, no memo flag, no memo file.
        const std::string plain = std::string("n") + d.file;
        auto p = NewDBFHandler(dir.Path(), plain, d.format);
        p->CreateTable(MemoMembers(d, false));
        p->Close();
        const std::string plainHead = ReadFile(dir.File(plain));
        EXPECT_EQ(static_cast<std::uint8_t>(plainHead[0]), d.versionNo);
        EXPECT_EQ(static_cast<std::uint8_t>(plainHead[28]) & 0x02, 0);
        EXPECT_FALSE(FileExists(ChangeFileExt(dir.File(plain), d.memoExt)));
    }
}

// The tables above, read by the independent readers: dbfread for every dialect it knows (all but
// dBase VII and HiPer-Six; memo text included), python3-dbf for the dBase III, Clipper, FoxPro 2,
// Codebase and Visual FoxPro ones.
TEST(DBFMemo, PeersReadOurMemos) {
    const bool dbfread = HavePython("dbfread"), pydbf = HavePython("dbf");
    if (!dbfread && !pydbf) GTEST_SKIP() << "neither python3-dbfread nor python3-dbf is installed";
    TTempDir dir;
    for (const TDialect& d : kDialects) {
        SCOPED_TRACE(DBFFormatName(d.format));
        auto t = NewDBFHandler(dir.Path(), d.file, d.format);
        t->CreateTable(MemoMembers(d, true));
        for (const auto& [name, memo] : MemoRows()) t->InsertRecord(Row(d, name, memo));
        t->Close();
        // Per row "name:length of the decoded memo:first 20 characters of the big one"; the
        // accented text is compared whole inside the script.
        const std::string table = dir.File(d.file);
        if (dbfread && d.format != TDBFFormat::dfHiPerSix && d.format != TDBFFormat::dfdBaseVII) {
            const std::string script =
                "import sys, dbfread\n"
                "t = dbfread.DBF(sys.argv[1], encoding=\"cp1252\")\n"
                "out = []\n"
                "for r in t:\n"
                "    m = r[\"NOTES\"] or \"\"\n"
                "    if r[\"NAME\"] == \"accented\": assert m == \"Zeile eins: \\u00c4pfel, caf\\u00e9\\r\\nzweite Zeile \\u2014 \\u00bd\", repr(m)\n"
                "    out.append(\"%s:%d:%s\" % (r[\"NAME\"], len(m), m[:20] if r[\"NAME\"] == \"big\" else \"\"))\n"
                "print(\"|\".join(out))\n";
            const std::string got = RunCommand("/usr/bin/python3 -c '" + script + "' '" + table + "' 2>&1");
            EXPECT_EQ(got, "big:" + std::to_string(100 * 1024) + ":" + Big(100 * 1024).substr(0, 20) +
                               "|accented:41:|empty:0:|short:1:\n");
        }
        const bool dbfKnows = d.format == TDBFFormat::dfdBaseIII || d.format == TDBFFormat::dfFoxPro2 ||
                              d.format == TDBFFormat::dfVisualFoxPro || d.format == TDBFFormat::dfClipper ||
                              d.format == TDBFFormat::dfCodebase;
        if (pydbf && dbfKnows) {
            const std::string script =
                "import sys, dbf\n"
                "t = dbf.Table(sys.argv[1], codepage=\"cp1252\")\n"
                "t.open()\n"
                "out = []\n"
                "for r in t:\n"
                "    m = (r.notes or \"\").rstrip() if isinstance(r.notes, str) else \"\"\n"
                "    out.append(\"%s:%d\" % (r.name.strip(), len(m)))\n"
                "print(\"|\".join(out))\n";
            const std::string got = RunCommand("/usr/bin/python3 -c '" + script + "' '" + table + "' 2>&1");
            EXPECT_EQ(got, "big:" + std::to_string(100 * 1024) + "|accented:41|empty:0|short:1\n");
        }
    }
}

// Binary memo fields keep every byte whatever the table's code page; memo text goes through it.
TEST(DBFMemo, BinaryContentsAreNeverConverted) {
    TTempDir dir;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
    const struct {
        TDBFFormat format;
        const char* file;
        const char* memo;
        std::vector<const char*> binaryTypes;
    } cases[] = {
        {TDBFFormat::dfdBaseV, "b5.dbf", "b5.dbt", {"BINARY", "GENERAL"}},
        {TDBFFormat::dfdBaseVII, "b7.dbf", "b7.dbt", {"BINARY"}},
        {TDBFFormat::dfFoxPro2, "bf.dbf", "bf.fpt", {"GENERAL"}},
        {TDBFFormat::dfVisualFoxPro, "bv.dbf", "bv.fpt", {"BLOB", "GENERAL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<TDBFColumnDef> cols = {Col("TXT", "MEMO")};
        std::vector<TDBFValue> row = {TDBFValue::Text(russian)};
        for (std::size_t i = 0; i < c.binaryTypes.size(); ++i) {
            cols.push_back(Col("BIN" + std::to_string(i), c.binaryTypes[i]));
            row.push_back(TDBFValue::Blob(bytes));
        }
        {
            auto t = NewDBFHandler(dir.Path(), c.file, c.format);
            t->Options().codePage = TDBFCodePage::dpRussianDOS;
            t->CreateTable(Members(cols));
            t->InsertRecord(row);
            t->Close();
        }
        // Code page 866 holds "Привет" as 8F E0 A8 A2 A5 E2.
        EXPECT_NE(ReadFile(dir.File(c.memo)).find("\x8F\xE0\xA8\xA2\xA5\xE2"), std::string::npos);
        auto r = OpenDetected(dir.Path(), c.file);
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldValue(0).s, russian);
        for (std::size_t i = 1; i < cols.size(); ++i) {
            const TDBFValue v = r->GetFieldValue(static_cast<int>(i));
            EXPECT_EQ(v.kind, TDBFValueKind::vkBlob);
            EXPECT_EQ(v.s, bytes) << cols[i].typeName;
        }
    }
    // A FoxPro memo run marked binary (type 0, a picture) in a memo field reads as its bytes.
    std::string fpt = ReadFile(dir.File("bf.fpt"));
    fpt[512 + 3] = 0;
    WriteFile(dir.File("bf.fpt"), fpt);
    auto r = OpenDetected(dir.Path(), "bf.dbf");
    r->Options().codePage = TDBFCodePage::dpRussianDOS;
    r->First();
    ASSERT_TRUE(r->ReadRecord());
    const TDBFValue v = r->GetFieldValue(0);
    EXPECT_EQ(v.kind, TDBFValueKind::vkBlob);
    EXPECT_EQ(v.s, "\x8F\xE0\xA8\xA2\xA5\xE2");
    // ... and stays binary when the memo file is packed.
    r->Close();
    r->Options().connectMode = TDBFConnectMode::cmExclusive;
    r->PackTable(true, false);
    r->First();
    ASSERT_TRUE(r->ReadRecord());
    EXPECT_EQ(r->GetFieldValue(0).kind, TDBFValueKind::vkBlob);
    EXPECT_EQ(r->GetFieldValue(0).s, "\x8F\xE0\xA8\xA2\xA5\xE2");
}

// Two handlers sharing a table append memos in turn: each takes the memo file's next free block
// as the other left it, so no memo overwrites another.
TEST(DBFMemo, SharedWritersDoNotOverwriteEachOther) {
    TTempDir dir;
    {
        auto t = NewDBFHandler(dir.Path(), "s.dbf", TDBFFormat::dfFoxPro2);
        t->CreateTable(Members({Col("K", "CHAR", 6), Col("M", "MEMO")}));
        t->Close();
    }
    auto a = NewDBFHandler(dir.Path(), "s.dbf", TDBFFormat::dfFoxPro2);
    auto b = NewDBFHandler(dir.Path(), "s.dbf", TDBFFormat::dfFoxPro2);
    a->Options().appendBatchRecords = b->Options().appendBatchRecords = 1;
    for (int i = 0; i < 20; ++i) {
        TDBFDBase& w = i % 2 ? *b : *a;
        w.InsertRecord({TDBFValue::Text("r" + std::to_string(i)), TDBFValue::Text("memo " + std::to_string(i) + Big(100 + i))});
    }
    a->Close();
    b->Close();
    auto r = OpenDetected(dir.Path(), "s.dbf");
    int n = 0;
    for (r->First(); !r->Eof(); r->Next(), ++n) {
        ASSERT_TRUE(r->ReadRecord());
        const std::string k = r->GetFieldAsString(0);
        EXPECT_EQ(r->GetFieldAsString(1), "memo " + k.substr(1) + Big(100 + std::stoi(k.substr(1))));
    }
    EXPECT_EQ(n, 20);
}

// FoxPro 2 references past block 9999 (about 640 KB of memos) still point at the right memo.
TEST(DBFMemo, FoxProBeyondTenThousandBlocks) {
    TTempDir dir;
    const int rows = 10050;
    {
        auto t = NewDBFHandler(dir.Path(), "many.dbf", TDBFFormat::dfFoxPro2);
        t->CreateTable(Members({Col("N", "NUMERIC", 6), Col("M", "MEMO")}));
        for (int i = 0; i < rows; ++i)
            t->InsertRecord({TDBFValue::Integer(i), TDBFValue::Text("memo number " + std::to_string(i))});
        t->Close();
    }
    EXPECT_GT(FileSizeOf(dir.File("many.fpt")), 10000u * 64u);
    auto r = OpenDetected(dir.Path(), "many.dbf");
    int i = 0;
    for (r->First(); !r->Eof(); r->Next(), ++i) {
        ASSERT_TRUE(r->ReadRecord());
        ASSERT_EQ(r->GetFieldAsString(1), "memo number " + std::to_string(i));
    }
    EXPECT_EQ(i, rows);
}

// The memo file layouts, byte by byte.
TEST(DBFMemo, FileLayouts) {
    TTempDir dir;
    auto blocks = [](TDBFMemoFile& m, const std::string& data) {
        const std::uint32_t before = m.NextBlock();
        const std::uint32_t at = m.Write(data);
        EXPECT_EQ(at, before);
        return m.NextBlock() - before;
    };
    {  // FoxPro: 512-byte header, first memo at block 8 (byte 512), type 1 and length big-endian.
        auto t = NewDBFHandler(dir.Path(), "f.dbf", TDBFFormat::dfFoxPro2);
        t->CreateTable(Members({Col("M", "MEMO")}));
        EXPECT_EQ(FileSizeOf(dir.File("f.fpt")), 512u);
        t->InsertRecord({TDBFValue::Text("abc")});
        t->Close();
        const std::string fpt = ReadFile(dir.File("f.fpt"));
        ASSERT_EQ(fpt.size(), 576u);
        EXPECT_EQ(fpt.substr(0, 8), std::string("\0\0\0\x09\0\0\0\x40", 8));
        EXPECT_EQ(fpt.substr(512, 11), std::string("\0\0\0\x01\0\0\0\x03" "abc", 11));
        const std::string dbf = ReadFile(dir.File("f.dbf"));
        const std::size_t dataOffset = static_cast<std::uint8_t>(dbf[8]) | (static_cast<std::uint8_t>(dbf[9]) << 8);
        EXPECT_EQ(dbf.substr(dataOffset + 1, 10), "         8");
    }
    {  // FoxPro block size 0 means 1-byte blocks: the memo at byte 512 is block 512.
        std::string fpt = ReadFile(dir.File("f.fpt"));
        fpt[6] = fpt[7] = 0;
        WriteFile(dir.File("f0.fpt"), fpt);
        std::string dbf = ReadFile(dir.File("f.dbf"));
        const std::size_t dataOffset = static_cast<std::uint8_t>(dbf[8]) | (static_cast<std::uint8_t>(dbf[9]) << 8);
        dbf.replace(dataOffset + 1, 10, "       512");
        WriteFile(dir.File("f0.dbf"), dbf);
        auto r = NewDBFHandler(dir.Path(), "f0.dbf", TDBFFormat::dfFoxPro2);
        r->Open(true, false);
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldAsString(0), "abc");
    }
    {  // dBase III: 510 bytes + 2 terminators fill one block; 511 need two; 0x1A ends the memo.
        auto t = NewDBFHandler(dir.Path(), "d.dbf", TDBFFormat::dfdBaseIII);
        t->CreateTable(Members({Col("M", "MEMO")}));
        t->Close();
        TDBFMemoFile m(dir.File("d.dbt"));
        m.Open(true);
        EXPECT_EQ(m.NextBlock(), 1u);
        EXPECT_EQ(blocks(m, std::string(510, 'a')), 1u);
        EXPECT_EQ(blocks(m, std::string(511, 'b')), 2u);
        // A memo holding 0x1A would read back cut: it is refused, and one written by another
        // program reads up to that byte.
        EXPECT_THROW(m.Write(std::string("before\x1A" "after", 12)), EConvertError);
        const std::uint32_t cut = m.Write("before-after");
        std::string dbt = ReadFile(dir.File("d.dbt"));
        dbt[cut * 512 + 6] = '\x1A';
        WriteFile(dir.File("d.dbt"), dbt);
        std::string out;
        m.Read(cut, 0, out);
        EXPECT_EQ(out, "before");
        m.Read(1, 0, out);
        EXPECT_EQ(out, std::string(510, 'a'));
        EXPECT_EQ(dbt.substr(0, 4), std::string("\x05\0\0\0", 4));
        EXPECT_EQ(dbt.substr(512 + 510, 2), "\x1A\x1A");
        auto w = NewDBFHandler(dir.Path(), "d.dbf", TDBFFormat::dfdBaseIII);
        EXPECT_THROW(w->InsertRecord({TDBFValue::Text("a\x1A" "b")}), EDBFDataError);
    }
    {  // dBase IV: 512-byte blocks, header names the table; a 503-byte memo, its 8-byte block header
       // and the end mark 0x1F fill exactly one block.
        auto t = NewDBFHandler(dir.Path(), "iv.dbf", TDBFFormat::dfdBaseIV);
        t->CreateTable(Members({Col("M", "MEMO")}));
        t->InsertRecord({TDBFValue::Text(std::string(503, 'z'))});
        t->InsertRecord({TDBFValue::Text("next")});
        t->Close();
        const std::string dbt = ReadFile(dir.File("iv.dbt"));
        ASSERT_EQ(dbt.size(), 3u * 512u);
        EXPECT_EQ(dbt.substr(0, 22), std::string("\x03\0\0\0\0\0\0\0iv\0\0\0\0\0\0\0\0\x02\x01\0\x02", 22));
        EXPECT_EQ(dbt.substr(512, 8), std::string("\xFF\xFF\x08\0\xFF\x01\0\0", 8));
        EXPECT_EQ(dbt.substr(1023, 1), "\x1F");
        EXPECT_EQ(dbt.substr(1024, 13), std::string("\xFF\xFF\x08\0\x0C\0\0\0next\x1F", 13));
    }
    {  // HiPer-Six: "SIxMemo" header; the reference holds the length; reads stop at it.
        auto t = NewDBFHandler(dir.Path(), "h.dbf", TDBFFormat::dfHiPerSix);
        t->CreateTable(Members({Col("M", "MEMO")}));
        t->InsertRecord({TDBFValue::Text("exact")});
        t->Close();
        const std::string smt = ReadFile(dir.File("h.smt"));
        ASSERT_EQ(smt.size(), 576u);
        EXPECT_EQ(smt.substr(0, 16), std::string("\x09\0\0\0\x40\0\0\0SIxMemo\0", 16));
        EXPECT_EQ(smt.substr(512, 6), std::string("exact\0", 6));
        const std::string dbf = ReadFile(dir.File("h.dbf"));
        const std::size_t dataOffset = static_cast<std::uint8_t>(dbf[8]) | (static_cast<std::uint8_t>(dbf[9]) << 8);
        EXPECT_EQ(dbf.substr(dataOffset + 1, 10), std::string("\x01\0\x05\0\0\0\x08\0\0\0", 10));
    }
    {  // Clipper reads runs with an 8-byte block header (FF FF, length + 8) as well as its own.
        std::string dbt = ReadFile(dir.File("d.dbt"));
        dbt.resize(512 * 6, '\0');
        dbt.replace(512 * 5, 13, std::string("\xFF\xFF\x80\0\x0D\0\0\0" "x\x1A" "yz!", 13));
        WriteFile(dir.File("k.dbt"), dbt);
        TDBFClipperMemo m(dir.File("k.dbt"));
        m.Open(false);
        std::string out;
        m.Read(5, 0, out);
        EXPECT_EQ(out, "x\x1Ayz!");
        m.Read(1, 0, out);
        EXPECT_EQ(out, std::string(510, 'a'));
    }
    {  // Clipper writes the dBase III layout.
        auto t = NewDBFHandler(dir.Path(), "c.dbf", TDBFFormat::dfClipper);
        t->CreateTable(Members({Col("M", "MEMO")}));
        t->InsertRecord({TDBFValue::Text("clip")});
        t->Close();
        const std::string dbt = ReadFile(dir.File("c.dbt"));
        ASSERT_EQ(dbt.size(), 1024u);
        EXPECT_EQ(dbt.substr(512, 7), "clip\x1A\x1A" + std::string(1, '\0'));
    }
}

// Damaged memo files and references fail with the memo file's name, never read out of range; a
// missing memo file leaves the other fields readable.
TEST(DBFMemo, DamagedMemoFilesFailClearly) {
    TTempDir dir;
    struct TCase {
        TDBFFormat format;
        const char* file;
        const char* memo;
        std::size_t offset;  // where to write the damage in the memo file
        std::string bytes;
    };
    const TCase cases[] = {
        {TDBFFormat::dfFoxPro2, "a.dbf", "a.fpt", 512 + 4, std::string("\x7F\0\0\0", 4)},       // length past the end
        {TDBFFormat::dfdBaseIV, "b.dbf", "b.dbt", 512 + 4, std::string("\0\0\0\x7F", 4)},      // total past the end
        {TDBFFormat::dfdBaseIV, "c.dbf", "c.dbt", 512 + 4, std::string("\x03\0\0\0", 4)},      // total below 8
        {TDBFFormat::dfFoxPro2, "d.dbf", "d.fpt", 6, std::string("\x40\0", 2)},                 // block size 16384
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        {
            auto t = NewDBFHandler(dir.Path(), c.file, c.format);
            t->CreateTable(Members({Col("N", "CHAR", 3), Col("M", "MEMO")}));
            t->InsertRecord({TDBFValue::Text("one"), TDBFValue::Text("some memo text")});
            t->Close();
        }
        std::string memo = ReadFile(dir.File(c.memo));
        memo.replace(c.offset, c.bytes.size(), c.bytes);
        WriteFile(dir.File(c.memo), memo);
        auto r = NewDBFHandler(dir.Path(), c.file, c.format);
        r->Open(true, false);
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldAsString(0), "one");
        try {
            r->GetFieldAsString(1);
            ADD_FAILURE() << "no error";
        } catch (const EDBFError& e) {
            EXPECT_NE(std::string(e.what()).find(c.memo), std::string::npos) << e.what();
        }
    }
    // A HiPer-Six reference whose length runs past the end of the memo file.
    {
        auto t = NewDBFHandler(dir.Path(), "h.dbf", TDBFFormat::dfHiPerSix);
        t->CreateTable(Members({Col("M", "MEMO")}));
        t->InsertRecord({TDBFValue::Text("short")});
        t->Close();
        std::string dbf = ReadFile(dir.File("h.dbf"));
        const std::size_t dataOffset = static_cast<std::uint8_t>(dbf[8]) | (static_cast<std::uint8_t>(dbf[9]) << 8);
        dbf[dataOffset + 1 + 3] = '\x01';  // length 0x10005
        WriteFile(dir.File("h.dbf"), dbf);
        auto r = OpenDetected(dir.Path(), "h.dbf");
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        try {
            r->GetFieldAsString(0);
            ADD_FAILURE() << "no error";
        } catch (const EDBFError& e) {
            EXPECT_NE(std::string(e.what()).find("h.smt"), std::string::npos) << e.what();
        }
    }
    // A reference to a block beyond the end of the file.
    {
        std::string dbf = ReadFile(dir.File("a.dbf"));
        const std::size_t dataOffset = static_cast<std::uint8_t>(dbf[8]) | (static_cast<std::uint8_t>(dbf[9]) << 8);
        dbf.replace(dataOffset + 4, 10, "   9999999");
        WriteFile(dir.File("a.dbf"), dbf);
        auto r = NewDBFHandler(dir.Path(), "a.dbf", TDBFFormat::dfFoxPro2);
        r->Open(true, false);
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_THROW(r->GetFieldAsString(1), EDBFError);
    }
    // A header whose next free block points back into the memos: new memos still go to the end.
    {
        std::string fpt = ReadFile(dir.File("d.fpt"));
        fpt[6] = '\0';  // block size 64 again
        fpt[7] = '\x40';
        fpt.replace(0, 4, std::string("\0\0\0\x08", 4));
        WriteFile(dir.File("d.fpt"), fpt);
        auto t = NewDBFHandler(dir.Path(), "d.dbf", TDBFFormat::dfFoxPro2);
        t->InsertRecord({TDBFValue::Text("two"), TDBFValue::Text("another memo")});
        t->Close();
        EXPECT_EQ(Rows(*OpenDetected(dir.Path(), "d.dbf")), (std::vector<std::string>{"one|<memo>", "two|<memo>"}));
        auto r = OpenDetected(dir.Path(), "d.dbf");
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldAsString(1), "some memo text");
        r->Next();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldAsString(1), "another memo");
    }
    // A dBase IV header announcing blocks smaller than the header itself: a new memo still goes
    // after the header, and the header is rewritten without running past its buffer.
    {
        {
            auto t = NewDBFHandler(dir.Path(), "e.dbf", TDBFFormat::dfdBaseIV);
            t->CreateTable(Members({Col("M", "MEMO")}));
            t->Close();
        }
        std::string dbt = ReadFile(dir.File("e.dbt"));
        dbt[20] = '\x10';  // block size 16
        dbt[21] = '\0';
        WriteFile(dir.File("e.dbt"), dbt);
        auto t = NewDBFHandler(dir.Path(), "e.dbf", TDBFFormat::dfdBaseIV);
        t->InsertRecord({TDBFValue::Text("after a small block")});
        t->Close();
        EXPECT_EQ(ReadFile(dir.File("e.dbt")).substr(20, 2), std::string("\x10\0", 2));
        auto r = OpenDetected(dir.Path(), "e.dbf");
        r->First();
        ASSERT_TRUE(r->ReadRecord());
        EXPECT_EQ(r->GetFieldAsString(0), "after a small block");
    }
    // A missing memo file: the table reads, memo fields fail naming the file, writes are refused.
    std::remove(dir.File("b.dbt").c_str());
    auto r = NewDBFHandler(dir.Path(), "b.dbf", TDBFFormat::dfdBaseIV);
    r->Open(true, false);
    r->First();
    ASSERT_TRUE(r->ReadRecord());
    EXPECT_EQ(r->GetFieldAsString(0), "one");
    try {
        r->GetFieldAsString(1);
        ADD_FAILURE() << "no error";
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("b.DBT"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(r->IsReadOnly());
    // A memo file too short for its header: the same, with the reason.
    WriteFile(dir.File("c.dbt"), "\x01\0");
    auto s = NewDBFHandler(dir.Path(), "c.dbf", TDBFFormat::dfdBaseIV);
    s->Open(true, false);
    s->First();
    ASSERT_TRUE(s->ReadRecord());
    EXPECT_EQ(s->GetFieldAsString(0), "one");
    try {
        s->GetFieldAsString(1);
        ADD_FAILURE() << "no error";
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("Error opening memo file\r\n" + dir.File("c.dbt")), std::string::npos)
            << e.what();
    }
}

// PACK MEMO keeps every live memo and drops the blocks of replaced ones and of deleted records;
// the memo file comes and goes with the memo fields of ALTER TABLE.
TEST(DBFMemo, PackAndMemoFieldsComeAndGo) {
    TTempDir dir;
    for (const TDialect& d : kDialects) {
        SCOPED_TRACE(DBFFormatName(d.format));
        const std::string memoFile = ChangeFileExt(dir.File(d.file), d.memoExt);
        auto t = NewDBFHandler(dir.Path(), d.file, d.format);
        t->Options().connectMode = TDBFConnectMode::cmExclusive;
        t->CreateTable(Members({Col("K", "CHAR", 4)}));
        t->InsertRecord({TDBFValue::Text("a")});
        t->InsertRecord({TDBFValue::Text("b")});
        EXPECT_FALSE(FileExists(memoFile));
        TDBFMembers add = Members({Col("NOTES", "MEMO", 0, 0, true)});
        t->AlterTableAddField(add);
        EXPECT_TRUE(FileExists(memoFile));
        EXPECT_EQ(static_cast<std::uint8_t>(ReadFile(dir.File(d.file))[0]), d.version);
        // Old records have no memo; give each one, then replace them several times.
        for (int round = 0; round < 3; ++round) {
            for (t->First(); !t->Eof(); t->Next()) {
                ASSERT_TRUE(t->ReadRecord());
                t->EditRecord({TDBFValue::Text(t->GetFieldAsString(0)),
                               TDBFValue::Text(t->GetFieldAsString(0) + " round " + std::to_string(round) + Big(3000))});
            }
        }
        t->InsertRecord({TDBFValue::Text("gone"), TDBFValue::Text(Big(5000))});
        t->SetRecordDeleted(true);
        t->Flush();
        const std::uint64_t before = FileSizeOf(memoFile);
        t->PackTable(true, false);
        EXPECT_LT(FileSizeOf(memoFile), before / 3);
        EXPECT_FALSE(FileExists(ChangeFileExt(memoFile, ".TMP")));
        std::vector<std::string> memos;
        for (t->First(); !t->Eof(); t->Next()) {
            ASSERT_TRUE(t->ReadRecord());
            if (!t->GetRecordDeleted()) memos.push_back(t->GetFieldAsString(1));
        }
        ASSERT_EQ(memos.size(), 2u);
        EXPECT_EQ(memos[0], "a round 2" + Big(3000));
        EXPECT_EQ(memos[1], "b round 2" + Big(3000));
        EXPECT_EQ(t->GetRecordCount(), 3);  // PACK MEMO alone keeps the deleted record
        t->PackTable(true, true);
        EXPECT_EQ(t->GetRecordCount(), 2);

        TDBFMembers drop = Members({Col("NOTES", "MEMO")});
        t->AlterTableDropField(drop);
        EXPECT_FALSE(FileExists(memoFile));
        EXPECT_EQ(static_cast<std::uint8_t>(ReadFile(dir.File(d.file))[0]), d.versionNo);
        EXPECT_EQ(Rows(*t), (std::vector<std::string>{"a", "b"}));
        t->Close();
    }
}

// ALTER of a character field into a memo and back converts the values through the memo file.
TEST(DBFMemo, AlterFieldToMemoAndBack) {
    TTempDir dir;
    auto t = NewDBFHandler(dir.Path(), "alt.dbf", TDBFFormat::dfFoxPro2);
    t->Options().connectMode = TDBFConnectMode::cmExclusive;
    t->CreateTable(Members({Col("K", "CHAR", 2), Col("T", "CHAR", 30)}));
    t->InsertRecord({TDBFValue::Text("1"), TDBFValue::Text("first text")});
    t->InsertRecord({TDBFValue::Text("2"), TDBFValue::Null()});
    t->AlterTableAlterField(Members({Col("T", "MEMO")}));
    EXPECT_TRUE(FileExists(dir.File("alt.fpt")));
    EXPECT_EQ(t->GetFieldType(1), 'M');
    t->First();
    ASSERT_TRUE(t->ReadRecord());
    EXPECT_EQ(t->GetFieldAsString(1), "first text");
    t->Next();
    ASSERT_TRUE(t->ReadRecord());
    EXPECT_TRUE(t->GetFieldNull(1));
    t->AlterTableAlterField(Members({Col("T", "CHAR", 20)}));
    EXPECT_FALSE(FileExists(dir.File("alt.fpt")));
    EXPECT_EQ(Rows(*t), (std::vector<std::string>{"1|first text", "2|"}));
}

TEST(DBFMemo, FactoryRefusesAuto) {
    try {
        NewDBFHandler("/tmp", "x", TDBFFormat::dfAuto);
        ADD_FAILURE() << "no error";
    } catch (const EDBFError& e) {
        EXPECT_STREQ(e.what(), "Unknown DBFFormat dfAuto");
    }
}

}  // namespace
}  // namespace dalvera
