// The logon sections of a session file ("TargetDB", and "SourceDB" for programs with a source
// database): what the unattended run logs on with.
//
// Keys: "SavePassword", "PasswordEncrypted" (always written 1), "Password" (enciphered when not
// empty, written whenever a password is set), "UseUnicode", "UseSSH", "DBType" (written only),
// "Username", "Database", "DBFFormat" (default "dfdBaseVII"), "FileSizeLimit" (bytes no table,
// memo or index file may reach; empty: the 2 GiB default, and then not written).
#pragma once

#include <string>

#include "platform/UIniFile.h"

namespace dalvera {

struct TLogonSection {
    bool SavePassword = false;
    bool PasswordEncrypted = false;
    std::string Password;  // plain text in memory
    bool UseUnicode = false;
    bool UseSSH = false;
    std::string DBType = "DBF";
    std::string Username;
    std::string Database;
    std::string DBFFormat = "dfdBaseVII";
    std::string FileSizeLimit;

    // Reads the section; an enciphered password is deciphered (a damaged one raises
    // "Error: not a Hex String").
    void Load(const TIniFile& file, const std::string& section);
    void Save(TIniFile& file, const std::string& section) const;
};

}  // namespace dalvera
