#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/UMruList.h"
#include "platform/USettingsStore.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::TScopedConfigHome;

TEST(SettingsStore, ValuesPersistUnderKeyPathsIgnoringCase) {
    TScopedConfigHome home;
    const std::string key = "Software\\Ostrevan\\Dalvera";
    EXPECT_EQ(TSettingsStore::ReadRegistryText(key, "NotShowLaunch"), "");
    EXPECT_TRUE(TSettingsStore::ValueExists(key, "NotShowLaunch"));  // a read creates the value
    TSettingsStore::WriteRegistryText(key, "NotShowLaunch", "-1");
    EXPECT_EQ(TSettingsStore::ReadRegistryText("software\\ostrevan\\dalvera", "notshowlaunch"), "-1");

    const std::string file = home.Path() + "/Dalvera/registry.ini";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds enciphered passwords
    EXPECT_NE(dalvera::test::ReadFile(file).find("[Software\\Ostrevan\\Dalvera]"), std::string::npos);
}

TEST(SettingsStore, SubKeysAndDeletion) {
    TScopedConfigHome home;
    TSettingsStore::WriteRegistryText("Software\\Ostrevan\\DBFList\\C://data", "Database", "C:\\data");
    TSettingsStore::WriteRegistryText("Software\\Ostrevan\\DBFList\\D://x", "Database", "D:\\x");
    TSettingsStore::WriteRegistryText("Software\\Ostrevan\\DBFList\\D://x\\Deep", "V", "1");
    TSettingsStore::WriteRegistryText("Software\\Ostrevan\\DBFList", "LastServer", "C://data");
    EXPECT_EQ(TSettingsStore::SubKeys("Software\\Ostrevan\\DBFList"), (std::vector<std::string>{"C://data", "D://x"}));
    TSettingsStore::DeleteKey("Software\\Ostrevan\\DBFList\\D://x");
    EXPECT_EQ(TSettingsStore::SubKeys("Software\\Ostrevan\\DBFList"), (std::vector<std::string>{"C://data"}));
    EXPECT_FALSE(TSettingsStore::KeyExists("Software\\Ostrevan\\DBFList\\D://x\\Deep"));
    EXPECT_EQ(TSettingsStore::ReadRegistryText("Software\\Ostrevan\\DBFList", "LastServer"), "C://data");
}

TEST(SettingsStore, AnUnusableStoreReadsEmptyAndDropsWrites) {
    TScopedConfigHome home;
    // A file where the per-user folder should be makes the store unusable.
    dalvera::test::WriteFile(home.Path() + "/Dalvera", "not a folder");
    TSettingsStore::WriteRegistryText("K", "V", "x");
    EXPECT_EQ(TSettingsStore::ReadRegistryText("K", "V"), "");
    EXPECT_TRUE(TSettingsStore::SubKeys("K").empty());
}

TEST(MruList, NewestFirstDistinctAndAtMostTen) {
    TScopedConfigHome home;
    TMruList list("Software\\Ostrevan\\Dalvera\\FileSessionList");
    for (int i = 0; i < 12; ++i) list.Add("/s/" + std::to_string(i) + ".ldr");
    list.Add("/s/5.ldr");
    const std::vector<std::string> items = TMruList("Software\\Ostrevan\\Dalvera\\FileSessionList").Items();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "/s/5.ldr");
    EXPECT_EQ(items[1], "/s/11.ldr");
    EXPECT_EQ(items[9], "/s/2.ldr");  // 0 and 1 fell off the end
    list.Remove("/s/11.ldr");
    EXPECT_EQ(list.Items()[1], "/s/10.ldr");
    list.Clear();
    EXPECT_TRUE(list.Items().empty());
}
