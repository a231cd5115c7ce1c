// The CDX index file: the layout of new files, leaf compression, key encoding, the tree kept
// against a model through random adds and deletes, Build, damaged files, and the CDX files other
// programs wrote (tests/fixtures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "dbf/core/UDBFEncoding.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/index/cdx/UCDXFile.h"
#include "dbf/index/cdx/UCDXKey.h"
#include "dbf/index/cdx/UCDXNode.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"
#include "UDBFIndexTestUtil.h"

namespace dalvera {
namespace {

using namespace dalvera::test;
using dbf::GetBE32;
using dbf::GetLE16;
using dbf::GetLE32;

using TEntries = test::TIndexEntries;

// Views the string's bytes as unsigned, so the key and node functions can read test keys and raw
// file contents without a copy.
const std::uint8_t* U(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Renders each byte as two upper-case hex digits, high nibble first. For example "ab" becomes
// "6162". Failing key comparisons then print readably, even for zero bytes.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Builds tag info whose expression is the tag's own name. The key type and length are given
// directly here, not derived from a field.
TDBFIndexTagInfo TagInfo(const std::string& name, char type, std::uint16_t length, bool unique = false,
                         bool nullable = false) {
    TDBFIndexTagInfo t;
    t.name = name;
    t.expression = name;
    t.keyType = type;
    t.keyLength = length;
    t.unique = unique;
    t.nullable = nullable;
    return t;
}


// Walks every node of the tag and checks the tree's shape: leaves all at one depth, sibling
// links along each level, every interior record naming its child's last entry, every node
// within its space. Returns the leaves' entries left to right.
TEntries CheckedWalk(TCDXFile& f, int tag) {
    // The checks below assume WalkNodes lists the nodes level by level, left to right. A level's
    // first and last node are found by comparing each node's level with its neighbours in the
    // list.
    const auto nodes = f.WalkNodes(tag);
    const std::uint16_t kl = f.Tag(tag).keyLength;
    // Maps each node offset to its walked node, so an interior record's child link can be
    // resolved. at() throws if a link names a node the walk did not return, and the test then
    // fails on the exception.
    std::map<std::uint32_t, const TCDXFile::TNodeInfo*> byOffset;
    for (const auto& n : nodes) byOffset[n.offset] = &n;
    TEntries out;
    // Stays -1 until the first leaf is met. That leaf's level becomes the depth every other leaf
    // must share.
    int leafLevel = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        // Only the level-0 node may carry the root flag.
        EXPECT_EQ(n.node.IsRoot(), n.level == 0) << n.offset;
        const bool firstOfLevel = i == 0 || nodes[i - 1].level != n.level;
        const bool lastOfLevel = i + 1 == nodes.size() || nodes[i + 1].level != n.level;
        // The left link must be kNoNode at the start of a level, and otherwise the previous node
        // in the same level. The right link is checked the same way against the next node.
        EXPECT_EQ(n.node.left, firstOfLevel ? kNoNode : nodes[i - 1].offset) << n.offset;
        EXPECT_EQ(n.node.right, lastOfLevel ? kNoNode : nodes[i + 1].offset) << n.offset;
        // Checks that the node's keys and entries fit in one node. 'C' tags are checked in the
        // blank-filled key format, and all other types in the other one.
        EXPECT_TRUE(CDXNodeFits(n.node, TCDXKeyFormat{kl, f.Tag(tag).keyType == 'C'})) << n.offset;
        if (n.node.IsLeaf()) {
            if (leafLevel < 0) leafLevel = n.level;
            EXPECT_EQ(n.level, leafLevel) << n.offset;
            for (std::size_t e = 0; e < n.node.Count(); ++e)
                out.emplace_back(std::string(reinterpret_cast<const char*>(n.node.Key(e, kl)), kl), n.node.recNos[e]);
            continue;
        }
        // An interior node with no records could lead nowhere, so each one must have at least one.
        EXPECT_GT(n.node.Count(), 0u) << n.offset;
        for (std::size_t e = 0; e < n.node.Count(); ++e) {
            const auto& child = byOffset.at(n.node.links[e])->node;
            EXPECT_GT(child.Count(), 0u) << n.node.links[e];
            // Skips an empty child, because Count() - 1 would wrap around. The EXPECT above has
            // already reported it.
            if (child.Count() == 0) continue;
            // Each interior record must repeat its child's last key and last record number. A
            // search relies on this to pick the child that can hold a key.
            EXPECT_EQ(std::memcmp(n.node.Key(e, kl), child.Key(child.Count() - 1, kl), kl), 0) << n.offset;
            EXPECT_EQ(n.node.recNos[e], child.recNos.back()) << n.offset;
        }
    }
    return out;
}

// std::multimap walks its keys in byte order and keeps equal keys in insertion order. The tests
// take this as the order the tag must hold for the keys they make.
TEntries ModelEntries(const std::multimap<std::string, std::uint32_t>& model) {
    return TEntries(model.begin(), model.end());
}

// Parameters for a new Visual FoxPro index file of a table named "T".
TDBFIndexFileParams Params() {
    TDBFIndexFileParams p;
    p.tableName = "T";
    p.langDrv = 0x03;
    p.format = TDBFFormat::dfVisualFoxPro;
    return p;
}

// ---- layout of new files

TEST(CDXFile, NewFileWithOneTagHasTheFixedLayout) {
    // TTempDir supplies a scratch directory for the test's files.
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    {
        TCDXFile f(path);
        f.Create(Params());
        EXPECT_EQ(f.AddTag(TagInfo("name", 'C', 10)), 0);
        // The tag header comes right after the 1024-byte file header and the 512-byte directory
        // root.
        EXPECT_EQ(f.TagHeaderOffset(0), 1536u);
    }
    const std::string raw = ReadFile(path);
    // 3072 = file header (1024) + directory root (512) + tag header (1024) + the tag's root (512).
    ASSERT_EQ(raw.size(), 3072u);
    const auto* p = U(raw);
    // structural header
    EXPECT_EQ(GetLE32(p + 0), 1024u);
    // The directory's key length is 10. The damaged-file test below changes this same byte.
    EXPECT_EQ(GetLE16(p + 12), 10);
    EXPECT_EQ(p[14], 0xE0);
    EXPECT_EQ(p[15], 1);
    // structural root: one key, the tag name, with the tag header's offset as record number
    EXPECT_EQ(GetLE16(p + 1024), kNodeRoot | kNodeLeaf);
    EXPECT_EQ(GetLE16(p + 1026), 1);
    TCDXNode dirRoot;
    std::string why;
    // The directory root is decoded as blank-filled character keys of length 10.
    ASSERT_TRUE(DecodeCDXNode(p + 1024, TCDXKeyFormat{10, true}, dirRoot, why)) << why;
    // The tag name is stored upper-cased and padded with blanks to the directory's key length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dirRoot.Key(0, 10)), 10), "NAME      ");
    EXPECT_EQ(dirRoot.recNos[0], 1536u);
    // tag header and its empty root
    EXPECT_EQ(GetLE32(p + 1536), 2560u);
    EXPECT_EQ(GetLE16(p + 1536 + 12), 10);
    EXPECT_EQ(p[1536 + 14], 0x60);
    // Both words hold 5, the length of the NUL-terminated "NAME\0" checked at offset 512.
    EXPECT_EQ(GetLE16(p + 1536 + 504), 5);
    EXPECT_EQ(GetLE16(p + 1536 + 510), 5);
    EXPECT_EQ(std::string(raw.data() + 1536 + 512, 5), std::string("NAME\0", 5));
    EXPECT_EQ(GetLE16(p + 2560), kNodeRoot | kNodeLeaf);
    // The new tag's root is one leaf with no keys.
    EXPECT_EQ(GetLE16(p + 2562), 0);

    // A second handle reads the tag's name, expression and key length back from disk.
    TCDXFile g(path);
    g.Open(false, Params());
    ASSERT_EQ(g.TagCount(), 1);
    EXPECT_EQ(g.Tag(0).name, "NAME");
    EXPECT_EQ(g.Tag(0).expression, "NAME");
    EXPECT_EQ(g.Tag(0).keyLength, 10);
}

TEST(CDXFile, SecondKeySharingAPrefixStoresOnlyItsLastByte) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    {
        TCDXFile f(path);
        f.Create(Params());
        f.AddTag(TagInfo("C3", 'C', 3));
        f.AddKey(0, 1, U("AB "));
        f.AddKey(0, 2, U("ABC"));
    }
    const std::string raw = ReadFile(path);
    // The tag's only node is the leaf at 2560, as in the layout test above.
    const auto* leaf = U(raw) + 2560;
    ASSERT_EQ(GetLE16(leaf + 2), 2);
    // Byte 20 holds the width of the record-number field, byte 21 the duplicate-count width, and
    // byte 23 the bytes per entry. The widths are chosen so that an entry fills its bytes exactly.
    const unsigned recBits = leaf[20], dupBits = leaf[21], bpe = leaf[23];
    EXPECT_EQ(dupBits, 2u);
    EXPECT_EQ(leaf[22], 2u);
    // This sum uses the duplicate width twice. That relies on the trailing-count width, byte 22,
    // also being 2.
    EXPECT_EQ(recBits + 2 * dupBits, 8 * bpe);
    auto entry = [&](int i) {
        std::uint64_t e = 0;
        // Entries start at offset 24 and are little-endian, bpe bytes each.
        for (unsigned b = 0; b < bpe; ++b) e |= std::uint64_t{leaf[24 + i * bpe + b]} << (8 * b);
        return e;
    };
    // The duplicate and trailing fields share one mask because both are 2 bits wide here.
    const std::uint64_t mask = (1u << dupBits) - 1;
    EXPECT_EQ(entry(0) & ((std::uint64_t{1} << recBits) - 1), 1u);
    EXPECT_EQ((entry(0) >> recBits) & mask, 0u);                 // duplicate count
    // "AB " has one trailing blank. That blank is not stored, so only "AB" takes space.
    EXPECT_EQ((entry(0) >> (recBits + dupBits)) & mask, 1u);     // trailing count
    EXPECT_EQ(entry(1) & ((std::uint64_t{1} << recBits) - 1), 2u);
    // "ABC" shares the two bytes "AB" with the key before it, so only its last byte "C" is stored.
    EXPECT_EQ((entry(1) >> recBits) & mask, 2u);
    EXPECT_EQ((entry(1) >> (recBits + dupBits)) & mask, 0u);
    // Key bytes fill the node from its end backwards. The first key's "AB" ends at byte 511, and
    // the second key's "C" sits just before it.
    EXPECT_EQ(std::string(raw.data() + 2560 + 509, 3), "CAB");   // "AB" at the end, then "C"
    // Free space is 488 (512 minus the 24 header bytes), less two entries of bpe bytes, less 3
    // stored key bytes.
    EXPECT_EQ(GetLE16(leaf + 12), 488 - 2 * bpe - 3);
}

// ---- keys

// The leaf packing counts shared leading and filler trailing bytes a word at a time: every length
// from 1 to 40 and every place of the first difference, against a plain byte loop. Filler bytes
// also stand before the trailing ones, where they do not count.
TEST(CDXKey, SharedPrefixAndTrailingFillerCountEveryByte) {
    // A fixed seed makes every run use the same keys.
    std::mt19937 rng(7);
    for (std::uint16_t len = 1; len <= 40; ++len) {
        // at == len leaves the two keys equal, so the shared prefix is the whole key and f has no
        // trailing filler.
        for (unsigned at = 0; at <= len; ++at) {
            for (const bool blank : {true, false}) {
                const std::uint8_t fill = blank ? ' ' : 0;
                std::string a(len, 'x'), b(len, 'x');
                for (char& c : a) c = static_cast<char>('a' + rng() % 3);
                b = a;
                // Flipping one bit of a[at] makes position at the first difference.
                if (at < len) b[at] = static_cast<char>(a[at] ^ (1u << (rng() % 8)));
                std::string f = a;
                // Filler scattered before position at must not count as trailing.
                for (unsigned i = 0; i < at; ++i)
                    if (rng() % 4 == 0) f[i] = static_cast<char>(fill);
                // 'z' ends the filler run exactly at at, so the expected trailing count is len -
                // at. For example, len 5 and at 2 gives "?z" plus three fillers, a count of 3.
                if (at > 0) f[at - 1] = 'z';  // the last byte that is not filler
                for (unsigned i = at; i < len; ++i) f[i] = static_cast<char>(fill);
                // Plain byte loops give the reference counts.
                unsigned prefix = 0, trail = 0;
                while (prefix < len && a[prefix] == b[prefix]) ++prefix;
                while (trail < len && static_cast<std::uint8_t>(f[len - 1 - trail]) == fill) ++trail;
                SCOPED_TRACE("length " + std::to_string(len) + ", at " + std::to_string(at));
                EXPECT_EQ(CDXSharedPrefix(U(a), U(b), len), prefix);
                EXPECT_EQ(CDXTrailing(U(f), len, blank), trail);
            }
        }
    }
}

TEST(CDXKey, EncodesEachKeyType) {
    // Keys are encoded through code page 1252, so the text in the cases is converted to that page.
    const TDBFEncoding& enc = TDBFEncoding::Get(1252);
    struct TCase {
        char type;
        std::uint16_t length;
        bool nullable;
        TDBFValue value;
        const char* hex;
    } cases[] = {
        {'C', 5, false, TDBFValue::Text("ab"), "6162202020"},
        {'C', 3, false, TDBFValue::Text("\xC3\xA9t\xC3\xA9!"), "E974E9"},  // code page 1252, cut
        {'C', 3, false, TDBFValue::Null(), "202020"},
        {'V', 5, true, TDBFValue::Text("ab"), "8061620000"},
        {'V', 5, true, TDBFValue::Null(), "0000000000"},
        {'Q', 3, false, TDBFValue::Blob(std::string("\x01\x00", 2)), "010000"},
        {'N', 8, false, TDBFValue::Float(1.0), "BFF0000000000000"},
        {'N', 8, false, TDBFValue::Integer(-1), "400FFFFFFFFFFFFF"},
        {'B', 8, false, TDBFValue::Float(-0.0), "8000000000000000"},
        {'F', 9, true, TDBFValue::Text("1"), "80BFF0000000000000"},
        {'D', 8, false, TDBFValue::Text("2000-01-01"), "C142B42C80000000"},
        {'D', 8, false, TDBFValue::Float(36526.75), "C142B42C80000000"},  // the time of day is dropped
        {'T', 8, false, TDBFValue::Text("2000-01-01 12:00:00"), "C142B42CC0000000"},
        {'T', 8, false, TDBFValue::Text("2000-01-01 06:00:01"), "C142B42CA0006117"},
        {'I', 4, false, TDBFValue::Integer(-1), "7FFFFFFF"},
        {'I', 4, false, TDBFValue::Integer(1), "80000001"},
        {'Y', 8, false, TDBFValue::Text("1.5"), "8000000000003A98"},
        {'Y', 8, false, TDBFValue::Integer(-1), "7FFFFFFFFFFFD8F0"},
        {'L', 1, false, TDBFValue::Text("T"), "54"},
        {'L', 1, false, TDBFValue::Null(), "20"},
    };
    // The same buffer is reused for every case. EncodeCDXKey must replace its contents, not append
    // to them.
    std::string key;
    for (const TCase& c : cases) {
        EncodeCDXKey(c.type, c.length, c.nullable, enc, c.value, key);
        // On failure, the value's text, integer and float fields are all printed, since only one
        // of them is set in each case.
        EXPECT_EQ(Hex(key), c.hex) << c.type << " " << c.value.s << c.value.i << " " << c.value.f;
    }
    // A text value that is not a number cannot become an integer key.
    EXPECT_THROW(EncodeCDXKey('I', 4, false, enc, TDBFValue::Text("x"), key), EDBFDataError);
    // 2^40 is outside what a 4-byte integer key can hold, so this fails as a data error and is not
    // cut down.
    EXPECT_THROW(EncodeCDXKey('I', 4, false, enc, TDBFValue::Integer(1LL << 40), key), EDBFDataError);
    // 'M' is not a key type at all, which gives the general error.
    EXPECT_THROW(EncodeCDXKey('M', 4, false, enc, TDBFValue::Integer(1), key), EDBFError);
}

TEST(CDXKey, EncodedNumbersAndDatesSortAsTheirValues) {
    const TDBFEncoding& enc = TDBFEncoding::Get(1252);
    struct TCase {
        char type;
        std::uint16_t length;
        std::vector<TDBFValue> ascending;
    } cases[] = {
        {'N', 8, {TDBFValue::Float(-1e300), TDBFValue::Float(-2.5), TDBFValue::Float(-1e-300), TDBFValue::Float(0),
                  TDBFValue::Float(1e-300), TDBFValue::Float(3), TDBFValue::Float(1e300)}},
        {'I', 4, {TDBFValue::Integer(-2147483647 - 1), TDBFValue::Integer(-1), TDBFValue::Integer(0),
                  TDBFValue::Integer(1), TDBFValue::Integer(2147483647)}},
        {'Y', 8, {TDBFValue::Text("-922337203685477.5807"), TDBFValue::Text("-0.0001"), TDBFValue::Integer(0),
                  TDBFValue::Text("0.0001"), TDBFValue::Text("922337203685477.5807")}},
        {'D', 8, {TDBFValue::Text("0001-01-01"), TDBFValue::Text("1899-12-30"), TDBFValue::Text("2024-02-29"),
                  TDBFValue::Text("9999-12-31")}},
        {'T', 8, {TDBFValue::Text("1999-12-31 23:59:59"), TDBFValue::Text("2000-01-01 00:00:00"),
                  TDBFValue::Text("2000-01-01 00:00:01")}},
        {'V', 4, {TDBFValue::Null(), TDBFValue::Text("a"), TDBFValue::Text("ab"), TDBFValue::Text("b")}},
    };
    for (const TCase& c : cases) {
        // Only the 'V' case starts with a null, so only that tag is nullable. The null must sort
        // before every text.
        const bool nullable = c.type == 'V';
        std::string a, b;
        for (std::size_t i = 1; i < c.ascending.size(); ++i) {
            EncodeCDXKey(c.type, c.length, nullable, enc, c.ascending[i - 1], a);
            EncodeCDXKey(c.type, c.length, nullable, enc, c.ascending[i], b);
            // Both directions are compared, so a function that always returned the same sign would
            // fail too.
            EXPECT_LT(CompareCDXKeys(c.type, c.length, U(a), U(b)), 0) << c.type << " entry " << i;
            EXPECT_GT(CompareCDXKeys(c.type, c.length, U(b), U(a)), 0) << c.type << " entry " << i;
        }
    }
    // C keys stop comparing at a zero byte.
    EXPECT_EQ(CompareCDXKeys('C', 3, U(std::string("A\0X", 3)), U(std::string("A\0Y", 3))), 0);
    // With the same bytes under 'I', the comparison goes past the zero byte and sees X and Y
    // differ.
    EXPECT_NE(CompareCDXKeys('I', 3, U(std::string("A\0X", 3)), U(std::string("A\0Y", 3))), 0);
}

TEST(CDXKey, KeyTypesAndLengthsOfFields) {
    // Each field type sits above the key type it maps to. G, P and W all map to 'I'.
    const std::string types = "CNFDTYBIQVGPW";
    const std::string keys = "CNFDTYBIQVIII";
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(CDXKeyTypeForField(types[i]), keys[i]) << types[i];
    // These field types have no key type and must throw with exactly this message.
    for (char t : std::string("LM0@+X")) {
        try {
            CDXKeyTypeForField(t);
            ADD_FAILURE() << t;
        } catch (const EDBFError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown index type for field type ") + t);
        }
    }
    EXPECT_EQ(CDXKeyLengthFor('C', 37), 37);
    EXPECT_EQ(CDXKeyLengthFor('V', 12), 12);
    // 'N' keys are 8 bytes whatever the field's width.
    EXPECT_EQ(CDXKeyLengthFor('N', 20), 8);
    EXPECT_EQ(CDXKeyLengthFor('I', 4), 4);
    EXPECT_EQ(CDXKeyLengthFor('L', 1), 1);
}

TEST(CDXFile, NullableVarcharTagKeepsNullsFirst) {
    TTempDir dir;
    TCDXFile f(dir.File("t.cdx"));
    f.Create(Params());
    // A nullable 'V' tag of length 4 gets one more key byte, checked next.
    const int tag = f.AddTag(TagInfo("V", 'V', 4, false, true));
    EXPECT_EQ(f.Tag(tag).keyLength, 5);
    std::string k;
    const std::vector<TDBFValue> values = {TDBFValue::Text("b"), TDBFValue::Null(), TDBFValue::Text("a")};
    for (std::size_t i = 0; i < values.size(); ++i) {
        f.EncodeKey(tag, values[i], k);
        // Record numbers are 1, 2 and 3 in the order of values, so the null is record 2.
        f.AddKey(tag, static_cast<std::uint32_t>(i + 1), U(k));
    }
    const TEntries got = test::ScanEntries(f, tag);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Hex(got[0].first), "0000000000");
    // Text keys are stored zero-padded after a leading byte that nulls do not have.
    EXPECT_EQ(Hex(got[1].first), "8061000000");
    // "a" (record 3) comes before "b" (record 1), whatever the order they were added in.
    EXPECT_EQ(got[1].second, 3u);
    EXPECT_EQ(got[2].second, 1u);
}

// ---- tags

TEST(CDXFile, TagsAreAddedOnceAndDroppedByNameInAnyCase) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    TCDXFile f(path);
    f.Create(Params());
    f.AddTag(TagInfo("NAME", 'C', 10));
    TDBFIndexTagInfo city = TagInfo("City", 'C', 20, true);
    city.descending = true;
    city.filter = "!deleted()";
    // AddTag returns the tag's place in the directory, which is kept sorted by name. CITY
    // therefore goes before NAME, and NAME moves to 1.
    EXPECT_EQ(f.AddTag(city), 0);  // the directory's order is by name
    EXPECT_EQ(f.FindTag("NAME"), 1);
    try {
        // The duplicate check ignores case, and the message gives the name upper-cased.
        f.AddTag(TagInfo("name", 'C', 5));
        ADD_FAILURE();
    } catch (const EDBFError& e) {
        EXPECT_EQ(std::string(e.what()), "Index NAME already exists");
    }
    // Dropping a tag also matches names without regard to case.
    f.DeleteTag("name");
    EXPECT_EQ(f.TagCount(), 1);
    EXPECT_EQ(f.FindTag("NAME"), -1);
    try {
        f.DeleteTag("nosuch");
        ADD_FAILURE();
    } catch (const EDBFError& e) {
        EXPECT_EQ(std::string(e.what()), "Index NOSUCH not found");
    }
    // Closing and reopening shows that the drop and the remaining tag's flags reached the file.
    f.Close();
    TCDXFile g(path);
    g.Open(true, Params());
    ASSERT_EQ(g.TagCount(), 1);
    EXPECT_EQ(g.Tag(0).name, "CITY");
    EXPECT_EQ(g.Tag(0).keyLength, 20);
    EXPECT_TRUE(g.Tag(0).descending);
    EXPECT_TRUE(g.Tag(0).unique);
    // The filter is stored upper-cased.
    EXPECT_EQ(g.Tag(0).filter, "!DELETED()");
    // Since the type is not read back, callers set it with SetTagKeyType after Open, as the later
    // tests do.
    EXPECT_EQ(g.Tag(0).keyType, 0);  // the file does not store it
}

TEST(CDXFile, AbortedUpdateLeavesTheFileAsItWas) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    TCDXFile f(path);
    f.Create(Params());
    f.AddTag(TagInfo("I", 'I', 4));
    std::string k;
    f.EncodeKey(0, TDBFValue::Integer(1), k);
    f.AddKey(0, 1, U(k));
    // The snapshot taken before the update is what the file must match after the abort.
    const std::string before = ReadFile(path);
    f.BeginUpdate();
    // 1999 more keys, added inside the update and then thrown away.
    for (std::uint32_t rec = 2; rec <= 2000; ++rec) {
        f.EncodeKey(0, TDBFValue::Integer(rec), k);
        f.AddKey(0, rec, U(k));
    }
    f.AbortUpdate();
    // Aborting leaves the bytes on disk unchanged, and the handle's own view goes back to one key
    // as well.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(test::ScanEntries(f, 0).size(), 1u);
}

TEST(CDXFile, ManyTagsOutgrowOneDirectoryNode) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    std::vector<std::string> names;
    {
        TCDXFile f(path);
        f.Create(Params());
        std::mt19937 rng(3);
        // Repeated names are skipped, because AddTag would throw on them.
        while (names.size() < 150) {
            std::string name;
            for (int i = 0; i < 9; ++i) name += static_cast<char>('A' + rng() % 26);
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(name);
            f.AddTag(TagInfo(name, 'I', 4));
        }
        // WalkNodes(-1) walks the tag directory. 150 tags need more than one node there.
        EXPECT_GT(f.WalkNodes(-1).size(), 1u);
    }
    std::sort(names.begin(), names.end());
    TCDXFile g(path);
    g.Open(false, Params());
    ASSERT_EQ(g.TagCount(), 150);
    // Read back in directory order, the tags come in sorted-name order.
    for (int i = 0; i < 150; ++i) EXPECT_EQ(g.Tag(i).name, names[static_cast<std::size_t>(i)]);
}

// ---- keys in a tag

TEST(CDXFile, EqualKeysKeepTheirOrderAndUniqueTagsKeepTheFirst) {
    // Runs once for an ordinary tag and once for a unique one.
    for (const bool unique : {false, true}) {
        TTempDir dir;
        TCDXFile f(dir.File("t.cdx"));
        f.Create(Params());
        const int tag = f.AddTag(TagInfo("K", 'C', 8, unique));
        std::mt19937 rng(7);
        std::vector<std::uint32_t> equalRecs;
        for (std::uint32_t rec = 1; rec <= 3000; ++rec) {
            // every third key is "SAME", the others spread around it
            std::string key = rec % 3 == 0 ? "SAME    " : (rng() % 2 ? "A" : "T") + std::to_string(rng() % 100000);
            key.resize(8, ' ');
            const bool added = f.AddKey(tag, rec, U(key));
            if (rec % 3 == 0) {
                // In a unique tag, only the first "SAME" is accepted and every later one is
                // refused.
                EXPECT_EQ(added, !unique || equalRecs.empty()) << rec;
                if (added) equalRecs.push_back(rec);
            }
        }
        const std::string same = "SAME    ";
        TDBFKeyRange r;
        // With low and high both set to "SAME", the scan returns only the equal keys.
        r.low = r.high = U(same);
        std::vector<std::uint32_t> got;
        for (const auto& e : test::ScanEntries(f, tag, r)) got.push_back(e.second);
        // Equal keys come back in the order they were added. For a unique tag that is just the
        // first record.
        EXPECT_EQ(got, equalRecs) << unique;
        if (!unique) {
            // About 1000 of the 3000 keys are "SAME", far more than one leaf holds.
            EXPECT_GT(got.size(), 500u);
        }  // spans several leaves
    }
}

TEST(CDXFile, ChangesFromAnotherHandleAreSeenOutsideAnUpdate) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    TCDXFile a(path);
    a.Create(Params());
    a.AddTag(TagInfo("I", 'I', 4));
    TCDXFile b(path);
    b.Open(false, Params());
    // Open does not read the key type from the file, so the second handle sets it before scanning.
    b.SetTagKeyType(0, 'I', false);
    std::string k;
    for (std::uint32_t rec = 1; rec <= 400; ++rec) {
        // 401 is prime, so rec * 37 % 401 gives each value from 1 to 400 once, in scattered order.
        a.EncodeKey(0, TDBFValue::Integer(rec * 37 % 401), k);
        a.AddKey(0, rec, U(k));
        if (rec == 1 || rec == 400) {
            // Handle b makes no changes, yet must see a's latest keys because neither handle is
            // inside an update.
            EXPECT_EQ(test::ScanEntries(b, 0), test::ScanEntries(a, 0)) << rec;
        }
    }
    EXPECT_EQ(test::ScanEntries(b, 0).size(), 400u);
}

// Random adds and deletes against a std::multimap (which keeps equal keys in insertion order),
// part inside one update and part call by call; the tree is walked and scanned after each
// phase, reopened from disk, rebuilt with Build, and emptied.
TEST(CDXFile, RandomChangesMatchAModel) {
    struct TCase {
        char type;
        std::uint16_t length;
        bool unique;
    } cases[] = {{'C', 12, false}, {'I', 4, false}, {'C', 6, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length) + (c.unique ? " unique" : ""));
        TTempDir dir;
        const std::string path = dir.File("t.cdx");
        auto f = std::make_unique<TCDXFile>(path);
        f->Create(Params());
        int tag = f->AddTag(TagInfo("R", c.type, c.length, c.unique));
        std::mt19937 rng(12345);
        std::multimap<std::string, std::uint32_t> model;
        // The live list allows picking a random entry to delete in constant time. Removal swaps
        // the pick with the last entry.
        std::vector<std::pair<std::string, std::uint32_t>> live;  // entries that can be deleted
        std::string key;
        auto makeKey = [&] {
            if (c.type == 'I') {
                // Values range from -2000 to 1999, so keys cross zero.
                f->EncodeKey(tag, TDBFValue::Integer(static_cast<int>(rng() % 4000) - 2000), key);
            } else {
                std::string text;
                // Lengths run from 0 to the key length, so empty text is among the keys.
                const unsigned n = rng() % (c.length + 1);
                for (unsigned i = 0; i < n; ++i) text += static_cast<char>('A' + rng() % (c.unique ? 26 : 3));
                f->EncodeKey(tag, TDBFValue::Text(text), key);
            }
        };
        std::uint32_t nextRec = 1;
        auto step = [&] {
            // When there are live entries, about six steps in ten add a key. Otherwise the step
            // deletes.
            if (live.empty() || rng() % 10 < 6) {
                makeKey();
                // record numbers jump past 16 bits now and then
                const std::uint32_t rec = rng() % 50 == 0 ? 70000 + nextRec : nextRec;
                ++nextRec;
                // The lookup comes before the add, because a unique tag must refuse a key the
                // model already holds.
                const bool exists = model.count(key) > 0;
                EXPECT_EQ(f->AddKey(tag, rec, U(key)), !(c.unique && exists));
                if (!(c.unique && exists)) {
                    model.emplace(key, rec);
                    live.emplace_back(key, rec);
                }
            } else if (rng() % 8 == 0) {
                makeKey();
                // No record is ever given 999999, so this delete must find nothing, even when the
                // key exists.
                EXPECT_FALSE(f->DeleteKey(tag, 999999, U(key)));
            } else {
                const std::size_t i = rng() % live.size();
                const auto [k, rec] = live[i];
                live[i] = live.back();
                live.pop_back();
                EXPECT_TRUE(f->DeleteKey(tag, rec, U(k)));
                auto range = model.equal_range(k);
                // Only the one entry with this key and record is erased, not every equal key.
                for (auto it = range.first; it != range.second; ++it)
                    if (it->second == rec) {
                        model.erase(it);
                        break;
                    }
            }
        };
        auto check = [&](const char* phase) {
            SCOPED_TRACE(phase);
            const TEntries want = ModelEntries(model);
            EXPECT_EQ(CheckedWalk(*f, tag), want);
            EXPECT_EQ(test::ScanEntries(*f, tag), want);
            // i % 4 == 3 drops the low end and i % 4 == 2 drops the high end. The two inclusive
            // flags follow different cycles, so the loop tries every mix.
            for (int i = 0; i < 20; ++i) {  // ranges with each kind of end
                std::string lo, hi;
                makeKey();
                lo = key;
                makeKey();
                hi = key;
                if (f->CompareKeys(tag, U(lo), U(hi)) > 0) std::swap(lo, hi);
                TDBFKeyRange r;
                r.low = i % 4 == 3 ? nullptr : U(lo);
                r.high = i % 4 == 2 ? nullptr : U(hi);
                r.lowInclusive = i % 2 == 0;
                r.highInclusive = i % 3 != 0;
                TEntries expect;
                for (const auto& e : want) {
                    // A key below an inclusive low end is skipped. Against an exclusive low end,
                    // an equal key is skipped too.
                    if (r.low && (f->CompareKeys(tag, U(e.first), r.low) < (r.lowInclusive ? 0 : 1))) continue;
                    // Mirrors the low end: a key above high is skipped, and so is an equal key
                    // when high is exclusive.
                    if (r.high && (f->CompareKeys(tag, U(e.first), r.high) > (r.highInclusive ? 0 : -1))) continue;
                    expect.push_back(e);
                }
                EXPECT_EQ(test::ScanEntries(*f, tag, r), expect) << "range " << i;
            }
        };
        // The first 6000 steps run inside one update. The next 1500 each run on their own.
        f->BeginUpdate();
        for (int i = 0; i < 6000; ++i) step();
        f->EndUpdate();
        check("after one update");
        for (int i = 0; i < 1500; ++i) step();
        check("after single calls");
        // More than three nodes means at least one interior level has been exercised.
        EXPECT_GT(f->WalkNodes(tag).size(), 3u);

        // The assignment releases the old handle before Open runs on the new one.
        f = std::make_unique<TCDXFile>(path);
        f->Open(true, Params());
        // The key type is set again because the file does not store it.
        f->SetTagKeyType(tag, c.type, false);
        check("reopened");

        // Build from the model's order gives the same entries, and the built tree takes changes.
        std::string keys;
        std::vector<std::uint32_t> recs;
        // Keys are joined end to end, one fixed length each, in the model's order, and the record
        // numbers follow the same order.
        for (const auto& [k, rec] : model) {
            keys += k;
            recs.push_back(rec);
        }
        f->Build(tag, keys, recs);
        check("built");
        for (int i = 0; i < 1000; ++i) step();
        check("changed after build");

        // Deleting everything leaves an empty root leaf.
        f->BeginUpdate();
        // Every entry still live is deleted, inside one update.
        for (const auto& [k, rec] : live) EXPECT_TRUE(f->DeleteKey(tag, rec, U(k)));
        f->EndUpdate();
        model.clear();
        live.clear();
        check("emptied");
        const auto nodes = f->WalkNodes(tag);
        // The empty tree shrinks to a single root leaf.
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_TRUE(nodes[0].node.IsLeaf());
    }
}

TEST(CDXFile, BuildKeepsTheFirstOfEqualKeysInAUniqueTagAndRefusesUnsortedInput) {
    TTempDir dir;
    TCDXFile f(dir.File("t.cdx"));
    f.Create(Params());
    const int tag = f.AddTag(TagInfo("U", 'C', 2, true));
    // Three keys, AA, AA and BB, with records 4, 2 and 9. The unique tag keeps only the first AA.
    f.Build(tag, "AAAABB", {4, 2, 9});
    EXPECT_EQ(test::ScanEntries(f, tag), (TEntries{{"AA", 4}, {"BB", 9}}));
    // Input that is not in ascending order is refused.
    EXPECT_THROW(f.Build(tag, "BBAA", {1, 2}), EDBFError);
    // Three bytes cannot hold two keys of length 2, so this input is refused too.
    EXPECT_THROW(f.Build(tag, "BBA", {1, 2}), EDBFError);
}

TEST(CDXFile, ZapEmptiesEveryTagAndCutsTheFile) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    TCDXFile f(path);
    f.Create(Params());
    f.AddTag(TagInfo("A", 'I', 4));
    f.AddTag(TagInfo("B", 'I', 4));
    std::string k;
    f.BeginUpdate();
    for (std::uint32_t rec = 1; rec <= 5000; ++rec) {
        f.EncodeKey(0, TDBFValue::Integer(rec), k);
        f.AddKey(0, rec, U(k));
        f.AddKey(1, rec, U(k));
    }
    f.EndUpdate();
    f.Zap();
    // After Zap the file holds the header and directory root (1536 bytes), plus 1536 bytes for
    // each of the two tags: a tag header and an empty root.
    EXPECT_EQ(ReadFile(path).size(), 1536u + 2 * 1536u);
    EXPECT_TRUE(test::ScanEntries(f, 0).empty());
    EXPECT_TRUE(test::ScanEntries(f, 1).empty());
    // k still holds the last key from the loop. Adding it shows the tag still works after Zap.
    f.AddKey(1, 7, U(k));
    EXPECT_EQ(test::ScanEntries(f, 1).size(), 1u);
}

// Keys that move to a new range (a date of the last change, say) empty the leaves of the old one:
// the handle that emptied them builds the new range's leaves in them, so the file stops growing.
// A handle that read the file afresh since (another may have cut or reused them) does not.
TEST(CDXFile, EmptiedNodesAreReusedOnlyByTheHandleThatEmptiedThem) {
    TTempDir dir;
    const std::string path = dir.File("t.cdx");
    TCDXFile f(path);
    f.Create(Params());
    f.AddTag(TagInfo("A", 'I', 4));
    std::multimap<std::string, std::uint32_t> model;
    std::string k;
    const auto add = [&](TCDXFile& file, int value, std::uint32_t rec) {
        file.EncodeKey(0, TDBFValue::Integer(value), k);
        file.AddKey(0, rec, U(k));
        model.emplace(k, rec);
    };
    const std::uint32_t perRound = 4000;
    // The first round's keys are 1 to 4000.
    for (std::uint32_t rec = 1; rec <= perRound; ++rec) add(f, static_cast<int>(rec), rec);
    std::uint64_t sizeAfterFirst = 0;
    for (std::uint32_t round = 1; round <= 6; ++round) {
        f.BeginUpdate();
        for (std::uint32_t rec = 1; rec <= perRound; ++rec) {
            // Each round deletes the key the round before it added: value rec for round 1, and
            // (round - 1) * 100000 + rec after that.
            f.EncodeKey(0, TDBFValue::Integer(static_cast<int>((round - 1) * 100000 + rec)), k);
            ASSERT_TRUE(f.DeleteKey(0, rec, U(k)));
            model.erase(model.find(k));
            add(f, static_cast<int>(round * 100000 + rec), rec);
        }
        f.EndUpdate();
        // The size after the first round is the baseline that later rounds must stay close to.
        if (round == 1) sizeAfterFirst = ReadFile(path).size();
    }
    EXPECT_EQ(CheckedWalk(f, 0), ModelEntries(model));
    // Without reuse each round adds about as many nodes as the range has leaves (32 here); the
    // boundary between the ranges may take one more.
    EXPECT_LE(ReadFile(path).size(), sizeAfterFirst + 5 * kCDXNodeSize) << "the file grew with every round";

    // Freed in one update, then another handle cuts the file and fills it again: the first
    // handle's next update appends instead of writing over the other's new nodes.
    f.BeginUpdate();
    // Frees every key that round 6 added, all within one update.
    for (std::uint32_t rec = 1; rec <= perRound; ++rec) {
        f.EncodeKey(0, TDBFValue::Integer(static_cast<int>(600000 + rec)), k);
        ASSERT_TRUE(f.DeleteKey(0, rec, U(k)));
    }
    f.EndUpdate();
    // The model empties, since every key is now gone. From here it tracks only what the handles
    // add next.
    model.clear();
    TCDXFile other(path);
    other.Open(true, Params());
    // The other handle sets the key type itself, because Open does not read it.
    other.SetTagKeyType(0, 'I', false);
    other.Zap();
    for (std::uint32_t rec = 1; rec <= perRound; ++rec) add(other, static_cast<int>(rec), rec);
    f.BeginUpdate();
    // Without the guard, these adds would go into f's freed nodes, which the other handle has
    // since cut and refilled.
    for (std::uint32_t rec = perRound + 1; rec <= 2 * perRound; ++rec) add(f, static_cast<int>(rec), rec);
    f.EndUpdate();
    // The other handle must see its own keys together with f's, with no node overwritten.
    EXPECT_EQ(CheckedWalk(other, 0), ModelEntries(model));
}

// ---- damaged files

TEST(CDXFile, DamagedFilesGiveErrorsNamingTheFile) {
    TTempDir dir;
    const std::string good = dir.File("good.cdx");
    // The offsets are taken from the good file so each kind of damage can hit a known node.
    std::uint32_t rootOffset = 0, leafOffset = 0, tagHeader = 0;
    {
        TCDXFile f(good);
        f.Create(Params());
        f.AddTag(TagInfo("K", 'C', 20));
        std::string k;
        for (std::uint32_t rec = 1; rec <= 300; ++rec) {
            f.EncodeKey(0, TDBFValue::Text("KEY" + std::to_string(rec * 7 % 301)), k);
            f.AddKey(0, rec, U(k));
        }
        const auto nodes = f.WalkNodes(0);
        tagHeader = f.TagHeaderOffset(0);
        rootOffset = nodes[0].offset;
        leafOffset = nodes[1].offset;
        // 300 keys of 20 bytes need a root with leaves under it. The first two walked nodes are
        // the root and its first leaf.
        ASSERT_FALSE(nodes[0].node.IsLeaf());
        ASSERT_TRUE(nodes[1].node.IsLeaf());
    }
    const std::string raw = ReadFile(good);
    // Writes a value little-endian. The header words and sibling links are read that way.
    auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    // Writes a value big-endian, the byte order this file uses for an interior record's child
    // link.
    auto putBE32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * (3 - i)));
    };
    struct TCase {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"header cut", [](std::string& s) { s.resize(600); }, "TCDXFile.Open exception"},
        {"tag header cut", [](std::string& s) { s.resize(2048); }, "outside the file"},
        {"nodes cut", [&](std::string& s) { s.resize(s.size() - 512); }, "TCDXFile node exception"},
        {"directory key length", [](std::string& s) { s[12] = 11; }, "TCDXFile.Open exception"},
        {"sibling to itself", [&](std::string& s) { put32(s, leafOffset + 8, leafOffset); }, "sibling links"},
        {"child is the root", [&](std::string& s) { putBE32(s, rootOffset + 12 + 20 + 4, rootOffset); },
         "leads to a root"},
        {"child outside the file", [&](std::string& s) { putBE32(s, rootOffset + 12 + 20 + 4, 0x7FFFFE00); },
         "outside the file"},
        // A tag header read as a node: adding keys would overwrite the tag's root and key length.
        {"child is the tag header", [&](std::string& s) { putBE32(s, rootOffset + 12 + 20 + 4, tagHeader); },
         "tag header"},
        {"child is the file header", [&](std::string& s) { putBE32(s, rootOffset + 12 + 20 + 4, 512); },
         "file header"},
        {"child not on a node boundary", [&](std::string& s) { putBE32(s, rootOffset + 12 + 20 + 4, 3000); },
         "outside the file"},
        {"leaf count past the node", [&](std::string& s) { s[leafOffset + 2] = static_cast<char>(0xF4); },
         "past the node"},
        {"interior count past the node", [&](std::string& s) { s[rootOffset + 2] = 100; }, "interior node"},
        {"bit widths", [&](std::string& s) { s[leafOffset + 20] = 40; }, "bit widths"},
        {"trailing count past the key", [&](std::string& s) { s[leafOffset + 24 + 3] = static_cast<char>(0xFF); },
         "trailing count"},
        {"free space", [&](std::string& s) { s[leafOffset + 12] ^= 1; }, "free space"},
    };
    for (const TCase& c : cases) {
        // Each case damages a fresh copy of the good bytes and writes it to a file of its own.
        std::string bad = raw;
        c.damage(bad);
        const std::string path = dir.File(std::string(c.name) + ".cdx");
        WriteFile(path, bad);
        try {
            TCDXFile f(path);
            // Some damage is caught at Open and some only when a node is read by the scan or
            // rewritten by AddKey. Whichever step throws, the file must not pass all of them.
            f.Open(true, Params());
            f.SetTagKeyType(0, 'C', false);
            test::ScanEntries(f, 0);
            std::string k(20, 'Z');
            f.AddKey(0, 1, U(k));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EDBFError& e) {
            const std::string m = e.what();
            // The message must name the damaged file's path as well as the case's phrase.
            EXPECT_NE(m.find(path), std::string::npos) << c.name << ": " << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << c.name << ": " << m;
        }
    }
}

// ---- files other programs wrote

TEST(CDXFile, ReadsTheIndexesOfOtherPrograms) {
    struct TCase {
        const char* table;
        const char* index;
        const char* tags;  // name:expression, in directory order
        bool everyRecord;  // the tags without filter hold every record (issue115.cdx is older than its table)
    } cases[] = {
        {"dbf/foxprodb/calls.dbf", "dbf/foxprodb/calls.CDX", "CALL_ID:call_id CONTACT_ID:contact_id ", true},
        {"dbf/foxprodb/contacts.dbf", "dbf/foxprodb/contacts.CDX", "CONTACT_ID:contact_id TYPE_ID:contact_type_id ",
         true},
        {"dbf/foxprodb/setup.dbf", "dbf/foxprodb/setup.CDX", "KEY_NAME:key_name ", true},
        {"dbf/foxprodb/types.dbf", "dbf/foxprodb/types.CDX", "TYPE_ID:contact_type_id ", true},
        {"php-xbase/foxpro/issue115.dbf", "php-xbase/foxpro/issue115.cdx",
         "COD:cod FOR .NOT.DELETED() DENUMIRE:denumire ", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.index);
        // DALVERA_FIXTURES is the root directory of the fixture files.
        const std::string tablePath = std::string(DALVERA_FIXTURES) + "/" + c.table;
        auto t = NewDBFHandler(ExtractFilePath(tablePath), ExtractFileName(tablePath), DetectDBFFormat(tablePath));
        t->Open(false, false);
        const std::string raw = ReadFile(tablePath);
        TDBFIndexFileParams params;
        // The table header's byte 29 supplies the index file's language driver.
        params.langDrv = static_cast<std::uint8_t>(raw[29]);
        TCDXFile f(std::string(DALVERA_FIXTURES) + "/" + c.index);
        f.Open(false, params);
        ASSERT_GT(f.TagCount(), 0);
        std::string listing;
        for (int tag = 0; tag < f.TagCount(); ++tag) {
            const TDBFIndexTagInfo& info = f.Tag(tag);
            listing += info.name + ":" + info.expression + (info.filter.empty() ? "" : " FOR " + info.filter) + " ";
            // The field of a single-field expression (long names are cut to 10 in the table).
            std::string fieldName = info.expression.substr(0, 10);
            // The field's name is upper-cased before the lookup.
            for (char& ch : fieldName) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            const int field = t->GetFieldNo(fieldName);
            ASSERT_GE(field, 0) << info.expression;
            const char keyType = f.KeyTypeForField(t->GetFieldType(field));
            const std::uint16_t typeLength = f.KeyLengthFor(keyType, t->GetFieldLength(field));
            // The stored key length is the type's length, or one byte more for a nullable key. The
            // flag passed next says which.
            ASSERT_TRUE(info.keyLength == typeLength || info.keyLength == typeLength + 1) << info.name;
            f.SetTagKeyType(tag, keyType, info.keyLength == typeLength + 1);

            const TEntries entries = CheckedWalk(f, tag);
            std::map<std::uint32_t, std::string> keyOf;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i) {
                    // Neighbouring entries must be in the tag's own order. Equal keys are allowed.
                    EXPECT_LE(f.CompareKeys(tag, U(entries[i - 1].first), U(entries[i].first)), 0) << info.name;
                }
                EXPECT_GE(entries[i].second, 1u);
                EXPECT_LE(entries[i].second, static_cast<std::uint32_t>(t->GetRecordCount()));
                // A record may appear at most once in a tag.
                EXPECT_TRUE(keyOf.emplace(entries[i].second, entries[i].first).second) << "record twice";
            }
            if (info.filter.empty() && c.everyRecord) {
                // Without a filter, a tag of such a table holds every record.
                EXPECT_EQ(entries.size(), static_cast<std::size_t>(t->GetRecordCount()));
            }
            std::uint32_t recNo = 0;
            std::string key;
            for (t->First(); !t->Eof(); t->Next()) {
                ++recNo;
                ASSERT_TRUE(t->ReadRecord());
                auto it = keyOf.find(recNo);
                if (it == keyOf.end()) continue;  // left out by the tag's filter
                // Re-encodes the record's field and compares it with the key the other program
                // wrote. This checks the encoding byte for byte.
                f.EncodeKey(tag, t->GetFieldValue(field), key);
                EXPECT_EQ(Hex(key), Hex(it->second)) << info.name << " record " << recNo;
            }
        }
        // The listing is built in directory order, each entry followed by a space.
        EXPECT_EQ(listing, c.tags);
    }
}

}  // namespace
}  // namespace dalvera
