#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>

#include "platform/UIniFile.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::TTempDir;

namespace {

struct TWriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// Each case writes one value into a text and compares the whole text written back.
const TWriteCase kWriteCases[] = {
    {"replace in place keeps the key's spelling and the rest",
     "[Main]\r\nA=1\r\nB=2\r\n", "main", "a", "x", "[Main]\r\nA=x\r\nB=2\r\n"},
    {"new key goes after the last non-blank line of its section",
     "[One]\r\nA=1\r\n\r\n[Two]\r\nB=2\r\n", "One", "C", "3", "[One]\r\nA=1\r\nC=3\r\n\r\n[Two]\r\nB=2\r\n"},
    {"new section goes to the end", "[One]\r\nA=1\r\n", "Two", "B", "2", "[One]\r\nA=1\r\n[Two]\r\nB=2\r\n"},
    {"foreign keys, comments and lines outside sections are kept",
     "top=1\r\n; note\r\n[S]\r\nUnknown=7\r\n;c\r\nK=1\r\n", "S", "K", "2",
     "top=1\r\n; note\r\n[S]\r\nUnknown=7\r\n;c\r\nK=2\r\n"},
    {"LF line ends are kept", "[S]\nK=1\n", "S", "N", "2", "[S]\nK=1\nN=2\n"},
    {"CR line ends are kept", "[S]\rK=1\r", "S", "K", "5", "[S]\rK=5\r"},
    {"a byte-order mark is kept", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "2", "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
    {"a value with edge blanks is quoted", "[S]\r\n", "S", "D", " ", "[S]\r\nD=\" \"\r\n"},
    {"a value with edge quotes is quoted again", "[S]\r\n", "S", "Q", "\"a\"", "[S]\r\nQ=\"\"a\"\"\r\n"},
    {"the first of two sections of one name is written", "[S]\r\nA=1\r\n[s]\r\nA=2\r\n", "S", "A", "9",
     "[S]\r\nA=9\r\n[s]\r\nA=2\r\n"},
};

}  // namespace

TEST(IniFile, WritesFollowTheProfileRules) {
    for (const TWriteCase& c : kWriteCases) {
        TIniFile ini;
        ini.SetText(c.before);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ini.Text(), c.after) << c.name;
        // Whatever was written reads back unchanged.
        TIniFile again;
        again.SetText(ini.Text());
        EXPECT_EQ(again.ReadString(c.section, c.key), c.value) << c.name;
    }
}

TEST(IniFile, ReadsTrimmedUnquotedValuesIgnoringCase) {
    TIniFile ini;
    ini.SetText("\xEF\xBB\xBF  [ Main ]  \rName = \"C:\\My Data\" \r\nQuote='x'\nHalf=\"x\nEmpty=\r[Other]\r\nName=2");
    EXPECT_EQ(ini.ReadString("MAIN", "name"), "C:\\My Data");
    EXPECT_EQ(ini.ReadString("main", "Quote"), "x");
    EXPECT_EQ(ini.ReadString("main", "Half"), "\"x");
    EXPECT_EQ(ini.ReadString("main", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("main", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("nosuch", "Name", "def"), "def");
    EXPECT_EQ(ini.ReadString("other", "NAME"), "2");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Name", "Quote", "Half", "Empty"}));
}

TEST(IniFile, NumbersAndFlags) {
    TIniFile ini;
    ini.SetText("[S]\r\nT=-1\r\nF=0\r\nN= 42 \r\nX=abc\r\n");
    EXPECT_TRUE(ini.ReadBool("S", "T", false));
    EXPECT_FALSE(ini.ReadBool("S", "F", true));
    EXPECT_TRUE(ini.ReadBool("S", "X", true));  // not a number: the default
    EXPECT_EQ(ini.ReadInteger("S", "N", 0), 42);
    EXPECT_EQ(ini.ReadInteger("S", "X", 7), 7);
    ini.WriteBool("S", "B", true);
    EXPECT_EQ(ini.ReadString("S", "B"), "1");
}

TEST(IniFile, EraseAndDelete) {
    TIniFile ini;
    ini.SetText("[A]\r\nK=1\r\nL=2\r\n[B]\r\nK=3\r\n[a]\r\nM=4\r\n");
    ini.DeleteKey("a", "k");
    EXPECT_FALSE(ini.ValueExists("A", "K"));
    EXPECT_TRUE(ini.ValueExists("A", "L"));
    ini.EraseSection("A");
    EXPECT_EQ(ini.Text(), "[B]\r\nK=3\r\n");
}

TEST(IniFile, FileRoundTripKeepsModeAndLeavesNoTemporaryFile) {
    TTempDir dir;
    const std::string path = dir.File("s.ini");
    {
        TIniFile ini(path);  // missing file: empty
        EXPECT_TRUE(ini.ReadSections().empty());
        ini.WriteString("S", "K", "v");
        ini.UpdateFile(0600);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(TIniFile(path).ReadString("S", "K"), "v");
    EXPECT_EQ(dalvera::test::ReadFile(path), "[S]\r\nK=v\r\n");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}
