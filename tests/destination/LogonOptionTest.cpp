#include <gtest/gtest.h>

#include "app/UApp.h"
#include "dataaccess/UUniConnection.h"
#include "destination/UDBLogonOption.h"
#include "model/UPasswordCipher.h"
#include "platform/UExceptions.h"
#include "platform/USettingsStore.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

TEST(DBFLogonOption, ParametersConnectionAndTexts) {
    RegisterCoreClasses();
    TDBFDBLogonOption option;
    const std::map<std::string, std::string> params = {
        {"dbf_database", " /data/dbf "}, {"dbf_format", "dfFoxPro2"}, {"dbf_unicode", "TRUE"}, {"dbf_username", "sa"}};
    option.LoadFromParams([&](const std::string& name) {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    });
    EXPECT_EQ(option.Database, "/data/dbf");
    EXPECT_EQ(option.UseUnicode, "true");  // lowered
    EXPECT_EQ(option.ToParams(),
              " dbf_username=\"sa\" dbf_password=\"\" dbf_database=\"/data/dbf\" dbf_format=\"dfFoxPro2\" dbf_unicode=\"true\"");
    EXPECT_EQ(option.Describe(), "DBType: DBF, UseSSH: 0, UseUnicode: true, DBFFormat: dfFoxPro2");
    EXPECT_EQ(option.RegistryListKey(), "Software\\Ostrevan\\DBFList");

    TUniConnection connection("DBF");
    option.ApplyToConnection(connection);
    EXPECT_EQ(connection.Option("Direct"), "True");
    EXPECT_EQ(connection.Option("UseUnicode"), "True");
    EXPECT_EQ(connection.Option("IgnoreDataErrors"), "True");
    EXPECT_EQ(connection.Option("ConnectMode"), "cmShared");  // left at the default
    EXPECT_EQ(option.ConnectionText(connection), "sa@/data/dbf");
    connection.Username.clear();
    EXPECT_EQ(option.ConnectionText(connection), "/data/dbf");

    option.DBFFormat.clear();  // no dbf_format on the command line
    try {
        option.ApplyToConnection(connection);
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Invalid value:  for option DBFFormat");
    }
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ(option.ErrorMessage, "Path /data/dbf not exists.");
    option.Database.clear();
    EXPECT_FALSE(option.Validate());
    EXPECT_EQ(option.ErrorMessage, "Please choose DBF path.");

    EXPECT_EQ(RecentDatabaseSubKey("C:\\data"), "C://data");
    EXPECT_EQ(RecentDatabaseName("C://data"), "C:\\data");
}

TEST(DBFLogonOption, SavedLogonsKeepPasswordsEnciphered) {
    TScopedConfigHome home;
    TDBFDBLogonOption option;
    option.Database = "/data/dbf";
    option.Username = "sa";
    option.Password = "s3cret";
    option.SavePassword = true;
    option.DBFFormat = "dfVisualFoxPro";
    const std::string key = option.RegistryListKey() + "\\" + RecentDatabaseSubKey("/data/dbf");
    option.SaveToRegistry(key);
    const std::string stored = ReadFile(TSettingsStore::FileName());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_NE(stored.find(EncryptPassword("s3cret")), std::string::npos);

    TDBFDBLogonOption back;
    back.LoadFromRegistry(key);
    EXPECT_EQ(back.Password, "s3cret");
    EXPECT_EQ(back.DBFFormat, "dfVisualFoxPro");
    EXPECT_EQ(back.UseUnicode, "False");

    option.SavePassword = false;  // not kept: written empty
    option.SaveToRegistry(key);
    TDBFDBLogonOption without;
    without.LoadFromRegistry(key);
    EXPECT_EQ(without.Password, "");
}
