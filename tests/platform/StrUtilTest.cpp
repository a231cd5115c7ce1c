#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::TTempDir;
using dalvera::test::WriteFile;

// "Did you mean" hints: a likely misspelling finds its name, anything further finds nothing.
TEST(StrUtil, NearestNameIsALikelyMisspelling) {
    const std::vector<std::string> names = {"logfile", "session", "workspace", "sql", "dest_sql", "dbf_database",
                                            "LoadType", "LoadRows", "DBFFormat"};
    const std::pair<const char*, const char*> cases[] = {
        {"sesion", "session"},          {"SESSOIN", "session"},   {"logfle", "logfile"},
        {"dbf_databse", "dbf_database"}, {"LoadTyp", "LoadType"}, {"loadtype", "LoadType"},
        {"DBFFormt", "DBFFormat"},      {"sqll", "sql"},          {"foo", ""},
        {"s", ""},                      {"sq", ""},               {"database", ""},
        {"", ""},                       {"workspaces", "workspace"},
    };
    for (const auto& [word, nearest] : cases) EXPECT_EQ(NearestName(word, names), nearest) << word;
}

TEST(FileUtil, CannotAppendReasonNamesTheSystemsReason) {
    TTempDir dir;
    WriteFile(dir.File("old.log"), "a line\n");
    EXPECT_EQ(CannotAppendReason(dir.File("old.log")), "");
    EXPECT_EQ(CannotAppendReason(dir.File("new.log")), "");
    EXPECT_FALSE(FileExists(dir.File("new.log")));  // the check creates nothing
    EXPECT_EQ(CannotAppendReason(dir.File("missing/x.log")), "No such file or directory");
    EXPECT_EQ(CannotAppendReason(dir.Path()), "Is a directory");
    EXPECT_EQ(CannotAppendReason(dir.File("old.log/x.log")), "Not a directory");
    if (::geteuid() != 0) {  // the superuser writes anywhere
        ::chmod(dir.File("old.log").c_str(), 0444);
        EXPECT_EQ(CannotAppendReason(dir.File("old.log")), "Permission denied");
    }
}
