// Logon options: what a logon to a destination database consists of, how it is stored (settings
// store list of recent databases, session-file section, command-line parameters) and how it is
// put on a connection.
#pragma once

#include <functional>
#include <string>

#include "platform/UIniFile.h"
#include "platform/URttiUtil.h"

namespace dalvera {

class TUniConnection;

class TLogonOption : public TObject {
public:
    std::string Password;
    bool SavePassword = false;
    bool PasswordEncrypted = false;
    std::string ErrorMessage;  // set by Validate
};

class TDBLogonOption : public TLogonOption {
public:
    std::string UseUnicode = "False";  // "True" / "False"
    bool UseSSH = false;

    virtual std::string RegistryListKey() const;
    virtual bool Validate() = 0;
    virtual void LoadFromRegistry(const std::string& key) = 0;
    virtual void SaveToRegistry(const std::string& key) const = 0;
    virtual void LoadFromIni(const TIniFile& file, const std::string& section) = 0;
    virtual void SaveToIni(TIniFile& file, const std::string& section) const = 0;
    virtual std::string Kind() const { return DBType(); }
    // param answers a command-line parameter's value by name.
    virtual void LoadFromParams(const std::function<std::string(const std::string&)>& param) = 0;
    virtual std::string ToParams() const = 0;
    virtual std::string Describe() const = 0;
    virtual void LoadFromConnection(const TUniConnection& connection) = 0;
    virtual void ApplyToConnection(TUniConnection& connection) const = 0;
    virtual std::string DBType() const = 0;
    virtual std::string ConnectionText(const TUniConnection& connection) const;
};

class TDBFDBLogonOption : public TDBLogonOption {
public:
    std::string ClassName() const override { return "TDBFDBLogonOption"; }
    std::string Username;
    std::string Database;  // the folder of DBF files
    std::string DBFFormat = "dfdBaseVII";
    std::string FileSizeLimit;  // the connection option FileSizeLimit; empty: its default (2 GiB)

    // "Please choose DBF path." / "Path " + folder + " not exists."
    bool Validate() override;
    void LoadFromRegistry(const std::string& key) override;
    void SaveToRegistry(const std::string& key) const override;
    void LoadFromIni(const TIniFile& file, const std::string& section) override;
    void SaveToIni(TIniFile& file, const std::string& section) const override;
    void LoadFromParams(const std::function<std::string(const std::string&)>& param) override;
    // ` dbf_username="..." dbf_password="..." dbf_database="..." dbf_format="..." dbf_unicode="..."`
    std::string ToParams() const override;
    std::string Describe() const override;
    void LoadFromConnection(const TUniConnection& connection) override;
    // Database, credentials and the options DBFFormat, UseUnicode, Direct=True,
    // IgnoreDataErrors=True, IgnoreMetadataErrors=True, and FileSizeLimit when set.
    void ApplyToConnection(TUniConnection& connection) const override;
    std::string DBType() const override { return "DBF"; }
};

// The subkey of a recent database: its connection text with every "\" written as "//".
std::string RecentDatabaseSubKey(const std::string& connectionText);
// The connection text of a subkey: "//" and "_$slash$_" turned back into "\".
std::string RecentDatabaseName(const std::string& subKey);

}  // namespace dalvera
