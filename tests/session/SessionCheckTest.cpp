#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/UStrUtil.h"
#include "session/USessionCheck.h"
#include "session/USessionKeys.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::TTempDir;
using dalvera::test::WriteFile;

namespace {

const char* const kValidLoad[] = {
    "SourceFile=orders.csv", "SourceDelimiter=,", "SourceHeader=-1", "DestTable=ORDERS",
    "LoadType=1",            "DestFields=ID#numeric##|NAME#varchar##",  "ErrorsToAllow=50",
};
const char* const kValidTarget[] = {"Database=db", "DBFFormat=dfFoxPro2"};

// The valid session with the keys of drop left out and the lines of add put in (an added line
// "TargetDB:Key=value" goes to [TargetDB]; "-TargetDB" leaves that section out).
std::string Session(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
    auto dropped = [&](const std::string& line) {
        for (const std::string& d : drop)
            if (StartsText(d + "=", line)) return true;
        return false;
    };
    bool target = true;
    std::string text = "; a comment\r\n[Load]\r\n";
    for (const char* line : kValidLoad)
        if (!dropped(line)) text += std::string(line) + "\r\n";
    for (const std::string& line : add) {
        if (line == "-TargetDB") target = false;
        else if (!StartsText("TargetDB:", line)) text += line + "\r\n";
    }
    if (!target) return text;
    text += "[TargetDB]\r\n";
    for (const char* line : kValidTarget)
        if (!dropped(line)) text += std::string(line) + "\r\n";
    for (const std::string& line : add)
        if (StartsText("TargetDB:", line)) text += line.substr(9) + "\r\n";
    return text;
}

struct TCheckCase {
    std::vector<std::string> drop;
    std::vector<std::string> add;
    bool logonFromCommandLine;
    const char* error;    // the one error expected after "session file F, ", or "" for none
    const char* warning;  // likewise for the one warning
};

}  // namespace

TEST(SessionCheck, MistakesNameTheFileSectionAndKey) {
    TTempDir dir;
    const std::string file = dir.File("s.ldr");
    const TCheckCase cases[] = {
        {{}, {}, false, "", ""},
        // Keys a run needs; older names and the download address stand in for the current keys.
        {{"SourceFile"}, {}, false, "[Load] SourceFile: missing or empty; name the text file to load", ""},
        {{"SourceFile"}, {"SourceFile=  "}, false, "[Load] SourceFile: missing or empty", ""},
        {{"SourceFile"}, {"DataFile=old.csv"}, false, "", ""},
        {{"SourceFile"}, {"SourceUrl=https://example.org/a.csv"}, false, "", ""},
        {{"DestTable"}, {}, false, "[Load] DestTable: missing or empty", ""},
        {{"DestTable"}, {"Table=OLD"}, false, "", ""},
        {{"DestFields"}, {}, false, "[Load] DestFields: missing or empty; list the destination fields", ""},
        {{"Database"}, {}, false, "[TargetDB] Database: missing or empty", ""},
        {{"Database"}, {}, true, "", ""},
        {{}, {"-TargetDB"}, false, "has no [TargetDB] section; add one with Database=FOLDER", ""},
        {{}, {"-TargetDB"}, true, "", ""},
        // Keys this version does not read: the run goes on.
        {{}, {"LoadTyp=1"}, false, "", "[Load] LoadTyp: unknown key, ignored (did you mean LoadType?)"},
        {{}, {"TargetDB:DBFFormt=dfFoxPro2"}, false, "", "[TargetDB] DBFFormt: unknown key, ignored (did you mean DBFFormat?)"},
        {{}, {"Colour=red"}, false, "", "[Load] Colour: unknown key, ignored"},
        // Values of the wrong form.
        {{"LoadType"}, {"LoadType=abc"}, false, "[Load] LoadType: \"abc\" is not a whole number", ""},
        {{"LoadType"}, {"LoadType=7"}, false, "[Load] LoadType: 7 is none of 0 (Append), 1 (Replace)", ""},
        {{"LoadType"}, {"LoadType="}, false, "", ""},  // empty reads as the default
        {{"ErrorsToAllow"}, {"ErrorsToAllow=ten"}, false, "[Load] ErrorsToAllow: \"ten\" is not a whole number", ""},
        {{}, {"TxtStartRow=2.5"}, false, "[Load] TxtStartRow: \"2.5\" is not a whole number", ""},
        {{"SourceHeader"}, {"SourceHeader=yes"}, false, "[Load] SourceHeader: \"yes\" is not a flag; write 1", ""},
        {{}, {"TargetDB:UseUnicode=True"}, false, "[TargetDB] UseUnicode: \"True\" is not a flag", ""},
        {{}, {"Columns=1|x"}, false, "[Load] Columns: \"x\" is not a column number", ""},
        {{}, {"Columns=2|0"}, false, "[Load] Columns: \"0\" is not a column number", ""},
        {{"SourceDelimiter"}, {"SourceDelimiter=Tab"}, false, "", ""},
        {{"SourceDelimiter"}, {"SourceDelimiter=#59"}, false, "", ""},
        {{"SourceDelimiter"}, {"SourceDelimiter=;;"}, false, "[Load] SourceDelimiter: \";;\" is not one character", ""},
        {{"SourceDelimiter"}, {"Delimiter=Tabs"}, false, "[Load] Delimiter: \"Tabs\" is not one character", ""},
        {{"DestFields"}, {"DestFields=ID#numeric##|NAME"}, false, "[Load] DestFields: entry 2 (\"NAME\") is not NAME#type", ""},
        {{"DestFields"}, {"DestFields=ID,numeric,|NAME,varchar,"}, false, "", ""},
        // Values the run could not use: the key of an Update, the dialect, the encoding.
        {{"LoadType"}, {"LoadType=2"}, false, "[Load] UpdateKey: missing or empty; an Update or Upsert load", ""},
        {{"LoadType"}, {"LoadType=3", "UpdateKey=nam"}, false, "[Load] UpdateKey: \"nam\" is none of the fields of DestFields (did you mean NAME?)", ""},
        {{"LoadType"}, {"LoadType=3", "UpdateKey=id"}, false, "", ""},
        {{"DBFFormat"}, {"TargetDB:DBFFormat=foxpro2"}, false, "[TargetDB] DBFFormat: \"foxpro2\" is no DBF dialect; write one of dfAuto, dfdBaseIII", ""},
        {{"DBFFormat"}, {"TargetDB:DBFFormat=DFFOXPRO2"}, false, "", ""},
        {{}, {"SourceEncodingName=UTF8"}, false, "", "[Load] SourceEncodingName: \"UTF8\" is no encoding name, so the file is read as Ansi; the names are Auto Detect, Ansi, UTF-8, Unicode and Unicode Big Endian (did you mean UTF-8?)"},
        {{}, {"SourceEncodingName=Unicode Big Endian"}, false, "", ""},
    };
    for (const TCheckCase& c : cases) {
        const std::string text = Session(c.drop, c.add);
        WriteFile(file, text);
        const TSessionCheckResult r = CheckSessionFile(file, c.logonFromCommandLine);
        const std::string prefix = "session file " + file;
        auto expectOne = [&](const std::vector<std::string>& got, const char* want, const char* what) {
            if (*want == '\0') {
                EXPECT_TRUE(got.empty()) << what << " for\n" << text << (got.empty() ? "" : got[0]);
                return;
            }
            ASSERT_EQ(got.size(), 1u) << what << " for\n" << text;
            EXPECT_EQ(got[0].rfind(prefix, 0), 0u) << got[0];
            EXPECT_NE(got[0].find(want), std::string::npos) << got[0];
        };
        expectOne(r.Errors, c.error, "errors");
        expectOne(r.Warnings, c.warning, "warnings");
    }
}

TEST(SessionCheck, FolderSessionsAndFilesWithoutALoadSection) {
    TTempDir dir;
    const std::string folder = dir.File("s.ldm");
    WriteFile(folder, "[Load]\nDestTable=T\nDestFields=A#c##\nSourceFile=ignored.csv\n[TargetDB]\nDatabase=db\n");
    TSessionCheckResult r = CheckSessionFile(folder, false);
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_NE(r.Errors[0].find("[Load] DataFolder: missing or empty"), std::string::npos) << r.Errors[0];
    // The convert type in the file wins over the extension.
    WriteFile(folder, "[Load]\nSourceType=Txt\nDestType=Table\nSourceFile=a.csv\nDestTable=T\nDestFields=A#c##\n");
    EXPECT_TRUE(CheckSessionFile(folder, true).Ok());

    WriteFile(dir.File("x.ldr"), "[Main]\nSourceFile=a.csv\n");
    r = CheckSessionFile(dir.File("x.ldr"), true);
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_EQ(r.Errors[0], "session file " + dir.File("x.ldr") +
                               " has no [Load] section; a session file holds its keys under [Load]");
}

// The key table is what validation and the documentation rely on: every key a loader reads is
// in it, every older key names a current key of its section, and no key is listed twice.
TEST(SessionCheck, KeyTableIsConsistent) {
    // The loaders read their keys through the shared readers with the key written out.
    // Only ReadWithOlderKey names a second key; the others' second text is a default value.
    const std::regex read(R"re(Read(SessionValue|WithOlderKey|Flag|Number)\(file, section, "(\w+)"(?:, "(\w+)")?)re");
    size_t found = 0;
    for (const char* folder : {"src/session", "src/model", "src/destination"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(DALVERA_SOURCE_DIR) + "/" + folder)) {
            const std::string text = dalvera::test::ReadFile(entry.path().string());
            for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) {
                for (size_t group : {2u, 3u}) {
                    if (!(*m)[group].matched || (group == 3 && (*m)[1] != "WithOlderKey")) continue;
                    ++found;
                    const std::string name = (*m)[group];
                    EXPECT_TRUE(FindSessionKey(kSessionSection, name) != nullptr ||
                                FindSessionKey(kTargetDBSection, name) != nullptr)
                        << name << " is read by " << entry.path().filename() << " but missing from SessionKeys()";
                }
            }
        }
    }
    EXPECT_GT(found, 40u);  // the pattern still finds the loaders' reads
    for (const TSessionKey& key : SessionKeys()) {
        EXPECT_EQ(FindSessionKey(key.Section, key.Name), &key) << key.Name << " is listed twice";
        if (key.NewerName != nullptr) {
            const TSessionKey* newer = FindSessionKey(key.Section, key.NewerName);
            ASSERT_NE(newer, nullptr) << key.Name;
            EXPECT_EQ(newer->NewerName, nullptr) << key.Name;
        }
    }
}
