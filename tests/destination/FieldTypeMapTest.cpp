// Proposed field types for a new table: the DBF type table, the DefaultFieldType setting and the
// dialect adjustment, through the helper the table creation uses.
#include <gtest/gtest.h>

#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UFieldTypeMap.h"
#include "platform/USettings.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The destination published for the life of the object: a DBF folder logged on with a dialect.
class TPublishedDest {
public:
    explicit TPublishedDest(const std::string& format) : FFactory("Dbf") {
        FFactory.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return FDir.Path();
            if (name == "dbf_format") return format;
            return {};
        });
        PublishDestFactories(&FFactory, nullptr);
    }
    ~TPublishedDest() { PublishDestFactories(nullptr, nullptr); }

private:
    TTempDir FDir;
    TDBObjectFactory FFactory;
};

// The adjusted type of each inferred source type, in the order of the list below.
std::vector<std::string> ProposedTypes() {
    TTableCreateHelper helper;
    helper.BuildFieldTypes({"S=ftString", "M=ftMemo", "D=ftDateTime", "T=ftTimeStamp", "I=ftInteger", "F=ftFloat",
                            "X=ftSmallint", "B=ftBoolean"},
                           "Dbf");
    std::vector<std::string> types;
    for (const auto& [name, type] : helper.FieldTypesOut) types.push_back(type);
    return types;
}

}  // namespace

TEST(FieldTypeMap, MapsTheInferredTypesPerDialect) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    AppSettings().DefaultFieldType.clear();
    const std::vector<std::string> foxPro = {"varchar(254)", "memo", "datetime", "datetime",
                                             "integer",      "float", "varchar(254)", "logical"};
    const std::vector<std::string> others = {"char(254)", "memo",      "date",   "date",
                                             "numeric",   "numeric",   "char(254)", "logical"};
    {
        // No destination yet: Visual FoxPro is assumed.
        EXPECT_EQ(ProposedTypes(), foxPro);
    }
    for (const char* format : {"dfVisualFoxPro", "dfAuto"}) {
        TPublishedDest dest(format);
        EXPECT_EQ(ProposedTypes(), foxPro) << format;
    }
    for (const char* format : {"dfdBaseIII", "dfFoxPro2", "dfdBaseVII", "dfClipper"}) {
        TPublishedDest dest(format);
        EXPECT_EQ(ProposedTypes(), others) << format;
    }
}

TEST(FieldTypeMap, DefaultFieldTypeAndTheAdjustmentTable) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    TFieldKindTypeMap map;
    EXPECT_EQ(map.MapType("ftString"), "");  // no kind selected
    map.SelectKind("Sqlite");
    EXPECT_EQ(map.MapType("ftString"), "");  // only the DBF table exists
    map.SelectKind("Dbf");
    EXPECT_EQ(map.MapType("ftWideString"), "varchar(254)");
    AppSettings().DefaultFieldType = "memo";
    EXPECT_EQ(map.MapType("ftString"), "memo");
    EXPECT_EQ(map.MapType("ftDate"), "date");  // only text columns follow the setting
    AppSettings().DefaultFieldType = "varchar(254)";
    {
        TPublishedDest dest("dfdBaseIII");
        EXPECT_EQ(ProposedTypes().front(), "char(254)");  // the setting is adjusted too
    }
    AppSettings().DefaultFieldType.clear();

    TNameValueList types;
    for (const char* t : {"VarChar(40)", "varchar(255)", "DateTime", "Double", "Numeric(8,2)", "Char(3)", "Logical"})
        types.SetValue(t, t);
    AdjustDBFFieldTypes(types, "dfdBaseIV");
    std::vector<std::string> adjusted;
    for (const auto& [name, type] : types) adjusted.push_back(type);
    EXPECT_EQ(adjusted, (std::vector<std::string>{"char(40)", "char(254)", "date", "numeric", "Numeric(8,2)",
                                                  "Char(3)", "Logical"}));
    TTableCreateHelper helper;
    helper.BuildFieldTypes({}, "Dbf");
    EXPECT_TRUE(helper.FieldTypesOut.Empty());
}
