// The wizard's controllers without a window: detection on a new file, the propagation from the
// source to the table and the column map, the checks on Next in their order, loading a saved
// session, the log-file box and a run stopped at a fixed record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "session/UConvertSession.h"
#include "session/UOutputer.h"
#include "session/UTableDestOptions.h"
#include "session/UTxtSourceOptions.h"
#include "ui/UConvertControllers.h"
#include "UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Members are built in declaration order: the session needs the factory and type, and the view
// configuration needs the session.
struct TWizardSession {
    TMorrantSessionObjectFactory factory;
    TConvertTypeOptions type{"TxtToTable"};
    TConvertSession session{factory, type};
    TConvertSessionViewConfiguration config;
    // The view configuration reads table fields through the world's destination dictionary; the
    // constructor then sets the session's file setting for the text-to-table type.
    explicit TWizardSession(TWizardWorld& world) : config(session, world.dest.Dictionary()) {
        session.FileSetting = factory.SessionFileSetting("TxtToTable");
    }
};

// Column names match the CSV headers used below, apart from case, so the column map can pair them
// automatically.
const char* const kOrdersTable = "create table ORDERS (ID numeric(8,0), NAME char(20), SHIPPED date)";

// Lists the table field chosen for each source column; a column with no field gives an empty
// string.
std::vector<std::string> MappedFields(TConvertSessionViewConfiguration& config) {
    std::vector<std::string> fields;
    for (const TFieldMapRow& row : config.FieldMap().MapView().Rows) fields.push_back(row.TableField);
    return fields;
}

// Reads the whole file in binary, so line endings are kept as written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the run's lines (written on the worker thread).
class TLinesOutputer : public TConvertOutputer {
public:
    // The conversion calls this on its worker thread, hence the lock; the test reads Lines only
    // after Wait.
    void WriteLine(const std::string& text) override {
        std::lock_guard<std::mutex> lock(FMutex);
        Lines.push_back(text);
    }
    std::vector<std::string> Lines;

protected:
    // Only the status's error text becomes a line; messages, start, end and progress events are
    // dropped.
    void DoError() override { WriteLine(FStatus->ErrorText); }
    void DoMessage() override {}
    void DoStart() override {}
    void DoEnd() override {}
    void DoProgress() override {}

private:
    std::mutex FMutex;
};

}  // namespace

TEST(ConvertControllers, NewFileResetsTheSettingsAndDetectsThemAgain) {
    TWizardWorld world;
    TWizardSession w(world);
    TTxtSourceController& source = w.config.Source();
    TTxtParseView& parse = source.Parse().ParseView();
    // Three lines separated by semicolons, with a text header row, so detection should find ";"
    // and a header.
    const std::string semi = world.Write("a.csv", "id;name\n1;x\n2;y\n");
    const std::string tabs = world.Write("b.txt", "1\tfoo\t3\n2\tbar\t4\n");

    source.ChooseFile(semi);
    EXPECT_EQ(parse.Delimiter, ";");
    EXPECT_TRUE(parse.Header);
    EXPECT_EQ(parse.PreviewLines.size(), 3u);
    // The highest start row equals the file's line count, 3.
    EXPECT_EQ(parse.StartRowMax, 3);
    EXPECT_EQ(source.Source().AllColumnNames, (std::vector<std::string>{"id", "name"}));
    // The source name is the file name without its folder and extension.
    EXPECT_EQ(source.Source().SourceName(), "a");

    parse.StartRow = 2;
    parse.ParamChanged(TTxtParseView::TParam::StartRow);
    // Start row 2 scrolls the preview so its top line is 1.
    EXPECT_EQ(parse.TopLine, 1);
    parse.Encoding = "UTF-8";
    parse.ParamChanged(TTxtParseView::TParam::Encoding);
    EXPECT_EQ(source.Source().ParseOptions.EncodingName, "UTF-8");

    // A new file drops the earlier encoding and start row and detects again: tabs, and no header,
    // since the first row is data.
    source.ChooseFile(tabs);
    EXPECT_EQ(parse.Encoding, "Auto Detect");
    EXPECT_EQ(parse.StartRow, 1);
    EXPECT_EQ(parse.Delimiter, "TAB");
    EXPECT_FALSE(parse.Header);
    EXPECT_EQ(source.Source().AllColumnNames.size(), 3u);
    EXPECT_EQ(source.Source().ParseOptions.Delimiter, U'\t');

    // A custom delimiter joins the list once.
    const std::size_t items = parse.DelimiterItems.size();
    parse.AddCustomDelimiter("~");
    // The second add of the same delimiter does not grow the list again.
    parse.AddCustomDelimiter("~");
    EXPECT_EQ(parse.DelimiterItems.size(), items + 1);
    EXPECT_EQ(parse.Delimiter, "~");
    EXPECT_EQ(source.Source().ParseOptions.Delimiter, U'~');

    // A path that is not there says so beside the box; the message box waits for Next.
    TTxtFileChoiceView& file = source.FileChoice().FileView();
    // A missing path is reported beside the box at once; the failure message stays empty until
    // Validate runs.
    source.ChooseFile(world.dir.Path() + "/none.csv");
    EXPECT_EQ(file.FileSizeText, "File " + world.dir.Path() + "/none.csv not exists.");
    EXPECT_TRUE(file.LastFailure().Message.empty());
    EXPECT_FALSE(source.Validate());
    EXPECT_EQ(file.LastFailure().Message, "File " + world.dir.Path() + "/none.csv not exists.");
    // An empty path fails with its own message.
    source.ChooseFile("");
    EXPECT_FALSE(source.Validate());
    EXPECT_EQ(file.LastFailure().Message, "select data file");
}

// The file's name orders picks the table ORDERS apart from case, and the headers Id, Name and
// shipped map to its fields.
TEST(ConvertControllers, SourceChoosesTheTableOfItsNameAndMapsTheColumns) {
    TWizardWorld world;
    world.dest.ExecuteSqlScript(kOrdersTable);
    TWizardSession w(world);
    const std::string orders = world.Write("orders.csv", "Id,Name,shipped\n1,x,2024-01-31\n2,y,2024-02-01\n");

    w.config.Source().ChooseFile(orders);
    EXPECT_EQ(w.config.Dest().TableView().Table, "ORDERS");
    EXPECT_EQ(MappedFields(w.config), (std::vector<std::string>{"ID", "NAME", "SHIPPED"}));
    // The date format is taken from the column's values, here 2024-01-31.
    EXPECT_EQ(w.config.FieldMap().MapView().Rows[2].Format, "yyyy-mm-dd");
    EXPECT_EQ(w.config.Preview().PreviewView().Header, (std::vector<std::string>{"ID", "NAME", "SHIPPED"}));
    EXPECT_EQ(w.config.Preview().PreviewView().Rows.size(), 2u);
    // Every table field is offered as an update key.
    EXPECT_EQ(w.config.Dest().TableView().UpdateKeyItems.size(), 3u);

    // A column left out disappears from the preview's header.
    TTableFieldMapView& map = w.config.FieldMap().MapView();
    map.Rows[1].Include = false;
    // Changed propagates the map edit, and the excluded column is hidden in the preview.
    map.Changed();
    EXPECT_TRUE(w.config.Preview().PreviewView().Hidden[1]);

    // Changing the load type replaces a map edited by hand with the automatic one.
    map.ChooseField(0, "NAME");
    map.Changed();
    // Choosing another load type rebuilds the map automatically, undoing the hand edit and the
    // exclusion.
    w.config.Dest().TableView().ChooseLoadType("Upsert");
    EXPECT_TRUE(w.config.Dest().TableView().UpdateKeyVisible);
    EXPECT_EQ(MappedFields(w.config), (std::vector<std::string>{"ID", "NAME", "SHIPPED"}));
    EXPECT_TRUE(map.Rows[1].Include);

    // A table whose fields cannot be read says so; the map is emptied, nothing escapes.
    world.Write("BROKEN.DBF", "not a table at all, only text");
    // Refreshing is needed for the table list to include the file written just now.
    w.config.Dest().TableView().RefreshTables();
    w.config.Dest().TableView().ChooseTable("BROKEN");
    EXPECT_FALSE(w.config.Dest().TableView().LastFailure().Message.empty());
    // The map keeps one row per source column but with no fields.
    EXPECT_TRUE(MappedFields(w.config) == std::vector<std::string>(3, ""));

    // A file named like no table leaves the table box empty.
    w.config.Source().ChooseFile(world.Write("other.csv", "a,b\n1,2\n"));
    EXPECT_EQ(w.config.Dest().TableView().Table, "");
}

TEST(ConvertControllers, NextChecksTheDestinationThenTheMapInOrder) {
    TWizardWorld world;
    world.dest.ExecuteSqlScript(kOrdersTable);
    TWizardSession w(world);
    TDestTableView& dest = w.config.Dest().TableView();
    TTableFieldMapView& map = w.config.FieldMap().MapView();
    // items matches no table, so the destination starts with no table chosen.
    w.config.Source().ChooseFile(world.Write("items.csv", "id,name,shipped,a,b\n1,x,2024-01-31,p,q\n"));
    ASSERT_EQ(dest.Table, "");

    struct TCase {
        std::function<void()> change;
        std::string message;
        std::string control;
    };
    // Cases are cumulative: each change builds on the ones before it, so their order sets which
    // check fails next. The failure names the control to focus.
    const std::vector<TCase> cases = {
        {[] {}, "select table name", "cbbDestTable"},
        {[&] {
             dest.ChooseTable("ORDERS");
             dest.ChooseLoadType("");
         },
         "select load type", "cbbLoadType"},
        {[&] { dest.ChooseLoadType("Update"); }, "select update key", "cbbUpdateKey"},
        {[&] {
             dest.UpdateKey = "ID";
             dest.Changed();
             dest.ChooseSaveToSql(true);
         },
         "enter SQL file name", "edtSqlFile"},
    };
    for (const TCase& c : cases) {
        c.change();
        EXPECT_FALSE(w.config.Dest().Validate()) << c.message;
        EXPECT_EQ(dest.LastFailure().Message, c.message);
        EXPECT_EQ(dest.LastFailure().Control, c.control);
    }
    // With SQL output off, the destination passes.
    dest.ChooseSaveToSql(false);
    ASSERT_TRUE(w.config.Dest().Validate());

    // Five columns, three fields: the last two have no field.
    EXPECT_FALSE(w.config.FieldMap().Validate());
    EXPECT_EQ(map.LastFailure().Message, "please config field #4");
    // Row 3 now repeats NAME from row 1; Row in the failure stays zero-based, 3. Excluding row 4
    // keeps it from being checked.
    map.ChooseField(3, "NAME");
    map.Rows[4].Include = false;
    map.Changed();
    EXPECT_FALSE(w.config.FieldMap().Validate());
    EXPECT_EQ(map.LastFailure().Message, "field #4 should not same as field #2 please change it.");
    EXPECT_EQ(map.LastFailure().Row, 3);
    // Excluding ID leaves the update key with no column.
    map.Rows[3].Include = false;
    map.Rows[0].Include = false;
    map.Changed();
    EXPECT_FALSE(w.config.FieldMap().Validate());
    EXPECT_EQ(map.LastFailure().Message, "Please check Update Key: ID");
    map.Rows[0].Include = true;
    map.Changed();
    EXPECT_TRUE(w.config.ValidateAll());
}

// Settings made in one session object are saved and loaded into another, including a header choice
// that overrides detection.
TEST(ConvertControllers, SavedSessionLoadsWithItsOwnSettings) {
    TWizardWorld world;
    world.dest.ExecuteSqlScript(kOrdersTable);
    const std::string orders = world.Write("orders.csv", "id,name,shipped\n1,x,2024-01-31\n2,y,2024-02-01\n");
    const std::string sessionFile = world.dir.Path() + "/orders.ldr";
    {
        TWizardSession w(world);
        w.config.Source().ChooseFile(orders);
        TTxtParseView& parse = w.config.Source().Parse().ParseView();
        ASSERT_TRUE(parse.Header);
        parse.Header = false;  // the user's choice, against what detection says
        parse.ParamChanged(TTxtParseView::TParam::Header);
        ASSERT_FALSE(parse.Header);
        w.config.Dest().TableView().ChooseTable("ORDERS");
        // Pack after replace is enabled only for the Replace load type.
        EXPECT_FALSE(w.config.Dest().TableView().PackEnabled) << "Pack after Replace is for Replace only";
        w.config.Dest().TableView().ChooseLoadType("Replace");
        EXPECT_TRUE(w.config.Dest().TableView().PackEnabled);
        w.config.Dest().TableView().ChoosePackAfterReplace(true);
        // Without a header the columns map by position; leave the second one out.
        TTableFieldMapView& map = w.config.FieldMap().MapView();
        // With no header, the three columns map by position.
        ASSERT_EQ(map.Rows.size(), 3u);
        map.Rows[1].Include = false;
        map.Changed();
        // Part loads 5 rows after skipping 2.
        w.config.Rows().RowsView().ChooseRowsType("Part");
        w.config.Rows().RowsView().Rows = 5;
        w.config.Rows().RowsView().Skip = 2;
        w.config.Rows().RowsView().Changed();
        w.config.Misc().MiscView().ErrorsToAllow = 7;
        w.config.Misc().MiscView().Changed();
        ASSERT_TRUE(w.config.ValidateAll());
        // SaveAll copies the views into the session, so it must come before saving to the file.
        w.config.SaveAll();
        w.session.SaveToFile(sessionFile);
    }
    // Checks the raw file for the pack flag on its own line.
    EXPECT_NE(ReadAll(sessionFile).find("\nPackAfterReplace=1"), std::string::npos) << ReadAll(sessionFile);
    TWizardSession again(world);
    // Loading fills the session, then LoadAll copies it into the views; null means load errors are
    // not collected.
    again.session.LoadFromFile(sessionFile, nullptr);
    again.config.LoadAll();
    const TTxtParseView& parse = again.config.Source().Parse().ParseView();
    EXPECT_FALSE(parse.Header);
    EXPECT_EQ(parse.Delimiter, ",");
    EXPECT_EQ(again.config.Source().FileChoice().FileView().FileName, orders);
    EXPECT_EQ(again.config.Dest().TableView().Table, "ORDERS");
    EXPECT_EQ(again.config.Dest().TableView().LoadType, "Replace");
    EXPECT_TRUE(again.config.Dest().TableView().PackAfterReplace);
    EXPECT_TRUE(again.config.Dest().TableView().PackEnabled);
    const std::vector<TFieldMapRow>& rows = again.config.FieldMap().MapView().Rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].Include);
    EXPECT_FALSE(rows[1].Include);
    EXPECT_EQ(rows[0].TableField, "ID");
    EXPECT_EQ(rows[2].TableField, "SHIPPED");
    EXPECT_TRUE(again.config.Rows().RowsView().PartVisible);
    EXPECT_EQ(again.config.Rows().RowsView().Rows, 5);
    EXPECT_EQ(again.config.Rows().RowsView().Skip, 2);
    EXPECT_EQ(again.config.Misc().MiscView().ErrorsToAllow, 7);

    // "All" stores no row count and keeps the skip count.
    again.config.Rows().RowsView().ChooseRowsType("All");
    EXPECT_FALSE(again.config.Rows().RowsView().PartVisible);
    EXPECT_EQ(again.session.Rows().LoadRows, 0);
    EXPECT_EQ(again.session.Rows().SkipRows, 2);

    // A session whose file has gone still opens, showing the file as missing.
    ASSERT_EQ(std::remove(orders.c_str()), 0);
    TWizardSession missing(world);
    std::vector<std::string> errors;
    missing.session.LoadFromFile(sessionFile, &errors);
    EXPECT_FALSE(errors.empty());
    EXPECT_NO_THROW(missing.config.LoadAll());
    EXPECT_EQ(missing.config.Source().FileChoice().FileView().FileSizeText, "File " + orders + " not exists.");
    EXPECT_FALSE(missing.config.Source().Validate());
}

// The default log lives under the test's config home.
TEST(ConvertControllers, LogFileBoxTestsTheFileWithoutTruncatingIt) {
    TWizardWorld world;
    TWizardSession w(world);
    TConvertMiscView& misc = w.config.Misc().MiscView();
    EXPECT_EQ(w.session.Misc().LogFile, TConvertMiscView::DefaultLogFile());
    EXPECT_NE(misc.LogFile.find(world.home.Path()), std::string::npos);

    const std::string existing = world.Write("old.log", "line one\n");
    // Choosing an existing file must not truncate it.
    misc.SetLogFile(existing);
    EXPECT_EQ(ReadAll(existing), "line one\n");
    EXPECT_EQ(w.session.Misc().LogFile, existing);

    const std::string fresh = world.dir.Path() + "/new.log";
    // A file that can be created is accepted, and the test leaves none behind.
    misc.SetLogFile(fresh);
    struct stat st;
    EXPECT_NE(::stat(fresh.c_str(), &st), 0) << "the test leaves no file behind";
    EXPECT_EQ(misc.LogFile, fresh);

    const std::string bad = world.dir.Path() + "/no/such/folder.log";
    // A folder that does not exist clears the log name in the view and in the session; the message
    // includes the system's error text.
    misc.SetLogFile(bad);
    EXPECT_EQ(misc.LogFile, "");
    EXPECT_EQ(w.session.Misc().LogFile, "");
    EXPECT_EQ(misc.LastFailure().Message,
              "Can not create log file \"" + bad + "\": No such file or directory, please select another file.");
}

TEST(ConvertControllers, RunOnAWorkerStopsAtTheRecordAndSaysSoOnce) {
    TWizardWorld world;
    world.dest.ExecuteSqlScript(kOrdersTable);
    std::string text = "id,name,shipped\n";
    // 20000 rows, far more than the 100 at which the hook stops the run.
    for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + ",n" + std::to_string(i) + ",2024-01-31\n";
    TWizardSession w(world);
    w.config.Source().ChooseFile(world.Write("orders.csv", text));
    ASSERT_TRUE(w.config.ValidateAll());
    // An empty log name means the run writes no log file.
    w.config.Misc().MiscView().SetLogFile("");
    w.config.SaveAll();

    TLinesOutputer outputer;
    TConvertSessionExecuteController& run = w.config.Run();
    // The hook is called with the count of records done; at 100 it asks the run to stop, which
    // gives a partial result of exactly 100 rows.
    run.SetRecordHook([](TConvertSessionExecuteController& r, long long done) {
        if (done == 100) r.Stop();
    });
    ASSERT_TRUE(run.Start(&outputer, nullptr));
    run.Wait();
    EXPECT_FALSE(run.Running());
    // "Stopped" appears only once, although the stop was asked for from inside the run.
    EXPECT_EQ(std::count(outputer.Lines.begin(), outputer.Lines.end(), "Stopped"), 1);
    EXPECT_EQ(outputer.Lines.front(), "Converting...");
    ASSERT_EQ(run.Results().size(), 1u);
    EXPECT_EQ(run.Results()[0].Status, TItemStatus::Partly);
    EXPECT_EQ(run.Results()[0].Converted, 100);
    EXPECT_EQ(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"100"});

    // The run can be repeated; a stop asked for before the first record is not lost.
    run.SetRecordHook(nullptr);
    // Stop is called right after Start, with no hook; the stop must hold even if the worker has
    // not begun yet.
    ASSERT_TRUE(run.Start(&outputer, nullptr));
    run.Stop();
    run.Wait();
    // Stopped before the item began (no result) or within it, never after all its rows.
    ASSERT_LE(run.Results().size(), 1u);
    if (!run.Results().empty()) {
        EXPECT_LT(run.Results()[0].Converted, 20000);
    }
    // 20100 would mean the second run loaded all 20000 rows on top of the first 100.
    EXPECT_NE(world.Rows("select count(*) from ORDERS"), std::vector<std::string>{"20100"});
}
