// Tables written by other programs (tests/fixtures): every one opens, and its values are those
// python3-dbfread reads; a few values are pinned here so that the test also checks something
// when the peer is missing.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/index/UDBFIndexFile.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

std::string Fixture(const std::string& name) { return std::string(DALVERA_FIXTURES) + "/" + name; }

std::unique_ptr<TDBFDBase> OpenFixture(const std::string& name, TDBFCodePage codePage = TDBFCodePage::dpDefault,
                                       bool ignoreDataErrors = false) {
    const std::string path = Fixture(name);
    const TDBFFormat format = DetectDBFFormat(path);
    if (format == TDBFFormat::dfAuto) return nullptr;  // no dialect known for this file
    auto t = NewDBFHandler(ExtractFilePath(path), ExtractFileName(path), format);
    t->Options().allFieldsAsNullable = true;
    t->Options().codePage = codePage;
    t->Options().ignoreDataErrors = ignoreDataErrors;
    t->Open(true, false);
    return t;
}

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The record's values in the forms dbfread_dump.py prints.
std::string Canonical(TDBFDBase& t) {
    std::string line;
    for (int i = 0; i < t.GetFieldCount(); ++i) {
        if (i) line += '\x1f';
        const char type = t.GetFieldType(i);
        TDBFValue v = t.GetFieldValue(i);
        // dbfread ends every dBase IV memo at its first 0x1F, binary ones included.
        if (t.GetFieldTypeIsMemo(type) && (t.Format() == TDBFFormat::dfdBaseV || t.Format() == TDBFFormat::dfdBaseVII))
            v.s = v.s.substr(0, v.s.find('\x1F'));
        switch (v.kind) {
            case TDBFValueKind::vkNone:
                if ((type != 'C' && type != 'V') || t.GetFieldTypeIsMemo(type)) line += '~';  // dbfread has no null text
                break;
            case TDBFValueKind::vkBlob: line += Hex(v.s); break;
            case TDBFValueKind::vkText:
                for (char ch : v.s) line += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
                break;
            case TDBFValueKind::vkInteger:
                line += type == 'L' ? (v.i ? "T" : "F") : std::to_string(v.i);
                break;
            case TDBFValueKind::vkFloat:
                if (type == 'D' || type == 'T' || type == '@') {
                    line += t.GetFieldAsString(i);
                } else if (v.f == static_cast<double>(static_cast<long long>(v.f)) && std::abs(v.f) < 1e15) {
                    line += std::to_string(static_cast<long long>(v.f));
                } else {
                    char buf[64];
                    const auto r = std::to_chars(buf, buf + sizeof buf, v.f);
                    std::string s(buf, r.ptr);
                    if (s.find_first_of(".e") == std::string::npos) s += ".0";
                    line += s;
                }
                break;
        }
    }
    return line;
}

std::vector<std::string> OurLines(TDBFDBase& t) {
    std::vector<std::string> lines;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.ReadRecord()) break;
        if (t.GetRecordDeleted()) continue;
        lines.push_back(Canonical(t));
    }
    return lines;
}

std::vector<std::string> DbfreadLines(const std::string& path, int codePage) {
    const std::string cmd = "/usr/bin/python3 '" + std::string(DALVERA_SOURCE_DIR) + "/tests/dbf/dbfread_dump.py' '" +
                            path + "' cp" + std::to_string(codePage) + " memo";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    std::string cur;
    int c;
    while ((c = std::fgetc(p.get())) != EOF) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(c);
        }
    }
    return lines;
}

// Tables python3-dbfread reads, memo contents included.
const char* const kComparable[] = {
    "DBFFile/PYACFL.DBF",        "DBFFile/WSPMST.DBF",         "DBFFile/dbase_03.dbf",
    "DBFFile/dbase_03_fixed.dbf", "DBFFile/dbase_31.dbf",        "DBFFile/dbase_83.dbf",
    "DBFFile/dbase_8b.dbf",       "DBFFile/dbase_currency.dbf",  "DBFFile/dbase_not_latin1.dbf",
    "DBFFile/vfp9_30.dbf",        "DBFFile/vfp9_30_memo.dbf",    "DBFFile/vfp9_memo_bs1.dbf",
    "dbf/cp1251.dbf",             "dbf/dbase_03.dbf",            "dbf/dbase_03_cyrillic.dbf",
    "dbf/dbase_30.dbf",           "dbf/dbase_31.dbf",
    "dbf/dbase_83.dbf",           "dbf/dbase_8b.dbf",            "dbf/dbase_f5.dbf",
    "dbf/foxprodb/calls.dbf",     "dbf/foxprodb/contacts.dbf",   "dbf/foxprodb/setup.dbf",
    "dbf/foxprodb/types.dbf",     "dbfread/memotest.dbf",        "dbfread/people.dbf",
    "php-xbase/dBase/dBaseIII.dbf", "php-xbase/dBase/dBaseIII_nomemo.dbf", "php-xbase/dBase/dBaseIV.dbf",
    "php-xbase/dbf/cbrf_122019N1.dbf", "php-xbase/foxpro/91.dbf", "php-xbase/foxpro/Foxpro2.dbf",
    "php-xbase/foxpro/currency.dbf", "php-xbase/foxpro/pr90.dbf",
    "php-xbase/foxpro/visual_fox_pro6.dbf",
};

// dbfread reads a dBase IV memo on to the first 0x1F after it, past the length its block header
// gives. The writer of dbase_8b.dbt left the tails of older, longer memos between that length and
// the 0x1F ("Fifth memo" is followed by "o\n"), so there dbfread's memo texts run on; the handler's,
// read to the stored length, are pinned in DBaseIVMemosEndAtTheirStoredLength, and here each must be
// the start of dbfread's.
bool MemoTailsLeftByWriter(const std::string& name) { return name == "DBFFile/dbase_8b.dbf" || name == "dbf/dbase_8b.dbf"; }

std::vector<std::string> SplitValues(const std::string& line) {
    std::vector<std::string> values(1);
    for (char c : line) {
        if (c == '\x1f')
            values.emplace_back();
        else
            values.back() += c;
    }
    return values;
}

// The same record, except that in a memo column ours may be the start of theirs.
bool SameRecordUpToMemoTails(TDBFDBase& t, const std::string& ours, const std::string& theirs) {
    const std::vector<std::string> a = SplitValues(ours), b = SplitValues(theirs);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool memo = t.GetFieldTypeIsMemo(t.GetFieldType(static_cast<int>(i)));
        if (memo ? b[i].compare(0, a[i].size(), a[i]) != 0 : a[i] != b[i]) return false;
    }
    return true;
}

TEST(DBFFixtures, ValuesMatchDbfread) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    for (const char* name : kComparable) {
        SCOPED_TRACE(name);
        std::unique_ptr<TDBFDBase> t;
        try {
            // Some tables do not name the code page their text is in: read them with the one they use.
            TDBFCodePage cp = TDBFCodePage::dpDefault;
            const std::string n = name;
            if (n == "dbf/dbase_03_cyrillic.dbf" || n == "php-xbase/dbf/cbrf_122019N1.dbf") cp = TDBFCodePage::dpRussianDOS;
            if (n == "dbf/dbase_f5.dbf") cp = TDBFCodePage::dpWesternEuropeanDOS;
            t = OpenFixture(name, cp);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const std::vector<std::string> ours = OurLines(*t);
        const std::vector<std::string> theirs = DbfreadLines(Fixture(name), t->CodePage());
        ASSERT_EQ(ours.size(), theirs.size());
        int mismatches = 0;
        for (std::size_t i = 0; i < ours.size() && mismatches < 3; ++i) {
            if (ours[i] == theirs[i]) continue;
            if (MemoTailsLeftByWriter(name) && SameRecordUpToMemoTails(*t, ours[i], theirs[i])) continue;
            // Long memo texts: show where the lines part.
            std::size_t at = 0;
            while (at < ours[i].size() && at < theirs[i].size() && ours[i][at] == theirs[i][at]) ++at;
            const std::size_t from = at > 30 ? at - 30 : 0;
            EXPECT_EQ(ours[i].substr(from, 80), theirs[i].substr(from, 80)) << "record " << i << ", byte " << at;
            mismatches += ours[i] != theirs[i];
        }
    }
}

TEST(DBFFixtures, PinnedValues) {
    auto t = OpenFixture("dbfread/people.dbf");
    EXPECT_EQ(Rows(*t), (std::vector<std::string>{"Alice|1987-03-01", "Bob|1980-11-12"}));
    auto ru = OpenFixture("dbf/cp1251.dbf");
    EXPECT_EQ(ru->CodePage(), 1251);
    ASSERT_EQ(Rows(*ru).size(), 4u);
    EXPECT_EQ(Rows(*ru)[0], "1|\xD0\xB0\xD0\xBC\xD0\xB1\xD1\x83\xD0\xBB\xD0\xB0\xD1\x82\xD0\xBE\xD1\x80\xD0\xBD\xD0\xBE-"
                            "\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xB8\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD1\x81\xD0\xBA\xD0\xBE\xD0\xB5");
    // dbfread reads a V field whole; the handler uses its length byte (the has-length bit is the
    // first bit of _NullFlags).
    auto v = OpenFixture("dbf/dbase_32.dbf");
    EXPECT_EQ(Rows(*v), std::vector<std::string>{"Bad Meets Evil"});
    v->First();
    ASSERT_TRUE(v->ReadRecord());
    EXPECT_EQ(v->GetFieldValue(1).s, "\x01");
    // The writer of issue115.dbf left a blank (0x20) in _NullFlags: bit 6 is set, so the sixth
    // nullable field (MASINA) is null whatever its bytes say; dbfread ignores the flags.
    auto nf = OpenFixture("php-xbase/foxpro/issue115.dbf");
    const std::vector<std::string> rows = Rows(*nf);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1], "0002||||||||");
    EXPECT_EQ(rows[8], "a|b|c|d|e|f|g||1");
    // A stored value that is not a date is a data error naming the field, or null when data
    // errors are ignored.
    auto bad = OpenFixture("dbfread/invalid_value.dbf");
    try {
        Rows(*bad);
        ADD_FAILURE() << "no data error";
    } catch (const EDBFDataError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid data for the field \"BIRTHDATE\""), std::string::npos) << e.what();
    }
    auto ignored = OpenFixture("dbfread/invalid_value.dbf", TDBFCodePage::dpDefault, true);
    EXPECT_NO_THROW(Rows(*ignored));
    // Memos read to the length their block header gives, past any 0x1F: the JPEG and PNG images
    // in the IMAGE memos of a dBase IV table end with their end markers.
    auto img = OpenFixture("php-xbase/dBase/dBaseIV.dbf");
    img->First();
    ASSERT_TRUE(img->ReadRecord());
    const std::string jpeg = img->GetFieldAsString(img->GetFieldNo("IMAGE"));
    EXPECT_EQ(jpeg.substr(jpeg.size() - 4), "\xC3\xBF\xC3\x99");  // FF D9 in code page 1252
    img->Next();
    ASSERT_TRUE(img->ReadRecord());
    const std::string png = img->GetFieldAsString(img->GetFieldNo("IMAGE"));
    EXPECT_EQ(png.substr(png.size() - 11), "IEND\xC2\xAE" "B`\xE2\x80\x9A");  // IEND AE 42 60 82
    // dbfread cannot read dBase VII tables; their memos read here.
    auto db7 = OpenFixture("php-xbase/dBase/dBaseVII.dbf");
    db7->First();
    ASSERT_TRUE(db7->ReadRecord());
    const std::string bio = db7->GetFieldAsString(db7->GetFieldNo("BIO"));
    EXPECT_EQ(bio.substr(0, 16), "Groot (/?ru?t/) ");
    EXPECT_EQ(bio.size(), 1478u);
    auto cur = OpenFixture("php-xbase/foxpro/currency.dbf");
    EXPECT_EQ(DetectDBFFormat(Fixture("php-xbase/foxpro/currency.dbf")), TDBFFormat::dfVisualFoxPro);
    EXPECT_EQ(cur->GetFieldType(0), 'Y');
}

// A dBase IV memo is exactly as long as its block header says (the length less the 8 header
// bytes), whatever follows it in its block. In dbase_8b.dbt the fifth memo is stored as 18 bytes
// ("Fifth memo") followed by "o\n" and 0x1F, the eighth as "Eigth memo" followed by "mo" and 0x1F:
// bytes a writer left behind, which dbfread, reading to the 0x1F, takes as part of the memo.
TEST(DBFFixtures, DBaseIVMemosEndAtTheirStoredLength) {
    const std::vector<std::string> expected = {"First memo\r\n", "Second memo", "Thierd memo", "Fourth memo",
                                               "Fifth memo",     "Sixth memo",  "Seventh memo", "Eigth memo",
                                               "Nineth memo",    "<null>"};
    for (const char* name : {"dbf/dbase_8b.dbf", "DBFFile/dbase_8b.dbf"}) {
        SCOPED_TRACE(name);
        auto t = OpenFixture(name);
        ASSERT_TRUE(t);
        const int memo = t->GetFieldNo("MEMO");
        std::vector<std::string> got;
        for (t->First(); !t->Eof(); t->Next()) {
            ASSERT_TRUE(t->ReadRecord());
            got.push_back(t->GetFieldNull(memo) ? "<null>" : t->GetFieldAsString(memo));
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(DBFFixtures, TablesDbfreadCannotReadOpenOrFailClearly) {
    struct TCase {
        const char* name;
        bool opens;
    };
    const TCase cases[] = {
        {"php-xbase/dBase/dBaseVII_int.dbf", true},    {"php-xbase/dBase/dBaseVII_double.dbf", true},
        {"php-xbase/dBase/dBaseVII_ts.dbf", true},     {"php-xbase/dBase/dBaseVII.dbf", true},
        {"dbf/dbase_8c.dbf", true},                    {"php-xbase/foxpro/vfp.dbf", true},
        {"dbf/mazovia.dbf", true},                     {"dbfread/invalid_value.dbf", true},
        {"php-xbase/socios.dbf", true},
        {"dbf/dbase_02.dbf", false},                   {"dbf/polygon.dbf", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TDBFDBase> t;
        try {
            t = OpenFixture(c.name);
        } catch (const EDBFError& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            continue;
        }
        EXPECT_EQ(t != nullptr, c.opens) << "the dialect is not recognised";
        if (!t) continue;
        // Every value decodes, or fails with an error that names the field's table.
        for (t->First(); !t->Eof(); t->Next()) {
            ASSERT_TRUE(t->ReadRecord());
            for (int i = 0; i < t->GetFieldCount(); ++i) {
                try {
                    (void)t->GetFieldAsString(i);
                } catch (const EDBFError& e) {
                    EXPECT_NE(std::string(e.what()).find(t->FileName()), std::string::npos) << e.what();
                }
            }
        }
    }
}

}  // namespace
}  // namespace dalvera

namespace dalvera {
namespace {

using namespace dalvera::test;

// Tables written by other programs with their production index (.CDX): the index opens, and an
// indexed search on every field that has a tag of its own returns every record a full scan finds,
// for every operator and values taken from the records.
TEST(DBFFixtures, IndexedSearchThroughTheirIndexesFindsWhatAScanFinds) {
    int searched = 0;
    for (const char* name : {"dbf/foxprodb/calls.dbf", "dbf/foxprodb/contacts.dbf", "dbf/foxprodb/setup.dbf",
                             "dbf/foxprodb/types.dbf"}) {
        SCOPED_TRACE(name);
        auto t = OpenFixture(name);
        ASSERT_TRUE(t);
        ASSERT_NE(t->IndexFile(), nullptr) << t->ReadOnlyReason();
        for (int field = 0; field < t->GetFieldCount(); ++field) {
            if (t->IsSystemField(field)) continue;
            // Search values: the field's values in the first records (text as stored, trimmed).
            std::vector<TDBFValue> probes;
            for (t->First(); !t->Eof() && probes.size() < 5; t->Next()) {
                if (!t->ReadRecord() || t->GetFieldNull(field)) continue;
                TDBFValue v = t->GetFieldValue(field);
                const char type = t->GetFieldType(field);
                if (type == 'D') v = TDBFValue::Text(t->GetFieldAsString(field));
                probes.push_back(v);
            }
            for (const TDBFValue& probe : probes)
                for (int op = 0; op <= static_cast<int>(TDBFSearchOp::soNotEqual); ++op) {
                    std::vector<std::int64_t> found;
                    if (!t->IndexedSearch(field, static_cast<TDBFSearchOp>(op), probe, found)) continue;
                    ++searched;
                    const std::set<std::int64_t> got(found.begin(), found.end());
                    for (t->First(); !t->Eof(); t->Next()) {
                        if (!t->ReadRecord() || t->GetRecordDeleted() || t->GetFieldNull(field)) continue;
                        const TDBFValue v = t->GetFieldValue(field);
                        int c = 0;
                        if (probe.kind == TDBFValueKind::vkText) {
                            const std::string s = t->GetFieldAsString(field);
                            c = s.compare(probe.s);
                        } else {
                            const double a = v.kind == TDBFValueKind::vkInteger ? static_cast<double>(v.i) : v.f;
                            const double b = probe.kind == TDBFValueKind::vkInteger ? static_cast<double>(probe.i) : probe.f;
                            c = a < b ? -1 : a > b ? 1 : 0;
                        }
                        const bool match = op == 0 ? c == 0 : op == 1 ? c > 0 : op == 2 ? c < 0 : op == 3 ? c >= 0
                                                                                   : op == 4 ? c <= 0 : c != 0;
                        if (match) {
                            EXPECT_TRUE(got.count(t->GetRecno())) << t->GetFieldName(field) << " op " << op << " record "
                                                                   << t->GetRecno() << " left out";
                        }
                    }
                }
        }
    }
    // Some of the tags answer.
    EXPECT_GT(searched, 0);
}

// issue115.cdx holds a tag with a FOR filter (COD, ".NOT.DELETED()") and a plain one (DENUMIRE), and
// its writer indexed only the first of the table's records. The tags read as written; the filtered
// tag answers no search and makes the table read-only, as the handler does not maintain filters.
TEST(DBFFixtures, ACdxWithAFilteredTagIsReadButNotWritten) {
    auto t = OpenFixture("php-xbase/foxpro/issue115.dbf");
    ASSERT_TRUE(t);
    TDBFIndexFile* f = t->IndexFile();
    ASSERT_NE(f, nullptr) << t->ReadOnlyReason();
    ASSERT_EQ(f->TagCount(), 2);
    const int cod = f->FindTag("cod"), name = f->FindTag("DENUMIRE");
    ASSERT_GE(cod, 0);
    ASSERT_GE(name, 0);
    EXPECT_EQ(f->Tag(cod).filter, ".NOT.DELETED()");
    EXPECT_EQ(f->Tag(name).keyLength, 36);
    std::vector<std::uint32_t> walk;
    f->Scan(name, TDBFKeyRange{}, [&](const std::uint8_t*, std::uint32_t r) {
        walk.push_back(r);
        return true;
    });
    EXPECT_EQ(walk, std::vector<std::uint32_t>{1});
    std::vector<std::int64_t> found;
    EXPECT_FALSE(t->IndexedSearch(t->GetFieldNo("COD"), TDBFSearchOp::soEqual, TDBFValue::Text("0001"), found));
    EXPECT_NE(t->ReadOnlyReason().find("FOR filter"), std::string::npos) << t->ReadOnlyReason();
}

}  // namespace
}  // namespace dalvera
