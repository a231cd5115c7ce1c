#include <gtest/gtest.h>

#include "app/UApp.h"
#include "destination/USqlCreator.h"
#include "platform/UExceptions.h"

using namespace dalvera;

namespace {

struct TCreatorWorld {
    TDBTableStruct table;
    TSqlCreator creator;
    TCreatorWorld() {
        RegisterCoreClasses();
        table.SetDBType("Dbf");
        table.TableName = "CUSTOMER";
        table.SetFieldNames({"ID", "NAME", "PRICE", "WHEN", "PAID"});
        table.FieldTypes = {{"ID", TFieldType::ftLargeint}, {"NAME", TFieldType::ftString},
                            {"PRICE", TFieldType::ftFloat},  {"WHEN", TFieldType::ftDate},
                            {"PAID", TFieldType::ftBoolean}};
        table.DateFormats.SetValue("WHEN", "dd/mm/yyyy");
        table.NullIfValues.SetValue("NAME", "none");
        table.UpdateKey = "ID";
        creator.SetStruct(&table);
        creator.PrepareStatements();
    }
};

}  // namespace

TEST(SqlCreator, PlaceholderNames) {
    EXPECT_EQ(TSqlCreator::ParamNameOf("Unit Price"), "p_Unit_Price_0");
    EXPECT_EQ(TSqlCreator::ParamNameOf("A/B"), "p_A_0");
    EXPECT_EQ(TSqlCreator::ParamNameOf(std::string(40, 'x')).size(), 30u);
    EXPECT_EQ(TSqlCreator::UniqueName("p_A_B_0", 30, 4), "p_A_B_0_001");
    EXPECT_EQ(TSqlCreator::UniqueName("CUSTOMER_NAME_IN_FULL_LENGTH_X", 10, 4), "CUSTOM_001");
    EXPECT_EQ(TSqlCreator::UniqueName("CUSTOM_001", 10, 4), "CUSTOM_002");

    TDBTableStruct table;
    table.SetFieldNames({"A B", "A.B", "a-b"});
    TSqlCreator creator;
    creator.SetStruct(&table);
    creator.PrepareStatements();
    EXPECT_EQ(creator.ParamName(0), "p_A_B_0");
    EXPECT_EQ(creator.ParamName(1), "p_A_B_0_001");
    EXPECT_EQ(creator.ParamName(2), "p_a_b_0_001_001");
}

TEST(SqlCreator, StatementsAndLiterals) {
    TCreatorWorld w;
    EXPECT_EQ(w.creator.InsertSQL(),
              "insert into [CUSTOMER] ([ID],[NAME],[PRICE],[WHEN],[PAID]) \r\n  values (:p_ID_0,:p_NAME_0,:p_PRICE_0,:p_WHEN_0,:p_PAID_0) ");
    EXPECT_EQ(w.creator.UpdateSQL(),
              "update [CUSTOMER] set [NAME]=:p_NAME_0,[PRICE]=:p_PRICE_0,[WHEN]=:p_WHEN_0,[PAID]=:p_PAID_0\r\nwhere [ID]=:p_ID_0 ");
    EXPECT_EQ(w.creator.DeleteSQL(), "delete from [CUSTOMER]");

    struct TCase {
        size_t field;
        const char* value;
        const char* literal;
    };
    const TCase cases[] = {
        {1, "O'Brien", "'O''Brien'"}, {1, "null", "null"},       {1, "NULL", "'NULL'"},
        {1, "None", "null"},           {2, "(123)", "-123"},       {2, "N/A", "null"},
        {2, "nan", "null"},            {2, "-", "null"},           {2, "1,234.5", "1234.5"},
        {3, "1900-01-01", "null"},     {3, "31/01/2020", "'2020-01-31'"},
        {4, "Yes", "1"},               {4, "f", "0"},              {4, "", "null"},
    };
    for (const TCase& c : cases) EXPECT_EQ(w.creator.Literal(c.field, c.value), c.literal) << c.value;
    // Numbers and logicals that are not numbers are errors, never SQL text.
    for (const auto& [field, value] : {std::pair<size_t, const char*>{0, "1 or 1=1"}, {4, "maybe"}})
        EXPECT_THROW(w.creator.Literal(field, value), EConvertError) << value;

    // One pass: a text holding another field's placeholder stays as written.
    const std::string row = w.creator.Render(
        "(:p_ID_0,:p_NAME_0,:p_PRICE_0)", {"1", "':p_PRICE_0'", "2"}, {true, true, true});
    EXPECT_EQ(row, "(1,':p_PRICE_0',2)");
    EXPECT_EQ(w.creator.SubstituteValue(":p_ID_0,:p_ID_0_001", 0, "7"), "7,:p_ID_0_001");

    w.table.UpdateKey = "MISSING";
    try {
        w.creator.UpdateSQL();
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Please check Update Key: MISSING");
    }
}
