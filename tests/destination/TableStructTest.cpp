/*
 * Tests the table structure: its field names, field types, date formats and reset, the free
 * functions that judge single text values and sample-row columns, and how field types and date
 * formats are filled in from sample rows. A structure is set up with SetFieldNames; its FieldTypes
 * are then filled either by hand or by ReadSourceSampleForFieldTypes. ReadSourceSample and
 * ReadSourceSampleForToFile then rework DateFormats and NumericFields from the same rows.
 */
#include <gtest/gtest.h>

#include "destination/UTableStruct.h"
#include "platform/UExceptions.h"

using namespace dalvera;

// FieldTypeNames builds "Name=Type" in field order and throws while any name lacks a type. Clear
// puts LoadType back to "Replace".
TEST(TableStruct, ClearTypesAndFormats) {
    TTableStruct s;
    EXPECT_EQ(s.LoadType, "Replace");
    s.SetFieldNames({"Price", "When", "Name"});
    s.FieldTypes["Price"] = TFieldType::ftFloat;
    s.FieldTypes["When"] = TFieldType::ftTimeStamp;
    EXPECT_THROW(s.FieldTypeNames(), EDalveraError);  // Name has no type
    s.FieldTypes["Name"] = TFieldType::ftString;
    EXPECT_EQ(s.FieldTypeNames(), (std::vector<std::string>{"Price=Float", "When=TimeStamp", "Name=String"}));
    EXPECT_TRUE(s.IsDateField("When"));
    EXPECT_FALSE(s.IsDateField("when"));  // field types match names exactly
    // Field types are keyed by the exact name, but the name list finds "PRICE" at index 0.
    EXPECT_EQ(s.FieldNames.IndexOf("PRICE"), 0);  // lists ignore case
    EXPECT_FALSE(s.HasAutoDetectDateFormats());
    s.DateFormats.SetValue("When", "Auto Detect");
    EXPECT_TRUE(s.HasAutoDetectDateFormats());
    s.TableName = "T";
    s.LoadType = "Append";
    s.Clear();
    EXPECT_TRUE(s.FieldNames.Empty());
    EXPECT_TRUE(s.DateFormats.Empty());
    EXPECT_EQ(s.TableName, "");
    EXPECT_EQ(s.LoadType, "Replace");
}

TEST(TableStruct, ValueTests) {
    EXPECT_TRUE(IsNullText("null"));
    EXPECT_TRUE(IsNullText("(null)"));
    EXPECT_FALSE(IsNullText("NULL"));
    // The number tests skip these five texts as empty, while the date tests count "0", "---", a
    // space and "NA" as values.
    for (const char* empty : {"", "-", "--", "N/A", "n/a"}) EXPECT_TRUE(IsEmptyNumberText(empty)) << empty;
    for (const char* value : {"0", "---", " ", "NA"}) EXPECT_FALSE(IsEmptyDateText(value)) << value;
    EXPECT_TRUE(IsVarcharWithLength("varchar(254)"));
    EXPECT_FALSE(IsVarcharWithLength("varchar"));
}

TEST(TableStruct, ColumnTestsOnSampleRows) {
    struct TCase {
        std::vector<std::string> column;
        bool numeric, integer, isFloat, longText;
    };
    // Each case gives the column's values, then the expected numeric, integer, float and long-text
    // results. For example, "3000000000" is numeric and float but not integer, ".5" is float but
    // not numeric, and 256 characters is long text where 255 is not.
    const TCase cases[] = {
        {{"1", "22", "-3"}, true, true, true, false},
        {{"1.5", "2e3", "+4"}, true, false, true, false},
        {{"", "N/A", "n/a"}, false, false, false, false},  // only skipped values
        {{"1", "-"}, false, false, false, false},          // "-" is text to the number tests
        {{"3000000000"}, true, false, true, false},        // beyond 32 bits
        {{".5", "5."}, false, false, true, false},
        {{"12a"}, false, false, false, false},
        {{"1", std::string(256, 'x')}, false, false, false, true},
        {{std::string(255, 'x')}, false, false, false, false},
    };
    for (const TCase& c : cases) {
        TSampleRows rows;
        // The tested value sits in column 1 behind a fixed column 0, so column 2 is beyond every
        // row and never numeric.
        for (const std::string& v : c.column) rows.push_back({"first", v});
        const std::string what = c.column.front();
        EXPECT_EQ(ColumnIsNumeric(rows, 1), c.numeric) << what;
        EXPECT_EQ(ColumnIsInteger(rows, 1), c.integer) << what;
        EXPECT_EQ(ColumnIsFloat(rows, 1), c.isFloat) << what;
        EXPECT_EQ(ColumnHasLongText(rows, 1), c.longText) << what;
        EXPECT_FALSE(ColumnIsNumeric(rows, 2));  // beyond the first row
    }
    // With no rows, a column is not integer.
    EXPECT_FALSE(ColumnIsInteger({}, 0));
}

#include "app/UApp.h"

TEST(TableStruct, FieldTypesFromSampleRows) {
    RegisterCoreClasses();
    struct TCase {
        std::vector<std::string> column;
        TFieldType type;
    };
    // A 300-character value makes the column a memo even beside a date. Empty values alone leave a
    // string.
    const TCase cases[] = {
        {{"1", "2"}, TFieldType::ftInteger},
        {{"1.5", "N/A"}, TFieldType::ftFloat},
        {{"", ""}, TFieldType::ftString},
        {{"01/02/2020", "13/02/2020"}, TFieldType::ftDateTime},
        {{"2020-01-02 03:04:05.123"}, TFieldType::ftTimeStamp},
        {{"202001", "202012"}, TFieldType::ftInteger},  // yyyymm stays a number
        {{"43831.5"}, TFieldType::ftFloat},              // a spreadsheet serial is never a date
        {{"2020-01-02", std::string(300, 'x')}, TFieldType::ftMemo},
        {{"abc"}, TFieldType::ftString},
    };
    for (const TCase& c : cases) {
        TTableStruct s;
        s.SetFieldNames({"A"});
        TSampleRows rows;
        for (const std::string& v : c.column) rows.push_back({v});
        s.ReadSourceSampleForFieldTypes(rows);
        EXPECT_EQ(s.FieldTypes.at("A"), c.type) << c.column.front();
    }
    TTableStruct s;
    s.SetFieldNames({"A", "B"});
    try {
        // Two field names but a single source column, so field B at index 1 has no column and the
        // message names both counts.
        s.ReadSourceSampleForFieldTypes({{"1"}});
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: B FieldIndex: 1 >  Source Column Count: 1 - 1");
    }
}

TEST(TableStruct, AutoDetectAndFileOutputFormats) {
    RegisterCoreClasses();
    TTableStruct s;
    s.SetDBType("Dbf");
    s.SetFieldNames({"ID", "WHEN", "FIXED"});
    s.DateFormats.SetValue("WHEN", "AUTO DETECT");
    s.DateFormats.SetValue("FIXED", "dd/mm/yyyy");
    const TSampleRows rows = {{"1", "2020-01-02 03:04:05", "x"}, {"2", "", "y"}};
    // Only the auto-detect format is replaced, here by the format found in the first row's date.
    // The fixed format stays, and the empty value in row 2 changes nothing.
    s.ReadSourceSample(rows);
    EXPECT_EQ(s.DateFormats.Value("WHEN"), "yyyy-mm-dd hh:mi:ss");  // the DBF parser's display name
    EXPECT_EQ(s.DateFormats.Value("FIXED"), "dd/mm/yyyy");

    // Afterwards one date format is left and ID is the only numeric field.
    s.ReadSourceSampleForToFile(rows);
    EXPECT_EQ(s.DateFormats.Size(), 1u);
    EXPECT_EQ(s.NumericFields.Items(), (std::vector<std::string>{"ID"}));
}
