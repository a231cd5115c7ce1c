// The MDX production index file: layout of new files, key encodings, the B-tree under adds,
// deletes, scans and bulk builds, updates, and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/index/mdx/UMDXFile.h"
#include "dbf/index/mdx/UMDXKey.h"
#include "support/UTestSupport.h"
#include "UDBFIndexTestUtil.h"

namespace dalvera {
namespace {

using test::ReadFile;
using test::TTempDir;
using test::WriteFile;
using dbf::GetLE16;
using dbf::GetLE32;
using dbf::SetLE32;

using TEntries = test::TIndexEntries;

const auto* U8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TDBFIndexFileParams Params(TDBFFormat format, std::uint8_t langDrv = 0x57) {
    TDBFIndexFileParams p;
    p.tableName = "PEOPLE";
    p.langDrv = langDrv;
    p.format = format;
    return p;
}

TDBFIndexTagInfo Tag(const std::string& name, char type, std::uint16_t length, bool descending = false,
                     bool unique = false) {
    TDBFIndexTagInfo t;
    t.name = name;
    t.expression = name;
    t.keyType = type;
    t.keyLength = length;
    t.descending = descending;
    t.unique = unique;
    return t;
}


std::string Key(TMDXFile& f, int tagNo, const TDBFValue& v) {
    std::string k;
    f.EncodeKey(tagNo, v, k);
    return k;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void PatchLE32(const std::string& path, std::size_t offset, std::uint32_t value) {
    std::string data = ReadFile(path);
    SetLE32(reinterpret_cast<std::uint8_t*>(data.data()) + offset, value);
    WriteFile(path, data);
}

// ---- layout of new files

TEST(MDXFile, NewDBaseVFileWithOneCharacterTag) {
    TTempDir dir;
    const std::string path = dir.File("people.mdx");
    {
        // The handle lives only inside the braces, so it has been destroyed by the time ReadFile
        // looks at the bytes.
        TMDXFile f(path);
        f.Create(Params(TDBFFormat::dfdBaseV));
        EXPECT_EQ(f.AddTag(Tag("name", 'C', 10)), 0);
    }
    const std::string data = ReadFile(path);
    ASSERT_EQ(data.size(), 8u * 512);  // header page, tag table to page 3, tag header 4-5, root 6-7
    const auto* p = U8(data);
    // The header checks fix bytes at set offsets: the table name at 4, the tag count at 28 (one
    // tag here), the tag-table entry size at 26 (32 here, 43 for dBase VII in
    // TagNamesAreCutPerVersion) and the page count at 32, which matches the 8 pages of the file.
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(std::string(data.data() + 4, 6), "PEOPLE");
    EXPECT_EQ(p[10], 0);
    EXPECT_EQ(GetLE16(p + 20), 2);
    EXPECT_EQ(GetLE16(p + 22), 1024);
    EXPECT_EQ(p[24], 1);
    EXPECT_EQ(p[25], 48);
    EXPECT_EQ(p[26], 32);
    EXPECT_EQ(GetLE16(p + 28), 1);
    EXPECT_EQ(p[31], 0x57);
    EXPECT_EQ(GetLE32(p + 32), 8u);
    // Everything after byte 47 of the header page must stay zero.
    EXPECT_EQ(std::string(data.data() + 47, 512 - 47), std::string(512 - 47, '\0'));
    // Tag table: entry 0 is the list head, the tag follows it.
    EXPECT_EQ(p[512 + 17], 1);
    // Entries are 32 bytes here, so entry 1, the first tag, starts 32 bytes into page 1. Its first
    // four bytes give the page of the tag header, and its name follows at byte 4 as a zero-ended
    // upper-case string.
    const auto* e = p + 512 + 32;
    EXPECT_EQ(GetLE32(e), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 4)), "NAME");
    EXPECT_EQ(e[15], 0x10);
    EXPECT_EQ(e[19], 2);
    EXPECT_EQ(e[20], 'C');
    // Tag header at page 4.
    const auto* h = p + 4 * 512;
    EXPECT_EQ(GetLE32(h), 6u);  // root page
    EXPECT_EQ(h[8], 0x10);
    EXPECT_EQ(h[9], 'C');
    EXPECT_EQ(h[10], 0x57);
    EXPECT_EQ(GetLE16(h + 12), 10);
    EXPECT_EQ(GetLE16(h + 14), 72);
    EXPECT_EQ(GetLE16(h + 18), 14);
    EXPECT_EQ(h[20], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 24)), "NAME");
    // Offsets 248 and 252 of the tag header both hold the root page while the tag has only its
    // empty root; ZapGivesTheFixedEmptyLayout checks the same two fields against the new roots.
    EXPECT_EQ(GetLE32(h + 248), 6u);
    EXPECT_EQ(GetLE32(h + 252), 6u);
    // The root block spans pages 6 and 7, matching the 1024 stored at header byte 22, and it is
    // all zeros because no key exists yet.
    EXPECT_EQ(std::string(data.data() + 6 * 512, 1024), std::string(1024, '\0'));

    TMDXFile f(path);
    // A true first argument opens for writing; ChangesOutsideAnUpdateAreSeenByOtherHandles shows a
    // handle opened with false refusing AddKey.
    f.Open(true, Params(TDBFFormat::dfdBaseV));
    ASSERT_EQ(f.TagCount(), 1);
    EXPECT_EQ(f.Tag(0).name, "NAME");
    EXPECT_EQ(f.Tag(0).keyLength, 10);
    const std::string k = Key(f, 0, TDBFValue::Text("Ann"));
    // A character key is the text padded with spaces to the key length, so "Ann" becomes ten
    // bytes.
    EXPECT_EQ(k, "Ann       ");
    ASSERT_TRUE(f.AddKey(0, 1, U8(k)));
    const std::string after = ReadFile(path);
    EXPECT_EQ(static_cast<unsigned char>(after[4 * 512 + 20]), 2);  // Version once a key exists
    EXPECT_EQ(after[4 * 512 + 246], 1);                              // KeyExist
    // A key block begins with its key count. Each entry then starts at byte 8 with a four-byte
    // number, here record 1 of this leaf, and the key bytes follow at byte 12.
    EXPECT_EQ(GetLE32(U8(after) + 6 * 512), 1u);
    EXPECT_EQ(GetLE32(U8(after) + 6 * 512 + 8), 1u);
    EXPECT_EQ(after.substr(6 * 512 + 12, 10), k);
}

TEST(MDXFile, TagNamesAreCutPerVersion) {
    TTempDir dir;
    // A 40-character lower-case name is longer than either limit, so the stored name shows the
    // cut: 11 characters for dBase IV and 33 for dBase VII, all upper-cased.
    const std::string longName(40, 'x');
    struct TCase {
        TDBFFormat format;
        std::size_t kept;
        std::uint32_t numPages;  // after one tag
        std::size_t entryAt;     // tag 0 in the tag table
    };
    // The cases differ in tag-table entry size, 32 or 43 bytes, so tag 0 starts after the list
    // head at 512 + 32 or 512 + 43. The page count after one tag is 8 or 10.
    for (const TCase& c : {TCase{TDBFFormat::dfdBaseIV, 11, 8, 512 + 32}, TCase{TDBFFormat::dfdBaseVII, 33, 10, 512 + 43}}) {
        const std::string path = dir.File("t.mdx");
        {
            TMDXFile f(path);
            f.Create(Params(c.format));
            f.AddTag(Tag(longName, 'C', 5));
            EXPECT_EQ(f.Tag(0).name, std::string(c.kept, 'X'));
        }
        const std::string data = ReadFile(path);
        EXPECT_EQ(static_cast<unsigned char>(data[26]), c.format == TDBFFormat::dfdBaseVII ? 43 : 32);
        EXPECT_EQ(GetLE32(U8(data) + 32), c.numPages);
        EXPECT_EQ(data.substr(c.entryAt + 4, c.kept), std::string(c.kept, 'X'));
        TMDXFile f(path);
        f.Open(false, Params(c.format));
        EXPECT_EQ(f.Version(), c.format == TDBFFormat::dfdBaseVII ? 3 : 2);
        EXPECT_EQ(f.Tag(0).name, std::string(c.kept, 'X'));
        // FindTag is given the lower-case spelling of the cut name and still finds it, so name
        // lookups ignore case.
        EXPECT_GE(f.FindTag(std::string(c.kept, 'x')), 0);
    }
}

TEST(MDXFile, TagLimitKeepsTheTagTableOutOfTheFirstTagHeader) {
    TTempDir dir;
    // For dBase V the tag table fills pages 1 to 3, which is 1536 bytes or 48 entries of 32 bytes,
    // and entry 0 is the list head, which leaves 47 tags. The next tag for either version must
    // raise EDBFError.
    for (const auto& [format, limit] : {std::pair{TDBFFormat::dfdBaseV, 47}, std::pair{TDBFFormat::dfdBaseVII, 48}}) {
        const std::string path = dir.File("t.mdx");
        {
            TMDXFile f(path);
            f.Create(Params(format));
            for (int i = 0; i < limit; ++i) f.AddTag(Tag("T" + std::to_string(i), 'N', 12));
            // After the refusal the file must still work: a key added to tag 0 and a reopen must
            // show every tag name and that key, so the failed AddTag overwrote none of them.
            try {
                f.AddTag(Tag("ONEMORE", 'N', 12));
                ADD_FAILURE() << "tag " << limit + 1 << " was accepted";
            } catch (const EDBFError& e) {
                EXPECT_NE(std::string(e.what()).find("Too much indexes"), std::string::npos);
            }
            const std::string k = Key(f, 0, TDBFValue::Integer(7));
            f.AddKey(0, 3, U8(k));
        }
        TMDXFile f(path);
        f.Open(true, Params(format));
        ASSERT_EQ(f.TagCount(), limit);
        for (int i = 0; i < limit; ++i) EXPECT_EQ(f.Tag(i).name, "T" + std::to_string(i));
        const TEntries walk = test::ScanEntries(f, 0);
        ASSERT_EQ(walk.size(), 1u);
        EXPECT_EQ(walk[0].second, 3u);
    }
}

TEST(MDXFile, AddingAndDroppingTagsByName) {
    TTempDir dir;
    const std::string path = dir.File("t.mdx");
    // Names are compared without case. City is stored as CITY, so adding city fails, and
    // DeleteTag("name") removes NAME, after which the remaining tag is reported at index 0.
    TMDXFile f(path);
    f.Create(Params(TDBFFormat::dfdBaseV));
    f.AddTag(Tag("NAME", 'C', 10));
    f.AddTag(Tag("City", 'C', 20));
    try {
        f.AddTag(Tag("city", 'C', 20));
        ADD_FAILURE();
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("Index CITY already exists"), std::string::npos) << e.what();
    }
    f.DeleteTag("name");
    ASSERT_EQ(f.TagCount(), 1);
    EXPECT_EQ(f.Tag(0).name, "CITY");
    try {
        f.DeleteTag("name");
        ADD_FAILURE();
    } catch (const EDBFError& e) {
        EXPECT_NE(std::string(e.what()).find("Index NAME not found"), std::string::npos) << e.what();
    }
    // Closing and reopening shows that the deletion and the kept tag's length of 20 reached the
    // file.
    f.Close();
    f.Open(true, Params(TDBFFormat::dfdBaseV));
    ASSERT_EQ(f.TagCount(), 1);
    EXPECT_EQ(f.Tag(0).name, "CITY");
    EXPECT_EQ(f.Tag(0).keyLength, 20);
}

// ---- keys

TEST(MDXKey, DBaseNumericEncodings) {
    struct TCase {
        TDBFValue value;
        const char* hex;
        const char* decoded;
    };
    // Each case pairs a key, given as hex, with the text DecodeNumeric must give back. Null
    // encodes like zero, and text is accepted with surrounding spaces and extra zeros. A 24-digit
    // number keeps only its first twenty digits, and the rest read back as zeros.
    const TCase cases[] = {
        {TDBFValue::Integer(0), "34 01 00 00 00 00 00 00 00 00 00 00", "0"},
        {TDBFValue::Null(), "34 01 00 00 00 00 00 00 00 00 00 00", "0"},
        {TDBFValue::Integer(5), "35 01 50 00 00 00 00 00 00 00 00 00", "5"},
        {TDBFValue::Integer(-5), "35 81 50 00 00 00 00 00 00 00 00 00", "-5"},
        {TDBFValue::Integer(100), "37 01 10 00 00 00 00 00 00 00 00 00", "100"},
        {TDBFValue::Text("12.50"), "36 05 12 50 00 00 00 00 00 00 00 00", "12.5"},
        {TDBFValue::Float(-12.5), "36 85 12 50 00 00 00 00 00 00 00 00", "-12.5"},
        {TDBFValue::Float(0.05), "34 09 05 00 00 00 00 00 00 00 00 00", "0.05"},
        {TDBFValue::Text(" -0.125 "), "34 8D 12 50 00 00 00 00 00 00 00 00", "-0.125"},
        {TDBFValue::Text("123456789012345678901234"), "4C 01 12 34 56 78 90 12 34 56 78 90",
         "123456789012345678900000"},
        {TDBFValue::Integer(-9223372036854775807LL - 1), "47 81 92 23 37 20 36 85 47 75 80 80",
         "-9223372036854775808"},
        {TDBFValue::Float(1e30), "53 01 10 00 00 00 00 00 00 00 00 00", "1000000000000000000000000000000"},
    };
    // Each value is encoded into exactly 12 bytes and then decoded, so every case checks both
    // directions.
    for (const TCase& c : cases) {
        std::string key(12, '\0');
        mdxkey::EncodeNumericValue(c.value, reinterpret_cast<std::uint8_t*>(key.data()));
        EXPECT_EQ(Hex(key), c.hex) << c.decoded;
        EXPECT_EQ(mdxkey::DecodeNumeric(U8(key)), c.decoded);
    }
    // Texts that are not one well-formed number, such as those with a second point, a trailing
    // letter, a doubled sign or an exponent with no digits, must raise EConvertError.
    for (const char* bad : {"", "abc", "1.2.3", "12x", "--1", "1e"}) {
        std::uint8_t key[12];
        EXPECT_THROW(mdxkey::EncodeNumericText(bad, key), EConvertError) << bad;
    }
}

TEST(MDXKey, NumericKeysOrderByValue) {
    // Seventeen texts in strictly rising value, mixing signs, fractions, powers of ten and an
    // exponent form.
    const std::vector<std::string> ascending = {"-1000", "-12.5", "-12.25", "-1", "-0.05", "0",     "0.0001",
                                                "0.05",  "0.5",   "1",      "9.99", "10",   "12.25", "12.5",
                                                "99",    "100",   "1e20"};
    std::vector<std::string> keys;
    for (const std::string& t : ascending) {
        std::string k(12, '\0');
        mdxkey::EncodeNumericText(t, reinterpret_cast<std::uint8_t*>(k.data()));
        keys.push_back(k);
    }
    // All 289 ordered pairs are compared. The sign must follow the list position, and zero may
    // come only for a key compared with itself, so the key order is total and agrees with numeric
    // order.
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const int c = mdxkey::CompareKeys('N', U8(keys[i]), U8(keys[j]), 12);
            EXPECT_EQ(c < 0, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(c == 0, i == j) << ascending[i] << " vs " << ascending[j];
        }
    // One value written differently compares equal.
    std::string a(12, '\0'), b(12, '\0');
    // Float 12.5 and the text "0012.500" must give keys that compare equal, whatever bytes each
    // encoder writes.
    mdxkey::EncodeNumericValue(TDBFValue::Float(12.5), reinterpret_cast<std::uint8_t*>(a.data()));
    mdxkey::EncodeNumericText("0012.500", reinterpret_cast<std::uint8_t*>(b.data()));
    EXPECT_EQ(mdxkey::CompareKeys('N', U8(a), U8(b), 12), 0);
    // The same value with a leading zero digit (digits one place on, exponent one up), as another
    // program may write it, sits in the same place.
    std::string shifted = a;
    // The copy adds one to byte 0 and moves bytes 2 to 11 one nibble right. Byte i takes the low
    // nibble of byte i-1 as its high nibble and its own high nibble as its low one, byte 2 gets a
    // zero high nibble, and the last nibble drops off: bytes 12 50 00 become 01 25 00.
    shifted[0] = static_cast<char>(static_cast<std::uint8_t>(a[0]) + 1);
    for (std::size_t i = 2; i < 12; ++i)
        shifted[i] = static_cast<char>(((i > 2 ? static_cast<std::uint8_t>(a[i - 1]) << 4 : 0) |
                                        (static_cast<std::uint8_t>(a[i]) >> 4)) & 0xFF);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int c = mdxkey::CompareKeys('N', U8(shifted), U8(keys[i]), 12);
        // 12.5 sits at index 13 of the list, so the shifted key must compare exactly 0 with it, 1
        // against every earlier value and -1 against every later one. The reversed call must give
        // the negated result.
        EXPECT_EQ(c, ascending[i] == "12.5" ? 0 : (i < 13 ? 1 : -1)) << ascending[i];
        EXPECT_EQ(mdxkey::CompareKeys('N', U8(keys[i]), U8(shifted), 12), -c) << ascending[i];
    }
}

TEST(MDXKey, KeyTypesOfBothVersions) {
    TTempDir dir;
    TMDXFile v2(dir.File("a.mdx"));
    v2.Create(Params(TDBFFormat::dfdBaseIV));
    TMDXFile v3(dir.File("b.mdx"));
    v3.Create(Params(TDBFFormat::dfdBaseVII));
    // A key of 0 marks field types that only version 3 keeps as their own key type. A length of 0
    // skips the length check, because character keys take the requested length, as 25 giving 25
    // below shows.
    struct TCase {
        char field;
        char key;       // 0: version 2 refuses it
        std::uint16_t length;
    };
    // F fields index as N in both versions. @, I, + and O keep their letter only in dBase VII, and
    // in dBase IV they raise "Unknown index type for field type" followed by the letter.
    for (const TCase& c : {TCase{'C', 'C', 0}, TCase{'N', 'N', 12}, TCase{'F', 'N', 12}, TCase{'D', 'D', 8},
                           TCase{'@', 0, 8}, TCase{'I', 0, 4}, TCase{'+', 0, 4}, TCase{'O', 0, 8}}) {
        const char expected = c.key ? c.key : c.field;
        EXPECT_EQ(v3.KeyTypeForField(c.field), expected);
        if (c.length) {
            EXPECT_EQ(v3.KeyLengthFor(expected, 99), c.length);
        }
        if (c.key) {
            EXPECT_EQ(v2.KeyTypeForField(c.field), c.key);
        } else {
            try {
                v2.KeyTypeForField(c.field);
                ADD_FAILURE() << c.field;
            } catch (const EDBFError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("Unknown index type for field type ") + c.field),
                          std::string::npos);
            }
        }
    }
    EXPECT_EQ(v3.KeyLengthFor('C', 25), 25);
    // L fields cannot be indexed in dBase VII either, and dBase IV refuses an @ tag outright in
    // AddTag.
    EXPECT_THROW(v3.KeyTypeForField('L'), EDBFError);
    EXPECT_THROW(v2.AddTag(Tag("TS", '@', 8)), EDBFError);
}

TEST(MDXKey, DateAndDBase7KeysOrderByValue) {
    TTempDir dir;
    TMDXFile f(dir.File("b.mdx"));
    f.Create(Params(TDBFFormat::dfdBaseVII));
    // Five tags of fixed-size types share one dBase VII file, and each key is encoded through its
    // own tag number.
    const int d = f.AddTag(Tag("D", 'D', 8));
    const int ts = f.AddTag(Tag("TS", '@', 8));
    const int i = f.AddTag(Tag("I", 'I', 4));
    const int inc = f.AddTag(Tag("INC", '+', 4));
    const int o = f.AddTag(Tag("O", 'O', 8));
    // D: the Julian day number, from text or from a day number (2000-01-01 = 36526).
    const std::string y2k = Key(f, d, TDBFValue::Text("2000-01-01"));
    // The date key holds a host-order double, which is copied out with memcpy rather than read
    // through a cast.
    double jd;
    std::memcpy(&jd, y2k.data(), 8);
    EXPECT_EQ(jd, 2451545.0);
    // Day number 36526.75 gives the same key as the text, so the fraction is dropped. 2451545 -
    // 36526 = 2415019 is the distance between the two day counts.
    EXPECT_EQ(Key(f, d, TDBFValue::Float(36526.75)), y2k);
    EXPECT_THROW(Key(f, d, TDBFValue::Text("yesterday")), EDBFDataError);
    // Each row ascending; neighbours must compare <, and a key with itself 0.
    struct TRow {
        int tag;
        std::vector<TDBFValue> values;
    };
    const std::vector<TRow> rows = {
        {d, {TDBFValue::Text("1899-12-31"), TDBFValue::Text("1999-12-31"), TDBFValue::Text("2000-01-01"),
             TDBFValue::Text("2024-02-29")}},
        {ts, {TDBFValue::Text("0001-01-01 00:00:00"), TDBFValue::Text("2000-01-01 00:00:00"),
              TDBFValue::Text("2000-01-01 00:00:01"), TDBFValue::Text("2100-06-01 12:00:00")}},
        {i, {TDBFValue::Integer(-2147483647), TDBFValue::Integer(-1), TDBFValue::Integer(0), TDBFValue::Integer(1),
             TDBFValue::Integer(2147483647)}},
        {inc, {TDBFValue::Integer(-5), TDBFValue::Integer(1), TDBFValue::Integer(2), TDBFValue::Integer(70000)}},
        {o, {TDBFValue::Float(-1e300), TDBFValue::Float(-2.5), TDBFValue::Float(0), TDBFValue::Float(1e-9),
             TDBFValue::Float(3), TDBFValue::Float(1e300)}},
    };
    // Each row is walked in neighbouring pairs. Every key must have the tag's length and equal
    // itself, and it must compare below the next value and above it when the call is reversed.
    // This covers extremes such as year 0001, plus and minus 2147483647, and plus and minus 1e300.
    for (const TRow& r : rows)
        for (std::size_t k = 0; k < r.values.size(); ++k) {
            const std::string a = Key(f, r.tag, r.values[k]);
            EXPECT_EQ(a.size(), f.Tag(r.tag).keyLength);
            EXPECT_EQ(f.CompareKeys(r.tag, U8(a), U8(a)), 0);
            if (k + 1 < r.values.size()) {
                const std::string b = Key(f, r.tag, r.values[k + 1]);
                EXPECT_LT(f.CompareKeys(r.tag, U8(a), U8(b)), 0) << f.Tag(r.tag).name << " " << k;
                EXPECT_GT(f.CompareKeys(r.tag, U8(b), U8(a)), 0) << f.Tag(r.tag).name << " " << k;
            }
        }
    // Numbers closer than the relative tolerance are equal keys.
    EXPECT_EQ(f.CompareKeys(o, U8(Key(f, o, TDBFValue::Float(1e6))), U8(Key(f, o, TDBFValue::Float(1e6 + 1e-7)))), 0);
    // 1e6 + 1e-7 differs from 1e6 by a relative 1e-13 and compares equal above. 1e6 + 1e-3 differs
    // by a relative 1e-9 and must not, which places the O tolerance between the two.
    EXPECT_NE(f.CompareKeys(o, U8(Key(f, o, TDBFValue::Float(1e6))), U8(Key(f, o, TDBFValue::Float(1e6 + 1e-3)))), 0);
}

TEST(MDXKey, CharacterKeysInTheTablesCodePage) {
    TTempDir dir;
    TMDXFile f(dir.File("t.mdx"));
    f.Create(Params(TDBFFormat::dfdBaseV));
    // There is one six-byte character tag. SetEncoding is changed between cases on the same open
    // file, and each key is built with the encoding set last.
    const int tag = f.AddTag(Tag("NAME", 'C', 6));
    struct TCase {
        int codePage;  // 0: no code page, the bytes as given
        std::string text;
        std::string key;
    };
    // With no code page the bytes pass through, padded with spaces or cut to six. Code pages 1252
    // and 850 turn the same input into different first bytes, and Null gives six spaces.
    for (const TCase& c : {TCase{0, "Abc", "Abc   "}, TCase{0, "Toolongtext", "Toolon"}, TCase{1252, "\xC3\x84rger", "\xC4rger "},
                           TCase{850, "\xC3\x84rger", "\x8Erger "}, TCase{1252, "", "      "}}) {
        // nullptr clears the encoding; TDBFEncoding::Get returns a reference, so its address is
        // passed.
        f.SetEncoding(c.codePage ? &TDBFEncoding::Get(c.codePage) : nullptr);
        EXPECT_EQ(Key(f, tag, c.text.empty() ? TDBFValue::Null() : TDBFValue::Text(c.text)), c.key) << c.codePage;
    }
}

TEST(MDXKey, CharacterKeysStopAtZeroBytes) {
    // Comparison stops at the first zero byte. a and b differ only after it and compare equal, and
    // a sorts before c because its zero meets c's C.
    const std::string a("AB\0X", 4), b("AB\0Y", 4), c("ABC ", 4), d("\xE4XX ", 4);
    EXPECT_EQ(mdxkey::CompareKeys('C', U8(a), U8(b), 4), 0);
    EXPECT_LT(mdxkey::CompareKeys('C', U8(a), U8(c), 4), 0);
    EXPECT_GT(mdxkey::CompareKeys('C', U8(d), U8(c), 4), 0);  // unsigned bytes
}

// ---- the tree

TEST(MDXFile, EqualKeysStayInInsertionOrderAcrossSplits) {
    TTempDir dir;
    TMDXFile f(dir.File("t.mdx"));
    f.Create(Params(TDBFFormat::dfdBaseV));
    const int tag = f.AddTag(Tag("K", 'C', 6));
    // U is a unique tag given the same keys; AddKey on it must return true only for the first
    // record of each key and false for every repeat.
    const int uniq = f.AddTag(Tag("U", 'C', 6, false, true));
    // 400 equal keys (several blocks of 101) among others, record numbers in shuffled order.
    std::vector<std::uint32_t> recs(600);
    for (std::uint32_t r = 0; r < recs.size(); ++r) recs[r] = r + 1;
    // The fixed seed makes the shuffled record order the same on every run.
    std::mt19937 rng(7);
    std::shuffle(recs.begin(), recs.end(), rng);
    std::vector<std::uint32_t> equalOrder;
    std::set<std::string> seen;
    for (std::uint32_t r : recs) {
        // Of 600 records, the 400 not divisible by 3 get SAME. The 200 multiples of 3 split into
        // 100 odd ones with AAA and 100 even ones with ZZZ, so SAME sits between the other two
        // keys.
        const std::string k = r % 3 ? "SAME  " : (r % 2 ? "AAA   " : "ZZZ   ");
        if (k == "SAME  ") equalOrder.push_back(r);
        ASSERT_TRUE(f.AddKey(tag, r, U8(k)));
        EXPECT_EQ(f.AddKey(uniq, r, U8(k)), seen.insert(k).second) << r;
    }
    const std::string same = "SAME  ";
    TDBFKeyRange range;
    // Both ends on SAME select exactly the equal run. It must come back in the order the records
    // were added, which is not record-number order after the shuffle.
    range.low = U8(same);
    range.high = U8(same);
    std::vector<std::uint32_t> walked;
    for (const auto& [k, r] : test::ScanEntries(f, tag, range)) walked.push_back(r);
    EXPECT_EQ(walked, equalOrder);
    const TEntries u = test::ScanEntries(f, uniq);
    // The unique tag holds one entry per key. The middle one, SAME, must carry the first record
    // added with that key.
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[1].first, same);
    EXPECT_EQ(u[1].second, equalOrder[0]);
}

// Runs a seeded mix of adds and deletes against a multimap (which keeps equal keys in insertion
// order, as the tag must), checking full walks, range scans and a bulk build of the same entries.
void RandomAgainstModel(bool descending, bool inUpdate, int operations, std::uint16_t keyLength) {
    TTempDir dir;
    const std::string path = dir.File("t.mdx");
    TMDXFile f(path);
    f.Create(Params(TDBFFormat::dfdBaseV));
    // The tag direction follows descending, and the model's comparator reverses with it, so both
    // walk in the same order.
    const int tag = f.AddTag(Tag("K", 'C', keyLength, descending));
    f.SetCacheLimit(16);  // forces writes in the middle of an update
    std::mt19937 rng(descending ? 11 : 5);
    auto cmp = [descending](const std::string& a, const std::string& b) { return descending ? b < a : a < b; };
    std::multimap<std::string, std::uint32_t, decltype(cmp)> model(cmp);
    // Keys are K followed by 0 to 299, padded with spaces to the key length, so with thousands of
    // adds most keys repeat many times.
    auto randomKey = [&] {
        std::string k = "K" + std::to_string(rng() % 300);
        k.resize(keyLength, ' ');
        return k;
    };
    auto modelEntries = [&] { return TEntries(model.begin(), model.end()); };
    std::uint32_t nextRec = 1;
    if (inUpdate) f.BeginUpdate();
    for (int op = 0; op < operations; ++op) {
        // About seven operations in ten add a key under the next record number. An empty model
        // always adds, since a delete needs an entry to pick.
        if (model.empty() || rng() % 10 < 7) {
            const std::string k = randomKey();
            ASSERT_TRUE(f.AddKey(tag, nextRec, U8(k)));
            model.emplace(k, nextRec++);
        } else if (rng() % 10 == 0) {
            const std::string k = randomKey();
            EXPECT_FALSE(f.DeleteKey(tag, nextRec + 5, U8(k)));
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            ASSERT_TRUE(f.DeleteKey(tag, it->second, U8(it->first)));
            model.erase(it);
        }
    }
    // The update is ended before the full walk is compared with the model.
    if (inUpdate) f.EndUpdate();
    ASSERT_EQ(test::ScanEntries(f, tag), modelEntries());

    // Ranges in value order: both ends, one end, exclusive ends.
    for (int r = 0; r < 40; ++r) {
        std::string a = randomKey(), b = randomKey();
        // a and b are ordered bytewise, so low never exceeds high. The expected list filters the
        // model in its own order, so a descending tag yields the matching keys from high to low.
        if (b < a) std::swap(a, b);
        TDBFKeyRange range;
        // Shapes 0 and 1 set both ends, 2 only the low end and 3 only the high end. r = 0 gives
        // both ends exclusive, and r = 10 a low end only, also exclusive.
        const int shape = r % 4;
        if (shape != 3) range.low = U8(a);
        if (shape != 2) range.high = U8(b);
        range.lowInclusive = r % 5 != 0;
        range.highInclusive = r % 7 != 0;
        TEntries expected;
        for (const auto& e : model) {
            const bool aboveLow = !range.low || (range.lowInclusive ? e.first >= a : e.first > a);
            const bool belowHigh = !range.high || (range.highInclusive ? e.first <= b : e.first < b);
            if (aboveLow && belowHigh) expected.push_back(e);
        }
        EXPECT_EQ(test::ScanEntries(f, tag, range), expected) << a << ".." << b << " shape " << shape;
    }

    // The file reopened holds the same; a bulk build of the entries gives the same walk with equal
    // keys by record number.
    f.Close();
    // The walk after reopening checks what Close left in the file.
    f.Open(true, Params(TDBFFormat::dfdBaseV));
    ASSERT_EQ(test::ScanEntries(f, tag), modelEntries());
    TEntries sorted = modelEntries();
    // Equal keys are ordered by record number, the order handed to Build. Record numbers rose with
    // each add, so this matches the model's insertion order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
        return x.first == y.first ? x.second < y.second : cmp(x.first, y.first);
    });
    // Build takes the keys packed back to back, each keyLength bytes, with recNos as the parallel
    // list of record numbers.
    std::string keys;
    std::vector<std::uint32_t> recNos;
    for (const auto& [k, r] : sorted) {
        keys += k;
        recNos.push_back(r);
    }
    // Zap empties the tag first, so Build starts from an empty root.
    f.Zap();
    f.Build(tag, keys, recNos);
    EXPECT_EQ(test::ScanEntries(f, tag), sorted);
    // The built tree takes further adds.
    const std::string extra = randomKey();
    ASSERT_TRUE(f.AddKey(tag, nextRec, U8(extra)));
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), extra,
                                   [&](const std::string& k, const auto& e) { return cmp(k, e.first); }),
                  {extra, nextRec});
    EXPECT_EQ(test::ScanEntries(f, tag), sorted);
}

TEST(MDXFile, RandomAddsAndDeletesMatchAModel) {
    // Each direction runs 6000 operations inside one update, 1500 outside any update, and 3000
    // with 200-byte keys.
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        RandomAgainstModel(descending, true, 6000, 8);
        RandomAgainstModel(descending, false, 1500, 8);
        // Four keys per block: deep trees whose interior blocks split too.
        RandomAgainstModel(descending, true, 3000, 200);
    }
}

TEST(MDXFile, DescendingNumericTagScansHighToLow) {
    TTempDir dir;
    TMDXFile f(dir.File("t.mdx"));
    f.Create(Params(TDBFFormat::dfdBaseV));
    const int tag = f.AddTag(Tag("N", 'N', 12, true));
    EXPECT_TRUE(f.Tag(tag).descending);
    // Values -150 to 149 go in shuffled, each under record value + 1000, so a scan's record
    // numbers give back the values.
    std::vector<int> values(300);
    for (int i = 0; i < 300; ++i) values[static_cast<std::size_t>(i)] = i - 150;
    std::shuffle(values.begin(), values.end(), std::mt19937(3));
    for (int v : values) f.AddKey(tag, static_cast<std::uint32_t>(v + 1000), U8(Key(f, tag, TDBFValue::Integer(v))));
    // Bounds are given by value, low -12 and high 20, even though the descending tag returns 20
    // first.
    const std::string lo = Key(f, tag, TDBFValue::Integer(-12)), hi = Key(f, tag, TDBFValue::Integer(20));
    struct TCase {
        bool lowInclusive, highInclusive;
        int first, last;
    };
    for (const TCase& c : {TCase{true, true, 20, -12}, TCase{false, false, 19, -11}, TCase{true, false, 19, -12}}) {
        // The fields are given in the order low, lowInclusive, high, highInclusive. An exclusive
        // end drops that value, so the three cases run 20 to -12, 19 to -11 and 19 to -12.
        TDBFKeyRange range{U8(lo), c.lowInclusive, U8(hi), c.highInclusive};
        std::vector<int> got;
        for (const auto& [k, r] : test::ScanEntries(f, tag, range)) got.push_back(static_cast<int>(r) - 1000);
        std::vector<int> expected;
        for (int v = c.first; v >= c.last; --v) expected.push_back(v);
        EXPECT_EQ(got, expected);
    }
}

TEST(MDXFile, ChangesOutsideAnUpdateAreSeenByOtherHandles) {
    TTempDir dir;
    const std::string path = dir.File("t.mdx");
    TMDXFile writer(path);
    writer.Create(Params(TDBFFormat::dfdBaseV));
    const int tag = writer.AddTag(Tag("K", 'C', 4));
    // reader opens the same file without write access while writer is still open.
    TMDXFile reader(path);
    reader.Open(false, Params(TDBFFormat::dfdBaseV));
    // Keys 1001 to 1200 have four characters, the tag's key length.
    for (std::uint32_t r = 1; r <= 200; ++r) writer.AddKey(tag, r, U8(std::to_string(1000 + r)));
    EXPECT_EQ(test::ScanEntries(reader, tag).size(), 200u);  // the reader saw the root split
    // A handle opened without write access raises EDBFError on AddKey.
    EXPECT_THROW(reader.AddKey(tag, 1, U8(std::string("1001"))), EDBFError);

    // An aborted update leaves the file as it was.
    writer.BeginUpdate();
    // The 200 adds between BeginUpdate and AbortUpdate must vanish for both handles, including the
    // writer's own view.
    for (std::uint32_t r = 201; r <= 400; ++r) writer.AddKey(tag, r, U8(std::to_string(1000 + r)));
    writer.AbortUpdate();
    EXPECT_EQ(test::ScanEntries(reader, tag).size(), 200u);
    EXPECT_EQ(test::ScanEntries(writer, tag).size(), 200u);
}

TEST(MDXFile, ZapGivesTheFixedEmptyLayout) {
    TTempDir dir;
    const std::string path = dir.File("t.mdx");
    TMDXFile f(path);
    f.Create(Params(TDBFFormat::dfdBaseV));
    f.AddTag(Tag("A", 'C', 10));
    f.AddTag(Tag("B", 'N', 12));
    // After A is dropped and C added, tag 0 is the numeric B and tag 1 is the date tag C; each
    // then takes 500 keys.
    f.DeleteTag("A");
    f.AddTag(Tag("C", 'D', 8));
    for (std::uint32_t r = 1; r <= 500; ++r) {
        f.AddKey(0, r, U8(Key(f, 0, TDBFValue::Integer(r))));
        // Tag 1 takes day numbers from 36527 on as Float, the form the date tag accepts besides
        // text.
        f.AddKey(1, r, U8(Key(f, 1, TDBFValue::Float(36526.0 + r))));
    }
    f.Zap();
    const std::string data = ReadFile(path);
    ASSERT_EQ(data.size(), 12u * 512);  // headers at 4 and 6, roots at 8 and 10
    EXPECT_EQ(GetLE32(U8(data) + 32), 12u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // For tag i, the tag-table entry after the list head points to header page 4 + 2i, and
        // that header's first field points to root page 8 + 2i: pages 4 and 8 for B, and 6 and 10
        // for C.
        EXPECT_EQ(GetLE32(U8(data) + 512 + (i + 1) * 32), 4 + 2 * i);
        const auto* h = U8(data) + (4 + 2 * i) * 512;
        EXPECT_EQ(GetLE32(h), 8 + 2 * i);
        EXPECT_EQ(GetLE32(h + 4), 2u);
        EXPECT_EQ(h[20], 1);
        EXPECT_EQ(GetLE32(h + 248), 8 + 2 * i);
        EXPECT_EQ(GetLE32(h + 252), 8 + 2 * i);
        EXPECT_TRUE(test::ScanEntries(f, static_cast<int>(i)).empty());
    }
    f.Close();
    // After reopening, the second tag is still C and takes a new key, so the rebuilt layout can be
    // used as well as read.
    f.Open(true, Params(TDBFFormat::dfdBaseV));
    ASSERT_EQ(f.TagCount(), 2);
    EXPECT_EQ(f.Tag(1).name, "C");
    ASSERT_TRUE(f.AddKey(1, 9, U8(Key(f, 1, TDBFValue::Text("2001-02-03")))));
    EXPECT_EQ(test::ScanEntries(f, 1).size(), 1u);
}

// ---- damaged files

TEST(MDXFile, DamagedFilesRaiseClearErrors) {
    TTempDir dir;
    const std::string good = dir.File("good.mdx");
    {
        TMDXFile f(good);
        f.Create(Params(TDBFFormat::dfdBaseV));
        f.AddTag(Tag("K", 'C', 10));
        // 7919 shares no factor with 300, so r * 7919 % 300 runs through 0 to 299 once each,
        // giving 300 distinct ten-digit keys added out of order.
        for (std::uint32_t r = 1; r <= 300; ++r) f.AddKey(0, r, U8(std::to_string(1000000000 + r * 7919 % 300)));
    }
    const std::string bytes = ReadFile(good);
    // The root page is read from the first field of the tag header at page 4.
    const std::uint32_t root = GetLE32(U8(bytes) + 4 * 512);
    ASSERT_NE(root, 6u);  // the root split: an interior root over leaves
    const std::size_t rootAt = root * 512;
    // child0 is the first child the interior root points to, taken from the four bytes at offset 8
    // of its first entry. Several cases below damage that link or that child.
    const std::uint32_t child0 = GetLE32(U8(bytes) + rootAt + 8);
    struct TCase {
        const char* name;
        std::function<void(const std::string&)> damage;
        bool atOpen;
        const char* message;
    };
    // atOpen says whether Open itself must raise the error; the other cases open and must fail on
    // the first walk, delete or add. message is a piece the error text must contain, along with
    // the file path.
    const std::vector<TCase> cases = {
        {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5000), 0); }, true, "cut short"},
        {"tags used", [](const std::string& p) { PatchLE32(p, 28, 200); }, true, "tags"},
        {"root past the end", [](const std::string& p) { PatchLE32(p, 4 * 512, 99999); }, true, "root block"},
        {"root in the tag table", [](const std::string& p) { PatchLE32(p, 4 * 512, 1); }, true, "root block"},
        {"key length", [](const std::string& p) { PatchLE32(p, 4 * 512 + 12, 0x0E0000); }, true, "key length"},
        {"child past the end", [&](const std::string& p) { PatchLE32(p, rootAt + 8, 77777); }, false, "past"},
        {"child is the root", [&](const std::string& p) { PatchLE32(p, rootAt + 8, root); }, false, "links to itself"},
        {"child in the header", [&](const std::string& p) { PatchLE32(p, rootAt + 8, 2); }, false, "SeekBlock error"},
        // Inside the file but between two blocks: an added key would overwrite both neighbours.
        {"child off the block grid", [&](const std::string& p) { PatchLE32(p, rootAt + 8, child0 + 1); }, false,
         "block boundary"},
        // A tag header read as a key block: adding keys would overwrite the tag's root and length.
        {"child is the tag header", [&](const std::string& p) { PatchLE32(p, rootAt + 8, 4); }, false, "header of tag K"},
        {"root is the tag header", [](const std::string& p) { PatchLE32(p, 4 * 512, 4); }, false, "header of tag K"},
        {"key count", [&](const std::string& p) { PatchLE32(p, child0 * 512, 500); }, false, "500 keys"},
        {"root key count", [&](const std::string& p) { PatchLE32(p, rootAt, 73); }, true, "73 keys"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the good bytes, so no damage carries into the next
        // case.
        const std::string path = dir.File("bad.mdx");
        WriteFile(path, bytes);
        c.damage(path);
        TMDXFile f(path);
        try {
            f.Open(true, Params(TDBFFormat::dfdBaseV));
            // When a file meant to fail at Open opens anyway, this ASSERT ends the test.
            ASSERT_FALSE(c.atOpen) << "opened";
            const std::string k = "1000000005";
            // Every way into the tree meets the damage.
            EXPECT_THROW(test::ScanEntries(f, 0), EDBFError);
            EXPECT_THROW(f.DeleteKey(0, 5, U8(k)), EDBFError);
            // EXPECT_THROW catches the errors of the scan and the delete, so the catch below sees
            // either Open's error or the one AddKey must raise. An AddKey that works falls through
            // to ADD_FAILURE.
            f.AddKey(0, 999, U8(k));
            ADD_FAILURE() << "added a key to a damaged tree";
        } catch (const EDBFError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Random byte damage anywhere in a file with a tree of three levels: every call either works or
// raises EDBFError (the sanitizers catch reads out of range; a loop would never end).
TEST(MDXFile, RandomDamageNeverEscapesTheChecks) {
    TTempDir dir;
    const std::string good = dir.File("good.mdx");
    {
        TMDXFile f(good);
        f.Create(Params(TDBFFormat::dfdBaseV));
        // 100-byte keys put few keys in each block, which gives the three levels. U is a
        // descending unique numeric tag given r % 50, so it keeps only the first record of each of
        // its 50 values.
        f.AddTag(Tag("K", 'C', 100));
        f.AddTag(Tag("U", 'N', 12, true, true));
        for (std::uint32_t r = 1; r <= 400; ++r) {
            f.AddKey(0, r, U8(Key(f, 0, TDBFValue::Text(std::to_string(r * 7919 % 400)))));
            f.AddKey(1, r, U8(Key(f, 1, TDBFValue::Integer(r % 50))));
        }
    }
    const std::string bytes = ReadFile(good);
    std::mt19937 rng(1234);
    const std::string path = dir.File("bad.mdx");
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        // Each round damages a fresh copy with 1 to 4 four-byte writes, the count cycling with the
        // round number.
        std::string damaged = bytes;
        for (int k = 0; k < 1 + round % 4; ++k) {
            // at stays below size - 4, so each four-byte write lands inside the file.
            const std::size_t at = rng() % (damaged.size() - 4);
            // One write in three stores a value below 64; the rest store a random 32-bit value.
            const std::uint32_t value = rng() % 3 == 0 ? rng() % 64 : rng();
            SetLE32(reinterpret_cast<std::uint8_t*>(damaged.data()) + at, value);
        }
        WriteFile(path, damaged);
        TMDXFile f(path);
        try {
            f.Open(true, Params(TDBFFormat::dfdBaseV));
            ++opened;
        } catch (const EDBFError&) {
            continue;
        }
        for (int tag = 0; tag < f.TagCount(); ++tag) {
            // The key is raw '5' bytes of the tag's length, used as is for both tags, including
            // the numeric one.
            const std::string k = std::string(f.Tag(tag).keyLength, '5');
            // Each call is tried on its own, so an error in one still lets the others run. Any
            // exception other than EDBFError leaves the test and fails it.
            try {
                test::ScanEntries(f, tag);
            } catch (const EDBFError&) {
            }
            try {
                f.AddKey(tag, 1000, U8(k));
            } catch (const EDBFError&) {
            }
            try {
                f.DeleteKey(tag, 3, U8(k));
            } catch (const EDBFError&) {
            }
        }
    }
    EXPECT_GT(opened, 100);  // most damage lands in key blocks and must be met by the walks
}

}  // namespace
}  // namespace dalvera
