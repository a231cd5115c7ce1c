#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UTestSupport.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/ULineTextParser.h"
#include "textsource/UTxtRecordReader.h"

namespace dalvera {
namespace {

using test::TTempDir;
using test::WriteFile;
using TValues = std::vector<std::string>;

struct TSplitCase {
    const char* Line;
    char32_t Delimiter;
    char32_t Quote;
    TValues Expected;
};

TEST(LineTextParser, Splitting) {
    const TSplitCase cases[] = {
        {"a,b,c", ',', '\'', {"a", "b", "c"}},
        {"a,,c", ',', '\'', {"a", "", "c"}},
        {",a", ',', '\'', {"", "a"}},
        {"a,", ',', '\'', {"a", ""}},
        {"a, ", ',', '\'', {"a"}},
        {"a,b,c,", ',', '"', {"a", "b", "c", ""}},
        {"'x''y'", ',', '\'', {"x'y"}},
        {"''", ',', '\'', {""}},
        {"'a,b\r\nc',d", ',', '\'', {"a,b\r\nc", "d"}},
        {"'ab'cd,e", ',', '\'', {"ab", "cd", "e"}},
        {"ab'c", ',', '\'', {"ab'c"}},
        {"'open, never closed", ',', '\'', {"open, never closed"}},
        {"'un''closed", ',', '\'', {"un'closed"}},
        {",  b  ", ',', '\'', {"", "b  "}},
        {"  lead,trail  ", ',', '"', {"lead", "trail  "}},
        {"\"q\" , next", ',', '"', {"q", "next"}},
        {"a  b", ' ', '"', {"a", "b"}},
        {"  a b  ", ' ', '"', {"a", "b"}},
        {"a\t\tb", '\t', '"', {"a", "", "b"}},
        {"\ta\t", '\t', '"', {"", "a", ""}},
        {"a|\"b|c\"|d", '|', '"', {"a", "b|c", "d"}},
        {"no quote \"inside\",x", ',', 0, {"no quote \"inside\"", "x"}},
        {"\"x\",y", ',', 0, {"\"x\"", "y"}},
        {"a\x01" "b,c", ',', '"', {"a", "b", "c"}},
        {"a\xC2\xA7" "b\xC2\xA7" "c", U'\u00A7', '"', {"a", "b", "c"}},
        {"\xC2\xABx\xC2\xAB\xC2\xAB" "y\xC2\xAB;z", ';', U'\u00AB', {"x\xC2\xABy", "z"}},
        {"", ',', '"', {}},
        {"   ", ',', '"', {}},
    };
    TLineTextParser parser;
    TValueList values;
    for (const auto& c : cases) {
        parser.SetDelimiter(c.Delimiter);
        parser.SetQuoteChar(c.Quote);
        parser.Parse(c.Line, values);
        EXPECT_EQ(values.ToVector(), c.Expected) << c.Line;
    }
    // A NUL character ends the text.
    parser.SetDelimiter(',');
    EXPECT_EQ(parser.Parse(std::string_view("a,b\0,c", 6)), (TValues{"a", "b"}));
}

TEST(LineTextParser, DelimiterAndQuoteText) {
    EXPECT_EQ(DelimiterFromText("TAB"), U'\t');
    EXPECT_EQ(DelimiterFromText("WHITESPACE"), U' ');
    EXPECT_EQ(DelimiterFromText(";x"), U';');
    EXPECT_EQ(DelimiterFromText(""), 0u);
    EXPECT_EQ(DelimiterFromText("\xC2\xA7"), U'\u00A7');
    EXPECT_EQ(DelimiterToText(U'\t'), "TAB");
    EXPECT_EQ(DelimiterToText(U' '), "WHITESPACE");
    EXPECT_EQ(DelimiterToText(U'|'), "|");
    EXPECT_EQ(QuoteCharFromText("'"), U'\'');
    EXPECT_EQ(QuoteCharFromText(""), 0u);
    EXPECT_EQ(QuoteCharToText(U'"'), "\"");
}

struct TRecordSettings {
    char32_t Delimiter = ',';
    char32_t Quote = '"';
    bool MultiLine = false;
    bool Header = false;
    int ColumnCount = 0;
};

struct TRecords {
    std::vector<TValues> Rows;
    TValues FieldNames;
    int RecordNo = 0;
    TValues Texts;  // each record's source text
    std::string HeaderText;
};

TRecords ReadRecords(const std::string& data, const TRecordSettings& s,
                     std::size_t blockSize = TBlockTextReader::kDefaultBlockSize) {
    TTempDir dir;
    const std::string path = dir.File("in.csv");
    WriteFile(path, data);
    TBlockTextReader lines(blockSize);
    lines.Open(path);
    lines.SetEncodingName("UTF-8");
    TTxtRecordReader records(lines);
    records.SetDelimiter(s.Delimiter);
    records.SetQuoteChar(s.Quote);
    records.SetMultiLine(s.MultiLine);
    records.SetHeader(s.Header);
    records.SetColumnCount(s.ColumnCount);
    TRecords out;
    while (records.Next()) {
        out.Rows.push_back(records.Values().ToVector());
        out.Texts.emplace_back(records.RecordText());
    }
    EXPECT_TRUE(records.AtEnd());
    out.FieldNames = records.FieldNames();
    out.HeaderText = records.HeaderText();
    out.RecordNo = records.RecordNo();
    return out;
}

TEST(TxtRecordReader, MultiLineQuotedValueKeepsLineBreak) {
    TRecordSettings s;
    s.MultiLine = true;
    const TRecords r = ReadRecords("1,\"x\ny\",z\n2,b,c\n", s);
    ASSERT_EQ(r.Rows.size(), 2u);
    EXPECT_EQ(r.Rows[0], (TValues{"1", "x\r\ny", "z"}));
    EXPECT_EQ(r.Rows[1], (TValues{"2", "b", "c"}));
}

TEST(TxtRecordReader, Assembly) {
    struct TCase {
        const char* Name;
        std::string Data;
        TRecordSettings Settings;
        std::vector<TValues> Expected;
    };
    TRecordSettings multi3;
    multi3.MultiLine = true;
    multi3.ColumnCount = 3;
    TRecordSettings multi;
    multi.MultiLine = true;
    TRecordSettings pad3;
    pad3.ColumnCount = 3;
    TRecordSettings blank;
    blank.Delimiter = ' ';
    const TCase cases[] = {
        {"too few values join lines, then pad", "a,b\nc\n", multi3, {{"a", "b\r\nc", ""}}},
        {"padding on the last line", "a,b,c\nd\n", multi3, {{"a", "b", "c"}, {"d", "", ""}}},
        {"unclosed quote takes all lines", "1,\"open\n2,x\n3,y\n", multi, {{"1", "open\r\n2,x\r\n3,y"}}},
        {"blank lines dropped", "a\n   \n\nb\n", {}, {{"a"}, {"b"}}},
        {"blank line kept inside quotes", "1,\"p\n\nq\"\n", multi, {{"1", "p\r\n\r\nq"}}},
        {"without multi-line quotes do not join", "1,\"p\nq\"\n", {}, {{"1", "p"}, {"q\""}}},
        {"padding without multi-line", "a\nb,c,d,e\n", pad3, {{"a", "", ""}, {"b", "c", "d", "e"}}},
        {"pending record before a blank last line", "a,b\n  \n", multi3, {{"a", "b"}}},
        {"web log timestamp is one value",
         "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a.gif HTTP/1.0\" 200 2326\n"
         "5.6.7.8 - - [11/Oct/2000:01:02:03 +0100] \"GET /b HTTP/1.0\" 404 7\n",
         blank,
         {{"1.2.3.4", "-", "-", "10/Oct/2000:13:55:36 -0700", "GET /a.gif HTTP/1.0", "200", "2326"},
          {"5.6.7.8", "-", "-", "11/Oct/2000:01:02:03 +0100", "GET /b HTTP/1.0", "404", "7"}}},
        {"brackets without timestamp stay", "[a b] c\n", blank, {{"[a", "b]", "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadRecords(c.Data, c.Settings).Rows, c.Expected) << c.Name;
}

TEST(TxtRecordReader, RecordsSpanBlocks) {
    // With 16-byte blocks every continued record waits for the next block while its first part
    // is kept.
    TRecordSettings multi3;
    multi3.MultiLine = true;
    multi3.ColumnCount = 3;
    EXPECT_EQ(ReadRecords("aaaaaaaaaaaa,b\nc\n", multi3, 16).Rows, (std::vector<TValues>{{"aaaaaaaaaaaa", "b\r\nc", ""}}));
    TRecordSettings multi;
    multi.MultiLine = true;
    EXPECT_EQ(ReadRecords("1,\"first part\nsecond part\nend\",z\n2,y\n", multi, 16).Rows,
              (std::vector<TValues>{{"1", "first part\r\nsecond part\r\nend", "z"}, {"2", "y"}}));
}

TEST(TxtRecordReader, Header) {
    TRecordSettings s;
    s.Header = true;
    TRecords r = ReadRecords("a,b,c,\n1,2\n", s);
    EXPECT_EQ(r.FieldNames, (TValues{"a", "b", "c", ""}));
    EXPECT_EQ(r.Rows, (std::vector<TValues>{{"1", "2", "", ""}}));
    EXPECT_EQ(r.RecordNo, 3);  // header, one record, then the end

    r = ReadRecords("only,header\n", s);
    EXPECT_EQ(r.FieldNames, (TValues{"only", "header"}));
    EXPECT_TRUE(r.Rows.empty());
}

// A record's source text is its line, or its lines joined by CR LF, as the file has them: the
// text a bad file gets back for a rejected row.
TEST(TxtRecordReader, RecordSourceText) {
    struct TCase {
        const char* Name;
        std::string Data;
        TRecordSettings Settings;
        std::size_t BlockSize;
        TValues Expected;
    };
    TRecordSettings header;
    header.Header = true;
    TRecordSettings multi;
    multi.MultiLine = true;
    TRecordSettings blank;
    blank.Delimiter = ' ';
    const std::string log = "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 7";
    const TCase cases[] = {
        {"lines as they are", "1,\"a\" ,b\r\n2,c\n", {}, 1u << 20, {"1,\"a\" ,b", "2,c"}},
        {"a value over lines, blank line included", "1,\"x\n\ny\",z\n2,b\n", multi, 1u << 20, {"1,\"x\r\n\r\ny\",z", "2,b"}},
        {"over lines and blocks", "1,\"first part\nsecond part\nend\",z\n2,y\n", multi, 16,
         {"1,\"first part\r\nsecond part\r\nend\",z", "2,y"}},
        {"web log brackets stay", log + "\n", blank, 1u << 20, {log}},
        {"header apart", "id,name\n1,a\n", header, 1u << 20, {"1,a"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(ReadRecords(c.Data, c.Settings, c.BlockSize).Texts, c.Expected) << c.Name;
    EXPECT_EQ(ReadRecords("id,\"na\nme\"\n1,a\n", {.MultiLine = true, .Header = true}).HeaderText, "id,\"na\r\nme\"");
}

}  // namespace
}  // namespace dalvera
