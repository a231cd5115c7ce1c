#include <gtest/gtest.h>

#include "SessionDoubles.h"
#include "platform/UFileUtil.h"
#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "session/UTableDestOptions.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

TTableDestOptions& Dest(TConvertSession& s) { return dynamic_cast<TTableDestOptions&>(s.DestSet().DestOptions()); }
TMemSourceOptions& Source(TConvertSession& s) {
    return dynamic_cast<TMemSourceOptions&>(s.SourceSet().SourceOptions());
}

struct TLoadCase {
    const char* name;
    const char* text;
    const char* table;
    const char* loadType;
    std::vector<std::string> fields;
    std::vector<std::string> dateFormats;  // per field
    std::vector<std::string> nullValues;   // per field
    std::vector<int> columns;
};

}  // namespace

TEST(SessionFile, LoadsCurrentAndOlderKeysAndRoundTrips) {
    const TLoadCase cases[] = {
        {"current keys", "[Load]\r\nConvertType=MemToTable\r\nSourceType=Mem\r\nDestType=Table\r\nSourceFile=src\r\n"
                         "Columns=3|1\r\nSelectedColumnNames=c|a\r\nDestTable=ORDERS\r\nLoadType=2\r\nUpdateKey=ID\r\n"
                         "DestFields=ID#numeric(10,0)##|SHIPPED#date#dd/mm/yyyy#N/A\r\nErrorsToAllow=7\r\n",
         "ORDERS", "Update", {"ID", "SHIPPED"}, {"", "dd/mm/yyyy"}, {"", "N/A"}, {2, 0}},
        {"older keys, no load type", "[load]\nDataFile=src\nTable=ORDERS\nFields=ID,numeric,-\n",
         "ORDERS", "Append", {"ID"}, {""}, {"-"}, {}},
        {"the current key wins even when empty", "[Load]\nSourceFile=src\nDestTable=\nTable=OLD\nDestFields=\nFields=X#c##\n",
         "", "Append", {}, {}, {}, {}},
        {"star separator and the type section under another name",
         "[CONVERT]\nConvertType=MemToTable\nSourceType=Mem\nDestType=Table\n[Load]\nSourceFile=src\n"
         "DestTable=ORDERS\nLoadType=1\nDestFields=NAME*varchar(30)*auto detect*(null)\n",
         "ORDERS", "Replace", {"NAME"}, {"auto detect"}, {"(null)"}, {}},
        {"keys naming other types in a section the type search misses: the built types stay",
         "[Load\nConvertType=MemToOther\nSourceType=Other\nDestType=Table\nSourceFile=src\nDestTable=ORDERS\n",
         "ORDERS", "Append", {}, {}, {}, {}},
        {"the last field's null value is blank and control characters, kept at the end of the list",
         "[Load]\nSourceFile=src\nDestTable=ORDERS\nDestFields=\" ID#numeric(10,0)##|NAME#c##\t \"\n",
         "ORDERS", "Append", {"ID", "NAME"}, {"", ""}, {"", "\t "}, {}},
    };
    for (const TLoadCase& c : cases) {
        TScopedConfigHome home;
        TSessionWorld world;
        TTempDir dir;
        // Relative paths in a session name places beside the session file.
        MemTables()[dir.File("src")] = {{"a", "b", "c"}, {{"1", "x", "2020-01-02"}}};
        const std::string file = dir.File("s.ldr");
        WriteFile(file, c.text);

        auto session = CreateSessionFromFile(world.sessions, file);
        TTableDestOptions& dest = Dest(*session);
        EXPECT_EQ(session->ConvertType().ConvertType, "MemToTable") << c.name;
        EXPECT_EQ(dest.Table.TableName, c.table) << c.name;
        EXPECT_EQ(dest.Table.LoadType, c.loadType) << c.name;
        EXPECT_EQ(dest.FieldNames, c.fields) << c.name;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(dest.DateFormats.Value(c.fields[i]), c.dateFormats[i]) << c.name;
            EXPECT_EQ(dest.NullValues.Value(c.fields[i]), c.nullValues[i]) << c.name;
        }
        EXPECT_EQ(Source(*session).SelectedIndexes, c.columns) << c.name;
        if (*c.table) {  // the destination's structure was read from the database
            EXPECT_EQ(dest.TableStruct.AllFieldNames.Size(), 3u) << c.name;
            EXPECT_EQ(dest.TableStruct.FieldNames.Items(), c.fields.empty() ? dest.TableStruct.AllFieldNames.Items() : c.fields)
                << c.name;
        }

        // Saving and loading again gives an equal session.
        const std::string copy = dir.File("copy.ldr");
        session->SaveToFile(copy);
        auto again = CreateSessionFromFile(world.sessions, copy);
        EXPECT_TRUE(again->Equals(*session)) << c.name << "\n" << ReadFile(copy);
        EXPECT_FALSE(again->IsChanged()) << c.name;
        Dest(*again).Table.TableName = "OTHER";
        EXPECT_FALSE(again->Equals(*session)) << c.name;
    }
}

TEST(SessionFile, SavingKeepsKeyOrderOtherKeysAndABackup) {
    TScopedConfigHome home;
    TSessionWorld world;
    TTempDir dir;
    MemTables()[dir.File("src")] = {{"ID", "NAME"}, {{"1", "x"}}};
    const std::string file = dir.File("s.ldr");
    const std::string original = "; kept\r\n[Load]\r\nConvertType=MemToTable\r\nSourceType=Mem\r\nDestType=Table\r\n"
                                 "Foreign=1\r\nSourceFile=src\r\nDestTable=ORDERS\r\nLoadType=2\r\nUpdateKey=ID\r\n"
                                 "[Other]\r\nK=V\r\n";
    WriteFile(file, original);
    auto session = CreateSessionFromFile(world.sessions, file);
    Dest(*session).Table.LoadType = "Append";
    session->SaveToFile(file);
    const std::string first = ReadFile(file);
    EXPECT_EQ(ReadFile(file + ".bak"), original);
    EXPECT_NE(first.find("Foreign=1\r\n"), std::string::npos);
    EXPECT_NE(first.find("[Other]\r\nK=V\r\n"), std::string::npos);
    EXPECT_NE(first.find("UpdateKey=ID\r\n"), std::string::npos);  // no longer written, still there
    EXPECT_NE(first.find("LoadType=0\r\n"), std::string::npos);
    session->SaveToFile(file);
    EXPECT_EQ(ReadFile(file), first);
    EXPECT_EQ(ReadFile(file + ".bak"), first);

    // A new file lists the keys in saving order.
    const std::string fresh = dir.File("fresh.ldr");
    session->SaveToFile(fresh);
    std::vector<std::string> keys;
    for (const std::string& line : SplitLines(ReadFile(fresh))) keys.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> expected = {"[Load]", "ConvertType", "SourceType", "DestType", "SourceStoreType",
                                               "Columns", "SelectedColumnNames", "MapColumns", "SourceFile", "SourceUrl",
                                               "DestSchema", "DestTable", "LoadType", "SaveToSql", "SaveToSqlFile",
                                               "SqlToSqlEncoding", "DestFields", "LoadRowsType", "LoadRows", "SkipRows",
                                               "ErrorsToAllow", "LogFile"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(TMruList(RecentListKey("FileSessionList")).Items(), (std::vector<std::string>{fresh, file}));
}

TEST(SessionFile, ValuesThatCannotRunOrBeSaved) {
    TScopedConfigHome home;
    TSessionWorld world;
    TTempDir dir;
    MemTables()[dir.File("src")] = {{"ID"}, {}};
    const std::string file = dir.File("s.ldr");
    // Values the session cannot be run with: the session does not open.
    const std::pair<const char*, const char*> errors[] = {
        {"DestFields=ID#numeric|NAME#c##", "TTableDestOptions.LoadFromFile, Parse Fields Error."},
        {"DestFields=NAME#c##|SHIPPED#date#yyyy-mm-dd#|name#c#dd/mm/yyyy#N/A",
         "TTableDestOptions.LoadFromFile, the field name is named twice in DestFields."},
        {"LoadType=9", "TDestTableOptions.LoadFromFile, LoadType 9 is none of 0 (Append), 1 (Replace), 2 (Update), 3 (Upsert)."},
        {"LoadType=-1", "TDestTableOptions.LoadFromFile, LoadType -1 is none of 0 (Append), 1 (Replace), 2 (Update), 3 (Upsert)."},
        {"SqlToSqlEncoding=latin1", "TDestTableOptions.LoadFromFile, unknown SqlToSqlEncoding \"latin1\"; the encodings "
                                    "are ANSI, UTF-8, UTF-8 + BOM, Unicode, Unicode Big Endian."},
    };
    for (const auto& [line, message] : errors) {
        WriteFile(file, "[Load]\nSourceFile=src\n" + std::string(line) + "\n");
        try {
            CreateSessionFromFile(world.sessions, file);
            ADD_FAILURE() << line << ": no exception";
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(), message) << line;
        }
    }

    // A null value holding the list separators cannot be stored.
    WriteFile(file, "[Load]\nSourceFile=src\n");
    auto session = CreateSessionFromFile(world.sessions, file);
    Dest(*session).AddField({"ID", "", "a|b", false});
    EXPECT_THROW(session->SaveToFile(dir.File("t.ldr")), EDalveraError);
    EXPECT_FALSE(FileExists(dir.File("t.ldr")));
    // Nor can a field named twice, which would not load again.
    Dest(*session).ClearFields();
    Dest(*session).AddField({"ID", "", "", false});
    Dest(*session).AddField({"Id", "", "", false});
    EXPECT_THROW(session->SaveToFile(dir.File("t.ldr")), EDalveraError);
    EXPECT_FALSE(FileExists(dir.File("t.ldr")));

    WriteFile(file, "[Load]\nSourceFile=src\nColumns=1|x\n");
    EXPECT_THROW(CreateSessionFromFile(world.sessions, file), EConvertError);
}
