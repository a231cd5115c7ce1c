// The wizard's table creation: the proposal from a text source's columns, and a view that
// creates the table through the kind's creator.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/UApp.h"
#include "destination/UDBLogon.h"
#include "platform/USettings.h"
#include "session/UDestTableCreator.h"
#include "session/UTxtSourceOptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Takes the proposal as the user would with "OK": creates it unchanged.
class TAcceptingView : public TCreateTableView {
public:
    bool ShowForSource(TTableCreator& creator, const TTableInfo& proposal, TDBDictionary*) override {
        seen = proposal;
        creator.SetTableInfo(&seen);
        return creator.CreateTable();
    }
    std::string EnteredTableName() const override { return seen.TableName; }
    TTableInfo seen;
};

}  // namespace

TEST(DestTableCreator, ProposesFromTheSourceAndCreates) {
    RegisterCoreClasses();
    TScopedConfigHome home;
    AppSettings().DefaultFieldType.clear();
    TTempDir dir;
    WriteFile(dir.File("my orders.csv"),
              "Order ID,Customer Name,Customer Number,Amount,Ordered\n1,Ann,7,1.5,2020-01-02\n2,Bob,8,2,2020-02-03\n");
    TTxtSourceOptions source;
    source.SetDataFile(dir.File("my orders.csv"));
    source.DisplayName = "my orders";
    source.ParseOptions.Header = true;
    source.ParseOptions.Delimiter = U',';
    source.ParseOptions.QuoteChar = U'"';
    source.ParseOptions.EncodingName = "UTF-8";
    source.LoadColumns();

    std::filesystem::create_directory(dir.File("db"));
    TDBLogon logon("Dbf");
    logon.LogonFromParams([&](const std::string& name) -> std::string {
        if (name == "dbf_database") return dir.File("db");
        if (name == "dbf_format") return "dfdBaseIII";
        return {};
    });
    TUniSqlExecutor executor(logon.Connection());
    TDestTableCreator creator(nullptr, "Dbf", &executor, &logon.Connection());
    TAcceptingView view;
    ASSERT_TRUE(creator.Execute(source, "", view));
    EXPECT_EQ(view.seen.TableName, "my_orders");
    EXPECT_EQ(view.seen.Columns.Items(),
              (std::vector<std::string>{"Order_ID", "Customer_N", "Custom_001", "Amount", "Ordered"}));
    std::vector<std::string> types;
    for (const auto& [name, type] : view.seen.ColumnTypes) types.push_back(type);
    // dBase III has no integer, float or date-time field: the adjusted types.
    EXPECT_EQ(types, (std::vector<std::string>{"numeric", "char(254)", "numeric", "numeric", "date"}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("db/my_orders.DBF")));
}
