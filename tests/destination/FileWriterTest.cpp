#include <gtest/gtest.h>

#include "destination/UTableStruct.h"
#include "destination/UTxtWriter.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(FileWriters, DelimitedRowsEncodingsAndBackups) {
    TTempDir dir;
    TTableStruct source;
    source.SetFieldNames({"ID", "NOTE"});
    source.FieldTypes = {{"ID", TFieldType::ftInteger}, {"NOTE", TFieldType::ftString}};
    struct TCase {
        const char* encoding;
        std::string bytes;  // the start of the file
    };
    const TCase cases[] = {{"UTF-8 + BOM", "\xEF\xBB\xBF\"ID\""}, {"UTF-8", "\"ID\""}, {"Unicode", std::string("\xFF\xFE\"\0I\0", 6)}};
    for (const TCase& c : cases) {
        TTxtWriter writer;
        writer.SetOutputFile(dir.File("out.csv"), c.encoding);
        writer.InitBySourceTableStruct(source);
        writer.StripLineBreaks = true;
        writer.BeforeWork();
        writer.NewRecord();
        writer.SetValue(0, "7");
        writer.SetValue(1, "say \"hi\"\r\nthere");
        writer.Write();
        writer.AfterWork();
        const std::string text = ReadFile(dir.File("out.csv"));
        EXPECT_EQ(text.substr(0, c.bytes.size()), c.bytes) << c.encoding;
        if (std::string(c.encoding) == "UTF-8") {
            EXPECT_EQ(text, "\"ID\",\"NOTE\"\r\n7,\"say \"\"hi\"\" there\"\r\n");
        }
    }
    // Each run moves the previous file (here the UTF-8 one) to ".bak".
    EXPECT_EQ(ReadFile(dir.File("out.csv.bak")).substr(0, 4), "\"ID\"");

    std::tm march{};
    march.tm_year = 124;
    march.tm_mon = 2;
    march.tm_mday = 5;
    EXPECT_EQ(TFileWriter::ExpandFileName("out_#yyyy#-#MM#.sql", march), "out_2024-03.sql");
    EXPECT_EQ(TFileWriter::ExpandFileName("plain.sql", march), "plain.sql");
}
