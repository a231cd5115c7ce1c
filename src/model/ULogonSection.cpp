#include "model/ULogonSection.h"

#include "model/UDataConvertModel.h"
#include "model/UPasswordCipher.h"

namespace dalvera {

void TLogonSection::Load(const TIniFile& file, const std::string& section) {
    SavePassword = ReadFlag(file, section, "SavePassword", false);
    PasswordEncrypted = ReadFlag(file, section, "PasswordEncrypted", false);
    const std::string stored = ReadSessionValue(file, section, "Password");
    Password = (PasswordEncrypted && !stored.empty()) ? DecryptPassword(stored) : stored;
    UseUnicode = ReadFlag(file, section, "UseUnicode", false);
    UseSSH = ReadFlag(file, section, "UseSSH", false);
    Username = ReadSessionValue(file, section, "Username");
    Database = SessionPath(file, ReadSessionValue(file, section, "Database"));
    DBFFormat = ReadSessionValue(file, section, "DBFFormat", "dfdBaseVII");
    if (DBFFormat.empty()) DBFFormat = "dfdBaseVII";
    FileSizeLimit = ReadSessionValue(file, section, "FileSizeLimit");
}

void TLogonSection::Save(TIniFile& file, const std::string& section) const {
    file.WriteBool(section, "SavePassword", SavePassword);
    file.WriteBool(section, "PasswordEncrypted", true);
    if (!Password.empty()) file.WriteString(section, "Password", EncryptPassword(Password));
    file.WriteBool(section, "UseUnicode", UseUnicode);
    file.WriteBool(section, "UseSSH", UseSSH);
    file.WriteString(section, "DBType", DBType);
    file.WriteString(section, "Username", Username);
    file.WriteString(section, "Database", Database);
    file.WriteString(section, "DBFFormat", DBFFormat);
    if (!FileSizeLimit.empty()) file.WriteString(section, "FileSizeLimit", FileSizeLimit);
}

}  // namespace dalvera
