#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UTestSupport.h"
#include "textsource/UTxtReadParser.h"

namespace dalvera {
namespace {

using test::TTempDir;
using test::WriteFile;
using TNames = std::vector<std::string>;

TTxtParseParams ParamsFor(const std::string& path) {
    TTxtParseParams p;
    p.FileName = path;
    p.EncodingName = "Auto Detect";
    return p;
}

// The page feeds the detected values back as its controls' state.
TTxtParseParams Shown(const TTxtReadParser& d, TTxtParseParams p) {
    p.Header = d.DetectedHeader();
    p.Delimiter = d.DetectedDelimiter();
    p.QuoteChar = d.DetectedQuoteChar();
    p.ColumnCount = d.DetectedColumnCount();
    return p;
}

TEST(TxtReadParser, DetectsFromTheFirstLines) {
    struct TCase {
        const char* Name;
        std::string Data;
        char32_t Delimiter;
        char32_t Quote;
        bool Header;
        int Columns;
        TNames FieldNames;
    };
    const TCase cases[] = {
        {"comma with header", "CUSTOMER_ID,TOTAL\n1,2\n", ',', 0, true, 2, {"CUSTOMER_ID", "TOTAL"}},
        {"no header", "1,2\n3,4\n", ',', 0, false, 2, {"1", "2"}},
        {"semicolon beats comma", "a,b;c\n", ';', 0, false, 2, {"a,b", "c"}},
        {"pipe", "x|y|z\n", '|', 0, false, 3, {"x", "y", "z"}},
        {"tab", "x\ty\n", '\t', 0, false, 2, {"x", "y"}},
        {"hash", "x#y\n", '#', 0, false, 2, {"x", "y"}},
        {"space", "x y z\n", ' ', 0, false, 3, {"x", "y", "z"}},
        {"double quotes", "\"Name\",\"Order Date\"\n\"a\",\"b\"\n", ',', '"', true, 2, {"Name", "Order Date"}},
        {"single quotes on the data line", "ID,NAME\n'a',b\n", ',', '\'', true, 2, {"ID", "NAME"}},
        {"ISODATE( alone is no header", "ISODATE(x)\n1\n", ',', 0, false, 1, {"ISODATE(x)"}},
        {"trailing empty names dropped", "a,b,,\n", ',', 0, false, 4, {"a", "b"}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.File("in.txt");
        WriteFile(path, c.Data);
        TTxtReadParser d;
        d.Update(ParamsFor(path));
        EXPECT_EQ(d.DetectedDelimiter(), c.Delimiter) << c.Name;
        EXPECT_EQ(d.DetectedQuoteChar(), c.Quote) << c.Name;
        EXPECT_EQ(d.DetectedHeader(), c.Header) << c.Name;
        EXPECT_EQ(d.DetectedColumnCount(), c.Columns) << c.Name;
        EXPECT_EQ(d.FieldNames(), c.FieldNames) << c.Name;
    }
}

TEST(TxtReadParser, UserChoicesStayUntilTheFileChanges) {
    TTempDir dir;
    const std::string path = dir.File("in.txt");
    WriteFile(path, "skip me\nCUSTOMER_ID;NAME\n1;x\n");
    TTxtReadParser d;
    TTxtParseParams p = ParamsFor(path);
    p.StartRow = 2;
    d.Update(p);
    EXPECT_EQ(d.SampleLine(), "CUSTOMER_ID;NAME");
    EXPECT_EQ(d.SecondLine(), "1;x");
    EXPECT_EQ(d.DetectedDelimiter(), U';');
    EXPECT_TRUE(d.DetectedHeader());
    EXPECT_EQ(d.FieldNames(), (TNames{"CUSTOMER_ID", "NAME"}));

    // The user switches the header off: it stays off, the names come from the first record.
    p = Shown(d, p);
    p.Header = false;
    d.Update(p);
    EXPECT_FALSE(d.DetectedHeader());
    p = Shown(d, p);
    d.Update(p);
    EXPECT_FALSE(d.DetectedHeader());
    EXPECT_EQ(d.FieldNames(), (TNames{"CUSTOMER_ID", "NAME"}));

    // The user picks another delimiter: the guess does not come back.
    p.Delimiter = U'|';
    d.Update(p);
    EXPECT_EQ(d.DetectedDelimiter(), U'|');
    EXPECT_EQ(d.DetectedColumnCount(), 1);

    // A new start row brings every guess back.
    p = Shown(d, p);
    p.StartRow = 3;
    d.Update(p);
    EXPECT_EQ(d.DetectedDelimiter(), U';');
    EXPECT_FALSE(d.DetectedHeader());
    EXPECT_EQ(d.DetectedColumnCount(), 2);
}

TEST(TxtReadParser, TooFewLinesDetectNothing) {
    TTempDir dir;
    const std::string path = dir.File("in.txt");
    WriteFile(path, "a;b\n");
    TTxtReadParser d;
    TTxtParseParams p = ParamsFor(path);
    p.StartRow = 5;
    d.Update(p);
    EXPECT_EQ(d.DetectedDelimiter(), U',');
    EXPECT_TRUE(d.FieldNames().empty());
}

}  // namespace
}  // namespace dalvera
