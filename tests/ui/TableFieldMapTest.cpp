// The column map's rules without its grid: auto-mapping, suggested date formats, the Next checks.
#include <gtest/gtest.h>

#include "app/UApp.h"
#include "destination/UDateFormatMatcher.h"
#include "destination/UTableStruct.h"
#include "ui/UTableFieldMap.h"

using namespace dalvera;

namespace {

std::vector<std::string> Fields(const TTableFieldMapView& map) {
    std::vector<std::string> fields;
    for (const TFieldMapRow& row : map.Rows) fields.push_back(row.TableField);
    return fields;
}

}  // namespace

TEST(TableFieldMap, AutoMapsByNameThenUnderscoresThenPosition) {
    RegisterCoreClasses();
    TTableStruct structure;
    structure.SetDBType("Dbf");
    structure.FieldTypes = {{"ORDERED", TFieldType::ftDate}, {"Unit_Price", TFieldType::ftFloat}};
    const TSampleRows samples = {{"1", "2.5", "31.01.2020", "x"}, {"2", "3", "01.02.2020", "y"}};
    TTableDateFormatMatcher matcher(&structure);

    TTableFieldMapView map;
    map.SetMatcher(&matcher, &samples);
    map.FillRows({"id", "Unit.Price", " Ordered ", "Note"});
    EXPECT_EQ(map.Rows[0], (TFieldMapRow{true, "id", "", "", "NULL"}));
    map.FillFieldChoices({"ID", "Unit_Price", "ORDERED"});
    map.AutoMap(4);
    EXPECT_EQ(Fields(map), (std::vector<std::string>{"ID", "Unit_Price", "ORDERED", ""}));
    EXPECT_EQ(map.Rows[0].NullIf, "NULL");  // matched by its own name
    EXPECT_EQ(map.Rows[1].NullIf, "");      // matched through the underscores
    EXPECT_EQ(map.Rows[2].Format, "dd.mm.yyyy");  // the date field's suggested format
    EXPECT_EQ(map.Rows[0].Format, "");

    // By position only when there are as many fields as rows.
    map.FillRows({"a", "b", "c"});
    map.AutoMap(3);
    EXPECT_EQ(Fields(map), (std::vector<std::string>{"ID", "Unit_Price", "ORDERED"}));
    map.FillRows({"a", "b"});
    map.AutoMap(2);
    EXPECT_EQ(Fields(map), (std::vector<std::string>{"", ""}));
    // Fewer source columns than rows: nothing is mapped.
    map.FillRows({"id"});
    map.AutoMap(0);
    EXPECT_EQ(Fields(map), (std::vector<std::string>{""}));

    map.FillRows({"x", "y", "when"});
    map.ChooseField(2, "ORDERED");
    EXPECT_EQ(map.Rows[2].Format, "dd.mm.yyyy");  // samples' column 2 holds the dates
    map.ChooseField(2, "ID");
    EXPECT_EQ(map.Rows[2].Format, "");
    EXPECT_TRUE(TDateFormatMatcher().MatchColumn("ORDERED", 2, samples).empty());  // the base suggests nothing
}

TEST(TableFieldMap, ChecksOnNextInOrder) {
    TTableFieldMapView map;
    map.FillRows({"a", "b", "c", "d", "e"});
    map.SelectAll(false);
    EXPECT_EQ(map.Check("")->Message, "please select table fields.");
    map.SelectAll(true);
    map.Rows[0].TableField = "A";
    EXPECT_EQ(map.Check("")->Message, "please config field #2");
    EXPECT_EQ(map.Check("")->Row, 1);
    map.Rows[1].TableField = "ID";
    map.Rows[2].TableField = "C";
    map.Rows[3].TableField = "D";
    map.Rows[4].TableField = "ID";
    EXPECT_EQ(map.Check("")->Message, "field #5 should not same as field #2 please change it.");
    EXPECT_EQ(map.Check("")->Row, 4);
    map.Rows[4].Include = false;  // an excluded row counts for nothing
    EXPECT_FALSE(map.Check("").has_value());
    EXPECT_FALSE(map.Check("ID").has_value());
    map.Rows[1].Include = false;
    EXPECT_EQ(map.Check("ID")->Message, "Please check Update Key: ID");
}
