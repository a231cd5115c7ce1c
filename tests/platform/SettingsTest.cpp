#include <gtest/gtest.h>

#include "platform/UIniFile.h"
#include "platform/USettings.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using dalvera::test::TScopedConfigHome;
using dalvera::test::WriteFile;

TEST(Settings, DefaultsWithoutConfigFile) {
    TScopedConfigHome home;
    LoadAppSettings();
    const TAppSettings& s = AppSettings();
    EXPECT_FALSE(s.NotCreateEmptyExportFile);
    EXPECT_EQ(s.DefaultFieldType, "");
    EXPECT_EQ(s.ReadBuffer, 50);
    EXPECT_EQ(s.AnsiCodePage, 1252);
    EXPECT_FALSE(s.NotShowLaunch);
}

TEST(Settings, ReadsConfigFileAndLaunchPreference) {
    struct TCase {
        const char* config;
        bool notCreate;
        const char* fieldType;
        int readBuffer;
        int ansi;
    };
    const TCase cases[] = {
        {"[DBExport]\r\nNotCreateEmptyExportFile=1\r\n[DBImport]\r\nDefaultFieldType=Memo\r\n[DBRead]\r\nReadBuffer=200\r\n"
         "[General]\r\nAnsiCodePage=1251\r\n",
         true, "Memo", 200, 1251},
        // 50 in DBRead defers to the Unload section; an unknown code page keeps Windows-1252.
        {"[DBRead]\nReadBuffer=50\n[Unload]\nReadBuffer=75\n[General]\nAnsiCodePage=99999\n", false, "", 75, 1252},
        {"[dbexport]\nnotcreateemptyexportfile=0\n", false, "", 50, 1252},
    };
    for (const TCase& c : cases) {
        TScopedConfigHome home;
        WriteFile(ConfigIniFileName(), c.config);
        LoadAppSettings();
        const TAppSettings& s = AppSettings();
        EXPECT_EQ(s.NotCreateEmptyExportFile, c.notCreate) << c.config;
        EXPECT_EQ(s.DefaultFieldType, c.fieldType) << c.config;
        EXPECT_EQ(s.ReadBuffer, c.readBuffer) << c.config;
        EXPECT_EQ(s.AnsiCodePage, c.ansi) << c.config;
    }

    TScopedConfigHome home;
    SaveNotShowLaunch(true);
    AppSettings() = TAppSettings();
    LoadAppSettings();
    EXPECT_TRUE(AppSettings().NotShowLaunch);
}

TEST(Settings, SavingTheDefaultFieldTypeKeepsTheRestOfTheFile) {
    TScopedConfigHome home;
    WriteFile(ConfigIniFileName(), "; mine\n[DBRead]\nReadBuffer=10\n");
    SaveDefaultFieldType("Char(254)");
    EXPECT_EQ(dalvera::test::ReadFile(ConfigIniFileName()),
              "; mine\n[DBRead]\nReadBuffer=10\n[DBImport]\nDefaultFieldType=Char(254)\n");
    EXPECT_EQ(AppSettings().DefaultFieldType, "Char(254)");
}
