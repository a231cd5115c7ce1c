#include <filesystem>
#include <gtest/gtest.h>

#include "platform/UDownload.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "session/URunMode.h"
#include "session/UTxtSourceOptions.h"
#include "support/UHttpServer.h"
#include "support/UTestSupport.h"
#include "textsource/UTxtReader.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(TxtSourceOptions, ParseKeysCurrentOlderAndRoundTrip) {
    struct TCase {
        const char* text;
        const char* encoding;
        char32_t delimiter;
        char32_t quote;
        bool header;
        int columnCount;
    };
    const TCase cases[] = {
        {"SourceEncodingName=UTF-8\nSourceDelimiter=TAB\nSourceQuotedBy=\"\nSourceHeader=-1\nSourceColumnCount=4\n",
         "UTF-8", U'\t', U'"', true, 4},
        {"EncodingName=Unicode\nDelimiter=WHITESPACE\nQuotedBy='\nHeader=1\nColumnCount=2\n", "Unicode", U' ', U'\'', true, 2},
        // A current key that is present wins, even when it says "no".
        {"SourceHeader=0\nHeader=-1\nSourceDelimiter=;\nDelimiter=TAB\n", "Auto Detect", U';', 0, false, 0},
    };
    for (const TCase& c : cases) {
        TIniFile file;
        file.SetText(std::string("[Load]\n") + c.text);
        TTxtParseOptions options;
        options.LoadFromFile(file, "Load");
        EXPECT_EQ(options.EncodingName, c.encoding) << c.text;
        EXPECT_EQ(options.Delimiter, c.delimiter) << c.text;
        EXPECT_EQ(options.QuoteChar, c.quote) << c.text;
        EXPECT_EQ(options.Header, c.header) << c.text;
        EXPECT_EQ(options.ColumnCount, c.columnCount) << c.text;

        TIniFile saved;
        options.SaveToFile(saved, "Load");
        TTxtParseOptions again;
        again.LoadFromFile(saved, "Load");
        EXPECT_TRUE(again.Equals(options)) << saved.Text();
        again.FileName = "other";  // not compared
        EXPECT_TRUE(again.Equals(options));
    }
    TTxtParseOptions tab;
    tab.Delimiter = U'\t';
    tab.Header = true;
    TIniFile saved;
    tab.SaveToFile(saved, "Load");
    EXPECT_EQ(saved.ReadString("Load", "SourceDelimiter"), "TAB");
    EXPECT_EQ(saved.ReadString("Load", "SourceHeader"), "-1");
}

TEST(TxtSourceOptions, ConfiguresTheReaderAndReadsColumns) {
    TTempDir dir;
    WriteFile(dir.File("orders.csv"), "id;name\n1;\"a;b\"\n2;c\n");
    TIniFile file;
    file.SetText("[Load]\nSourceFile=" + dir.File("orders.csv") + "\nSourceDelimiter=;\nSourceQuotedBy=\"\nSourceHeader=-1\n");
    TTxtSourceOptions options;
    options.LoadFromFile(file, "Load");
    options.AfterLoad();
    EXPECT_EQ(options.AllColumnNames, (std::vector<std::string>{"id", "name"}));
    ASSERT_EQ(options.SampleRows.size(), 2u);
    EXPECT_EQ(options.SampleRows[0][1], "a;b");
    EXPECT_EQ(options.SourceName(), "orders");
    EXPECT_EQ(options.SourceText(), dir.File("orders.csv"));

    TIniFile missing;
    missing.SetText("[Load]\nSourceFile=" + dir.File("gone.csv") + "\n");
    TTxtSourceOptions gone;
    gone.LoadFromFile(missing, "Load");
    EXPECT_THROW(gone.AfterLoad(), EInOutError);
}

TEST(Download, RedirectsStatusAndAtomicReplace) {
    TTempDir dir;
    THttpServer server;
    server.Serve("/data.csv", {200, "id\n1\n", ""});
    server.Serve("/moved", {302, "", "/data.csv"});
    server.Serve("/broken", {500, "boom", ""});

    const std::string target = dir.File("src.csv");
    DownloadFile(server.Url("/moved"), target);
    EXPECT_EQ(ReadFile(target), "id\n1\n");

    WriteFile(target, "old content");
    for (const char* path : {"/broken", "/nothing"}) {
        try {
            DownloadFile(server.Url(path), target);
            FAIL() << path;
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find("HTTP status"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(target), "old content");  // a failed download leaves the file as it was
    }
    TDownloadProgress stop;
    stop.OnProgress = [](std::int64_t, std::int64_t) { return false; };
    EXPECT_THROW(DownloadFile(server.Url("/data.csv"), target, stop), EInOutError);
    EXPECT_EQ(ReadFile(target), "old content");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST(Download, SessionLoadFetchesTheSourceAndLogs) {
    TTempDir dir;
    THttpServer server;
    server.Serve("/orders.csv", {200, "id,name\n1,ann\n", ""});
    const std::string target = dir.File("orders.csv");
    WriteFile(target, "stale,file\n");
    TLogger& cmdline = TLog::GetLogger("cmdline");
    TFileLogAppender log(dir.File("run.log"));
    TScopedAppender scoped(cmdline, log);

    TIniFile file;
    file.SetText("[Load]\nSourceFile=" + target + "\nSourceUrl=" + server.Url("/orders.csv") + "\nSourceHeader=-1\n");
    TTxtSourceOptions options;
    options.LoadFromFile(file, "Load");  // no window: downloads although the file exists
    EXPECT_EQ(ReadFile(target), "id,name\n1,ann\n");
    EXPECT_EQ(options.SourceText(), server.Url("/orders.csv"));
    const std::string text = ReadFile(dir.File("run.log"));
    for (const std::string& line : std::vector<std::string>{"Start download", "From " + server.Url("/orders.csv"), "To " + target, "End download"})
        EXPECT_NE(text.find("[info]\t" + line + "\r\n"), std::string::npos) << line;

    file.SetText("[Load]\nSourceFile=" + target + "\nSourceUrl=" + server.Url("/gone") + "\n");
    try {
        options.LoadFromFile(file, "Load");
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_EQ(std::string(e.what()), "Download exception: HTTP status 404");
    }

    // A window run never downloads while loading (the address is not asked: /gone would fail),
    // not even a file it lacks: its web-address page fetches that on a worker.
    struct TWindowRunScope {
        TWindowRunScope() { SetWindowRun(true); }
        ~TWindowRunScope() { SetWindowRun(false); }
    } windowRun;
    options.LoadFromFile(file, "Load");
    EXPECT_EQ(ReadFile(target), "id,name\n1,ann\n");
    std::filesystem::remove(target);
    const int requests = server.Requests();
    file.SetText("[Load]\nSourceFile=" + target + "\nSourceUrl=" + server.Url("/orders.csv") + "\n");
    options.LoadFromFile(file, "Load");
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(server.Requests(), requests);
}

TEST(TxtSourceOptions, NamedValuesUrlAndDataFileReachTheSavedSession) {
    for (const char* kind : {"SetType1To1", "SetTypeNTo1"}) {
        TTxtSourceOptions options;
        options.SetKind = kind;
        options.SetParam("URL", "http://example.org/a.csv?x=1");
        options.SetParam("DataFile", "/data/a.txt");
        options.SetParam("Other", "ignored");
        EXPECT_EQ(options.GetParam("url"), "http://example.org/a.csv?x=1") << kind;
        EXPECT_EQ(options.GetParam("DATAFILE"), "/data/a.txt") << kind;
        EXPECT_EQ(options.GetDataFile(), "/data/a.txt") << kind;
        EXPECT_EQ(options.SourceName(), "a") << kind;
        EXPECT_EQ(options.GetParam("Other"), "") << kind;
        TIniFile saved;
        options.SaveToFile(saved, "Load");
        EXPECT_EQ(saved.ReadString("Load", "SourceFile"), "/data/a.txt") << kind;
        EXPECT_EQ(saved.ReadString("Load", "SourceUrl"), "http://example.org/a.csv?x=1") << kind;
    }
}
