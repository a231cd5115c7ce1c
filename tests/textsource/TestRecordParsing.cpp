#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UExceptions.h"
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
        {"'ab'cd,e", ',', '\'', {"abcd", "e"}},
        {"1,\"Smith\" Jr,Oslo", ',', '"', {"1", "Smith Jr", "Oslo"}},
        {"\"a\"b\"c\",d", ',', '"', {"ab\"c\"", "d"}},
        {"1,12\" pipe,x", ',', '"', {"1", "12\" pipe", "x"}},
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
    // Every way a session names the tab, other characters by code, and one character as it is.
    const std::pair<const char*, char32_t> accepted[] = {
        {"TAB", U'\t'},  {"Tab", U'\t'},         {"tab", U'\t'}, {"\\t", U'\t'},      {"#9", U'\t'},
        {"\t", U'\t'},   {"#59", U';'},           {"#167", U'\u00A7'}, {"WHITESPACE", U' '}, {"whitespace", U' '},
        {";", U';'},     {"T", U'T'},             {"#", U'#'},   {"\xC2\xA7", U'\u00A7'}, {"", 0u},
    };
    for (const auto& [text, delimiter] : accepted) {
        EXPECT_EQ(DelimiterFromText(text), delimiter) << text;
    }
    // Two or more characters that are none of these were once cut to their first character, so
    // "Tab" written by hand split on "T": now the session is refused.
    for (const char* text : {";x", "Tabs", "\\n\\t", "#x9", "#0", "#1114112", "#55296", ",,"}) {
        char32_t delimiter = 1;
        EXPECT_FALSE(TryDelimiterFromText(text, delimiter)) << text;
        EXPECT_THROW(DelimiterFromText(text), EConvertError) << text;
    }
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
    int ValueLimit = 0;
};

struct TRecords {
    std::vector<TValues> Rows;
    std::vector<std::string> Rejected;  // per row: why it is rejected, then its text; empty when sound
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
    records.SetValueLimit(s.ValueLimit);
    TRecords out;
    while (records.Next()) {
        out.Rows.push_back(records.Values().ToVector());
        out.Rejected.push_back(records.Rejected() ? records.RejectReason() + ": " + std::string(records.RecordText()) : "");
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
        {"too few values join lines", "a,b\nc,d\n", multi3, {{"a", "b\r\nc", "d"}}},
        {"a join that leaves the record short is not made", "a,b\nc\n", multi3, {{"a", "b", ""}, {"c", "", ""}}},
        {"padding on the last line", "a,b,c\nd\n", multi3, {{"a", "b", "c"}, {"d", "", ""}}},
        {"unclosed quote takes all lines", "1,\"open\n2,x\n3,y\n", multi, {{"1", "open\r\n2,x\r\n3,y"}}},
        {"blank lines dropped", "a\n   \n\nb\n", {}, {{"a"}, {"b"}}},
        {"blank line kept inside quotes", "1,\"p\n\nq\"\n", multi, {{"1", "p\r\n\r\nq"}}},
        {"without multi-line quotes do not join", "1,\"p\nq\"\n", {}, {{"1", "p"}, {"q\""}}},
        {"padding without multi-line", "a\nb,c,d,e\n", pad3, {{"a", "", ""}, {"b", "c", "d", "e"}}},
        {"pending record before a blank last line", "a,b\n  \n", multi3, {{"a", "b", ""}}},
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

// Stray and unclosed quotes, short lines and long ones: every line ends up in a record, and a
// record that cannot be split into the columns is rejected whole with the reason.
TEST(TxtRecordReader, NoLineIsLost) {
    struct TCase {
        const char* Name;
        std::string Data;
        bool MultiLine;
        std::vector<TValues> Expected;
        std::vector<std::string> Rejected;
    };
    const std::string header = "A,B,C\n";
    const TCase cases[] = {
        {"a quote inside a value is ordinary", header + "1,12\" pipe,x\n2,bolt,y\n3,nut,z\n", true,
         {{"1", "12\" pipe", "x"}, {"2", "bolt", "y"}, {"3", "nut", "z"}}, {"", "", ""}},
        {"after a good row", header + "0,ok,w\n1,12\" pipe,x\n3,nut,z\n", true,
         {{"0", "ok", "w"}, {"1", "12\" pipe", "x"}, {"3", "nut", "z"}}, {"", "", ""}},
        {"quote open at the end of the file", header + "0,ok,w\n1,\"bolt\n2,nut\n", true,
         {{"0", "ok", "w"}, {"1", "bolt\r\n2,nut", ""}},
         {"", "The quoted value that opens on line 3 is not closed at the end of the file: 1,\"bolt\r\n2,nut"}},
        {"quote opened on a later line of the record", header + "1,\"a\nb\",\"c\n\nd\n", true,
         {{"1", "a\r\nb", "c\r\n\r\nd"}},
         {"The quoted value that opens on line 3 is not closed at the end of the file: 1,\"a\r\nb\",\"c\r\n\r\nd"}},
        {"without multi-line an open quote ends with its line", header + "1,\"bolt\n2,nut\n", false,
         {{"1", "bolt", ""}, {"2", "nut", ""}}, {"", ""}},
        {"a short line is not joined with a whole one", header + "1,x\n2,y,z\n3,w,v\n", true,
         {{"1", "x", ""}, {"2", "y", "z"}, {"3", "w", "v"}}, {"", "", ""}},
        {"lines without a delimiter stay rows", header + "1\n2\n3,x,y\n", true,
         {{"1", "", ""}, {"2", "", ""}, {"3", "x", "y"}}, {"", "", ""}},
        {"nor with one that opens a quote", header + "1,x\n2,\"y\nz\",w\n", true,
         {{"1", "x", ""}, {"2", "y\r\nz", "w"}}, {"", ""}},
        {"text after a closing quote", header + "1,\"Smith\" Jr,Oslo\n", false, {{"1", "Smith Jr", "Oslo"}}, {""}},
        {"more values than columns", header + "1,x,y,EXTRA\n2,a,b,,\n3,,,\n", false,
         {{"1", "x", "y", "EXTRA"}, {"2", "a", "b", "", ""}, {"3", "", "", ""}},
         {"The record on line 2 has 4 values, more than its 3 columns: 1,x,y,EXTRA", "", ""}},
        {"more values after a join", header + "1,\"a\nb\",c,d\n", true, {{"1", "a\r\nb", "c", "d"}},
         {"The record on line 2 has 4 values, more than its 3 columns: 1,\"a\r\nb\",c,d"}},
    };
    for (const auto& c : cases) {
        TRecordSettings s;
        s.Header = true;
        s.MultiLine = c.MultiLine;
        s.ValueLimit = 3;
        const TRecords r = ReadRecords(c.Data, s);
        EXPECT_EQ(r.Rows, c.Expected) << c.Name;
        EXPECT_EQ(r.Rejected, c.Rejected) << c.Name;
    }
}

// Short records of their own, as a release list with empty trailing fields has them, stay
// records of their own with multi-line on; a line break inside an unquoted value still joins.
TEST(TxtRecordReader, ShortRecordsStayApart) {
    TRecordSettings s;
    s.Header = true;
    s.MultiLine = true;
    const TRecords r = ReadRecords("v,name,a,b,c,d\n1,One,x,y,z,w\n2,Long note\nwith a break,p,q,r,s\n"
                                   "14,Forky,f\n15,Duke,d\n,Sid,s\n,Exp,e\n",
                                   s);
    EXPECT_EQ(r.Rows, (std::vector<TValues>{{"1", "One", "x", "y", "z", "w"},
                                            {"2", "Long note\r\nwith a break", "p", "q", "r", "s"},
                                            {"14", "Forky", "f", "", "", ""},
                                            {"15", "Duke", "d", "", "", ""},
                                            {"", "Sid", "s", "", "", ""},
                                            {"", "Exp", "e", "", "", ""}}));
}

TEST(TxtRecordReader, RecordsSpanBlocks) {
    // With 16-byte blocks every continued record waits for the next block while its first part
    // is kept.
    TRecordSettings multi3;
    multi3.MultiLine = true;
    multi3.ColumnCount = 3;
    EXPECT_EQ(ReadRecords("aaaaaaaaaaaa,b\nc,d\n", multi3, 16).Rows, (std::vector<TValues>{{"aaaaaaaaaaaa", "b\r\nc", "d"}}));
    // Lines tried for a join that does not hold are read again after the block they were in.
    EXPECT_EQ(ReadRecords("aaaaaaaaaa,b\nc\ndddddddddddddd,e,f\n", multi3, 16).Rows,
              (std::vector<TValues>{{"aaaaaaaaaa", "b", ""}, {"c", "", ""}, {"dddddddddddddd", "e", "f"}}));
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
