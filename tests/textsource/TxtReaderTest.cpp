#include <gtest/gtest.h>

#include "platform/UExceptions.h"
#include "support/UTestSupport.h"
#include "textsource/UTxtReader.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

struct TRead {
    std::vector<std::string> names;
    std::vector<std::string> rows;  // values joined by "|"
    int total = 0;
};

TRead ReadAll(TTxtReader& reader) {
    TRead r;
    reader.Open();
    for (int i = 0; i < reader.FieldCount(); ++i) r.names.push_back(reader.FieldName(i));
    r.total = reader.TotalRows();
    for (; reader.NotEof(); reader.Next()) {
        std::string row;
        for (int i = 0; i < reader.FieldCount(); ++i) row += (i ? "|" : "") + reader.ColumnValue(i);
        r.rows.push_back(row);
    }
    reader.Close();
    return r;
}

}  // namespace

TEST(TxtReader, HeadersStartRowsAndColumns) {
    struct TCase {
        const char* name;
        std::string text;
        bool header;
        int startRow;
        int columnCount;
        std::vector<std::string> names;
        std::vector<std::string> rows;
        int total;
    };
    const TCase cases[] = {
        {"header", "id,name\r\n1,ann\r\n2,bob\r\n", true, 1, 0, {"id", "name"}, {"1|ann", "2|bob"}, 2},
        {"no header: names from the first row, which is still a row", "1,ann\n2,bob\n", false, 1, 0,
         {"1", "ann"}, {"1|ann", "2|bob"}, 2},
        {"only a header", "a,b\n", true, 1, 0, {"a", "b"}, {}, 0},
        {"trailing empty name keeps its column", "a,b,c,\na,b\n", true, 1, 0, {"a", "b", "c"}, {"a|b|"}, 1},
        {"start row 3 with a header", "L1\nL2\nh1,h2\n4,x\n5,y\n", true, 3, 0, {"h1", "h2"}, {"4|x", "5|y"}, 2},
        {"start row after CR line ends", "junk\rh\r7\r", true, 2, 0, {"h"}, {"7"}, 1},
        {"column count 1 acts as 0", "a,b\n1,2\n", true, 1, 1, {"a", "b"}, {"1|2"}, 1},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        WriteFile(dir.File("d.csv"), c.text);
        TTxtReader reader;
        reader.SetFileName(dir.File("d.csv"));
        reader.SetHeader(c.header);
        reader.StartRow = c.startRow;
        reader.ColumnCount = c.columnCount;
        const TRead r = ReadAll(reader);
        EXPECT_EQ(r.names, c.names) << c.name;
        EXPECT_EQ(r.rows, c.rows) << c.name;
        EXPECT_EQ(r.total, c.total) << c.name;
    }
}

TEST(TxtReader, UnicodeStartRowAndGotoIndex) {
    TTempDir dir;
    // UTF-16 LE with a mark: the start offset counts two-byte line ends.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("skip\r\nid\r\n1\r\n2\r\n")) utf16 += std::string{ch, '\0'};
    WriteFile(dir.File("u.txt"), utf16);
    TTxtReader reader;
    reader.SetFileName(dir.File("u.txt"));
    reader.SetHeader(true);
    reader.StartRow = 2;
    reader.Open();
    EXPECT_EQ(reader.FieldName(0), "id");
    EXPECT_EQ(reader.ColumnValue(0), "1");
    EXPECT_EQ(reader.RowNo(), 1);
    EXPECT_EQ(reader.RowDesc(), " line 3");  // the file line, the skipped line and the header counted
    EXPECT_EQ(reader.SourceLine(), 3);
    reader.Next();
    EXPECT_EQ(reader.ColumnValue(0), "2");
    reader.GotoIndex(1);  // back to the first data record
    EXPECT_EQ(reader.ColumnValue(0), "1");
    reader.GotoIndex(2);
    EXPECT_EQ(reader.ColumnValue(0), "2");
    reader.Close();

    // Without a header GotoIndex(0) only rewinds.
    WriteFile(dir.File("n.csv"), "a\nb\n");
    TTxtReader plain;
    plain.SetFileName(dir.File("n.csv"));
    plain.Open();
    plain.GotoIndex(0);
    EXPECT_EQ(plain.RowNo(), 0);
    plain.Next();
    EXPECT_EQ(plain.ColumnValue(0), "a");
    plain.Close();
}

TEST(TxtReader, FileChecksNamesAndFileNameColumn) {
    TTempDir dir;
    TTxtReader reader;
    try {
        reader.SetFileName(dir.File("none.csv"));
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_EQ(std::string(e.what()), "Can not find file: " + dir.File("none.csv"));
    }
    WriteFile(dir.File("empty.csv"), "");
    try {
        reader.SetFileName(dir.File("empty.csv"));
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_EQ(std::string(e.what()), "The file is empty: " + dir.File("empty.csv"));
    }

    const std::pair<const char*, const char*> badNames[] = {
        {"data.txt", "data_bad.csv"}, {"data.csv", "data_bad.txt"}, {"data.TXT", "data_bad.txt"}, {"x.xlsx", "x_bad.csv"}};
    for (auto [source, bad] : badNames) {
        WriteFile(dir.File(source), "a\n");
        reader.SetFileName(dir.File(source));
        EXPECT_EQ(reader.BadFileName(), dir.File(bad));
    }

    WriteFile(dir.File("orders.2024.csv"), "id\n1\n");
    reader.SetFileName(dir.File("orders.2024.csv"));
    reader.SetHeader(true);
    reader.FileNameAsColumn = true;
    reader.FileNameWithoutExt = true;
    const TRead r = ReadAll(reader);
    EXPECT_EQ(r.names, (std::vector<std::string>{"id", "FileName"}));
    EXPECT_EQ(r.rows, (std::vector<std::string>{"1|orders.2024"}));
    EXPECT_EQ(reader.SourceDesc(), "From File: " + dir.File("orders.2024.csv"));

    reader.Open();
    EXPECT_THROW(reader.ColumnValueNoFileName(5), EDalveraError);
    reader.Close();
}

TEST(TxtReader, SizeTexts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Bytes"}, {1023, "1023 Bytes"}, {1536, "1.500 KB"}, {3 * 1048576LL, "3.000 MB"}, {5LL << 30, "   5.000 GB"}};
    for (auto [size, text] : cases) EXPECT_EQ(FileSizeText(size), text);
}

// Header, start row 3 and quoted values that span lines, as a session reads them.
TEST(TxtReader, MultiLineRecordsAfterAStartRow) {
    TTempDir dir;
    WriteFile(dir.File("m.csv"), "exported 2024-03-01\r\n\r\nid,note,qty\r\n1,\"first line\r\nsecond line\",5\r\n2,plain,6\r\n3,\"a \"\"quoted\"\" word\",7\r\n");
    TTxtReader reader;
    reader.SetFileName(dir.File("m.csv"));
    reader.SetHeader(true);
    reader.StartRow = 3;
    reader.MultiLine = true;
    reader.QuoteChar = U'"';
    const TRead r = ReadAll(reader);
    EXPECT_EQ(r.names, (std::vector<std::string>{"id", "note", "qty"}));
    EXPECT_EQ(r.rows, (std::vector<std::string>{"1|first line\r\nsecond line|5", "2|plain|6", "3|a \"quoted\" word|7"}));
}

// A record that cannot be split into the columns has no value to hand on: FilteredValue raises
// the reason, which names the line in the file, and the record's text is there for the bad file.
// A column of its own is only one with a name: a value under a trailing empty header name has
// nowhere to go.
TEST(TxtReader, RejectedRecords) {
    TTempDir dir;
    WriteFile(dir.File("r.csv"), "skipped\na,b,c,\n1,2,3\n4,5,6,7\n8,\"open\n9\n");
    TTxtReader reader;
    reader.SetFileName(dir.File("r.csv"));
    reader.SetHeader(true);
    reader.StartRow = 2;
    reader.MultiLine = true;
    reader.QuoteChar = U'"';
    reader.Open();
    std::string buffer;
    EXPECT_EQ(reader.FilteredValueRef(2, buffer), "3");
    EXPECT_EQ(reader.RecordSourceText(), "1,2,3");
    const std::pair<const char*, const char*> rejected[] = {
        {"The record on line 4 has 4 values, more than its 3 columns", "4,5,6,7"},
        {"The quoted value that opens on line 5 is not closed at the end of the file", "8,\"open\r\n9"},
    };
    for (auto [reason, text] : rejected) {
        reader.Next();
        ASSERT_TRUE(reader.NotEof());
        try {
            reader.FilteredValueRef(0, buffer);
            FAIL() << "no exception: " << reason;
        } catch (const EDalveraError& e) {
            EXPECT_EQ(std::string(e.what()), reason);
        }
        EXPECT_THROW(reader.FilteredValue(1), EDalveraError);
        EXPECT_EQ(reader.RecordSourceText(), text);
    }
    EXPECT_EQ(reader.ColumnValue(0), "8");  // what could be read stays visible
    reader.Next();
    EXPECT_FALSE(reader.NotEof());
    reader.GotoIndex(2);  // read again from the start: the same record, the same reason
    EXPECT_THROW(reader.FilteredValue(0), EDalveraError);
    reader.Close();
}
