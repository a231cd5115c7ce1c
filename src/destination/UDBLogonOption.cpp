/*
 * Stores and restores the logon settings of a database kind. The DBF kind's option moves its
 * fields between the settings store, session files, command-line parameters and a live connection.
 * ApplyToConnection turns the option into connection settings and adds the fixed options that the
 * DBF connection is opened with on every apply. The two recent-database functions turn a
 * connection text into a settings subkey and back.
 */
#include "destination/UDBLogonOption.h"

#include "dataaccess/UUniConnection.h"
#include "dbf/core/UDBFTypes.h"
#include "model/UDataConvertModel.h"
#include "model/ULogonSection.h"
#include "model/UPasswordCipher.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/USettingsStore.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// "dfAuto, dfdBaseIII, ... or dfClipper".
std::string DialectChoiceText() {
    const std::vector<std::string>& names = DBFFormatNames();
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

std::string TDBLogonOption::RegistryListKey() const {
    std::string word = DBType();
    // Provider names with a space or another spelling are mapped to one word before the key is
    // built.
    if (word == "PostgreSQL") word = "Postgres";
    if (word == "SQL Server") word = "SqlServer";
    return "Software\\Ostrevan\\" + word + "List";
}

std::string TDBLogonOption::ConnectionText(const TUniConnection& connection) const {
    std::string text;
    if (!connection.Username.empty()) text += connection.Username + "@";
    text += connection.Database;
    // A trailing ":" is dropped: user "u" and database "db:" give "u@db".
    if (!text.empty() && text.back() == ':') text.pop_back();
    return text;
}

bool TDBFDBLogonOption::Validate() {
    // A blank path and a path that is no folder get separate messages; a valid option clears any
    // earlier message.
    if (Trim(Database).empty()) {
        ErrorMessage = "Please choose DBF path.";
        return false;
    }
    if (!DirectoryExists(Database)) {
        ErrorMessage = "Path " + Database + " not exists.";
        return false;
    }
    ErrorMessage.clear();
    return true;
}

void TDBFDBLogonOption::LoadFromRegistry(const std::string& key) {
    TIniFile values;
    // The stored values are copied into an in-memory section so that TIniFile's typed readers and
    // defaults can be used.
    for (const auto& [name, text] : TSettingsStore::Values(key)) values.WriteString("V", name, text);
    SavePassword = values.ReadBool("V", "Save Password", false);
    PasswordEncrypted = values.ReadBool("V", "PasswordEncrypted", false);
    const std::string stored = values.ReadString("V", "Password");
    // The stored password is decrypted only when it is flagged as encrypted and is not empty;
    // otherwise it is taken as stored.
    Password = PasswordEncrypted && !stored.empty() ? DecryptPassword(stored) : stored;
    UseUnicode = values.ReadBool("V", "UseUnicode", false) ? "True" : "False";
    UseSSH = values.ReadBool("V", "UseSSH", false);
    Username = values.ReadString("V", "Username");
    Database = values.ReadString("V", "Database");
    // A missing dialect defaults to dBase VII here, unlike the command line, which has no default
    // for it.
    DBFFormat = values.ReadString("V", "DBFFormat", "dfdBaseVII");
}

void TDBFDBLogonOption::SaveToRegistry(const std::string& key) const {
    // The password is kept only when saving it was chosen, and is then always encrypted, so
    // PasswordEncrypted is written as 1 every time; an empty stored password loads as empty.
    const std::string stored = SavePassword && !Password.empty() ? EncryptPassword(Password) : "";
    TSettingsStore::ReplaceValues(key, {{"Save Password", SavePassword ? "1" : "0"},
                                        {"PasswordEncrypted", "1"},
                                        {"Password", stored},
                                        {"UseUnicode", UseUnicode == "True" ? "1" : "0"},
                                        {"UseSSH", UseSSH ? "1" : "0"},
                                        {"Username", Username},
                                        {"Database", Database},
                                        {"DBFFormat", DBFFormat}});
}

void TDBFDBLogonOption::LoadFromIni(const TIniFile& file, const std::string& section) {
    TLogonSection s;
    s.Load(file, section);
    SavePassword = s.SavePassword;
    PasswordEncrypted = s.PasswordEncrypted;
    Password = s.Password;
    // UseUnicode is kept as the text "True" or "False", which is the form ApplyToConnection passes
    // on to the connection.
    UseUnicode = s.UseUnicode ? "True" : "False";
    UseSSH = s.UseSSH;
    Username = s.Username;
    Database = s.Database;
    DBFFormat = s.DBFFormat;
    FileSizeLimit = s.FileSizeLimit;
}

void TDBFDBLogonOption::SaveToIni(TIniFile& file, const std::string& section) const {
    TLogonSection s;
    s.SavePassword = SavePassword;
    s.Password = Password;
    s.UseUnicode = UseUnicode == "True";
    s.UseSSH = UseSSH;
    s.DBType = DBType();
    s.Username = Username;
    s.Database = Database;
    s.DBFFormat = DBFFormat;
    s.FileSizeLimit = FileSizeLimit;
    s.Save(file, section);
}

void TDBFDBLogonOption::LoadFromParams(const std::function<std::string(const std::string&)>& param) {
    Username = Trim(param("dbf_username"));
    Password = Trim(param("dbf_password"));
    Database = Trim(param("dbf_database"));
    DBFFormat = Trim(param("dbf_format"));
    // dbf_unicode is lowercased, so "True" becomes "true"; only an empty value becomes "False".
    UseUnicode = LowerCase(Trim(param("dbf_unicode")));
    if (UseUnicode.empty()) UseUnicode = "False";
    // A folder without a dialect cannot be opened; the command line has no default for it.
    if (DBFFormat.empty())
        throw EDalveraError("Can not via cmd login database " + Database +
                            ". dbf_format is missing; name the DBF dialect: " + DialectChoiceText() + ".");
}

std::string TDBFDBLogonOption::ToParams() const {
    // Each value follows a space and is wrapped in double quotes: dbf_format="dfdBaseVII".
    auto pair = [](const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; };
    return pair("dbf_username", Username) + pair("dbf_password", Password) + pair("dbf_database", Database) +
           pair("dbf_format", DBFFormat) + pair("dbf_unicode", UseUnicode);
}

std::string TDBFDBLogonOption::Describe() const {
    // UseSSH is shown as -1 when set and 0 when not.
    return "DBType: " + DBType() + ", UseSSH: " + (UseSSH ? "-1" : "0") + ", UseUnicode: " + UseUnicode +
           ", DBFFormat: " + DBFFormat;
}

void TDBFDBLogonOption::LoadFromConnection(const TUniConnection& connection) {
    Username = connection.Username;
    Password = connection.Password;
    Database = connection.Database;
    DBFFormat = connection.Option("DBFFormat");
    UseUnicode = connection.Option("UseUnicode");
    const std::string limit = connection.Option("FileSizeLimit");
    // A limit equal to the built-in default is kept empty, so saving the option writes a
    // FileSizeLimit only when it differs.
    FileSizeLimit = limit == std::to_string(kDBFFileSizeLimit) ? "" : limit;
}

void TDBFDBLogonOption::ApplyToConnection(TUniConnection& connection) const {
    connection.Database = Database;
    connection.Username = Username;
    connection.Password = Password;
    connection.SetOption("DBFFormat", DBFFormat);
    connection.SetOption("UseUnicode", UseUnicode);
    // Direct and both IgnoreErrors options are set on every apply, whatever the option holds.
    // FileSizeLimit is set only when it is given, so the connection otherwise keeps its own value.
    connection.SetOption("Direct", "True");
    connection.SetOption("IgnoreDataErrors", "True");
    connection.SetOption("IgnoreMetadataErrors", "True");
    if (!FileSizeLimit.empty()) connection.SetOption("FileSizeLimit", FileSizeLimit);
}

std::string RecentDatabaseSubKey(const std::string& connectionText) {
    std::string out;
    for (char c : connectionText) {
        if (c == '\\')
            out += "//";
        else
            out += c;
    }
    return out;
}

std::string RecentDatabaseName(const std::string& subKey) {
    std::string out;
    out.reserve(subKey.size());
    for (size_t i = 0; i < subKey.size();) {
        if (subKey.compare(i, 2, "//") == 0) {
            out += '\\';
            i += 2;
        } else if (subKey.compare(i, 9, "_$slash$_") == 0) {
            out += '\\';
            i += 9;
        } else {
            out += subKey[i++];
        }
    }
    return out;
}

}  // namespace dalvera
