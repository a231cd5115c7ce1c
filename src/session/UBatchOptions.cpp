#include "session/UBatchOptions.h"

#include <filesystem>
#include <system_error>
#include <sys/stat.h>

#include "destination/UDBLogonOption.h"
#include "model/ULogonSection.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

const char* const kSourceSection = "SourceDB";
const char* const kTargetSection = "TargetDB";

// The logon parameters with the password value shown as six asterisks.
std::string MaskedParams(TDBLogonOption& option) {
    const std::string password = option.Password;
    option.Password = "******";
    std::string params;
    try {
        params = option.ToParams();
    } catch (...) {
        option.Password = password;
        throw;
    }
    option.Password = password;
    return Trim(params);
}

std::string NormalPath(const std::string& path) {
    if (Trim(path).empty()) return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return path;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Which database a logon section names, for comparing two of them.
std::string DatabaseOf(const TLogonSection& s) {
    std::string text = s.DBType + " " + NormalPath(s.Database) + ", " + s.DBFFormat;
    if (!s.Username.empty()) text += ", user " + s.Username;
    return text;
}

}  // namespace

std::string TBatchOptions::SessionLabel() const { return ParamName == "task" ? "Task File" : "Session File"; }

void TBatchOptions::ProposeNames() {
    if (Trim(SessionFile).empty()) return;
    LogFile = ChangeFileExt(SessionFile, ".log");
    BatchFile = ChangeFileExt(SessionFile, ".sh");
}

bool TBatchOptions::Validate() {
    ErrorText.clear();
    if (Trim(SessionFile).empty())
        ErrorText = "Please enter sessoin file name.";
    else if (Trim(LogFile).empty())
        ErrorText = "Please enter log file name.";
    else if (Trim(BatchFile).empty())
        ErrorText = "Please enter batch file name.";
    else {
        // The program's command line drops every double quote from its arguments, so such a
        // name would reach it as another file's name.
        for (const std::string* name : {&SessionFile, &LogFile}) {
            if (name->find('"') != std::string::npos) {
                ErrorText = "The file name " + *name + " contains a double quote, which the command line cannot pass.";
                break;
            }
        }
    }
    return ErrorText.empty();
}

std::string TBatchOptions::CommandLine(const std::string& program) const {
    return ShellDoubleQuoted(program) + "  " + ParamName + "=" + ShellDoubleQuoted(SessionFile) +
           " logfile=" + ShellDoubleQuoted(LogFile);
}

std::string TBatchOptions::ScriptText(const std::string& program) const {
    return "#!/bin/sh\n" + CommandLine(program) + "\n";
}

void TBatchOptions::WriteScript(const std::string& program) const {
    const std::string text = ScriptText(program);
    WriteFileAtomic(BatchFile, text, 0755);
    // WriteFileAtomic keeps the mode of a file it replaces; a script must be runnable whatever
    // the earlier file was.
    if (::chmod(BatchFile.c_str(), 0755) != 0)
        throw EInOutError("Cannot make " + BatchFile + " executable: " + SystemErrorText(errno));
}

bool TLogonBatchOptions::Validate() {
    ErrorText.clear();
    for (TDBLogonOption* logon : {SourceLogon, DestLogon}) {
        if (logon != nullptr && !logon->Validate()) {
            ErrorText = logon->ErrorMessage;
            return false;
        }
    }
    return TBatchOptions::Validate();
}

std::string TLogonBatchOptions::DestText() const {
    if (DestLogon == nullptr) return {};
    return DestLogon->Kind() + " (Target DB) " + MaskedParams(*DestLogon);
}

std::string TLogonBatchOptions::SourceText() const {
    if (SourceLogon == nullptr) return {};
    return SourceLogon->Kind() + " (Source DB) " + MaskedParams(*SourceLogon);
}

std::string TLogonBatchOptions::StoredLogonConflict() const {
    if (DestLogon == nullptr || !FileExists(SessionFile)) return {};
    const TIniFile file(SessionFile);
    if (!file.SectionExists(kTargetSection)) return {};
    TLogonSection stored;
    stored.Load(file, kTargetSection);
    TIniFile ours;
    DestLogon->SaveToIni(ours, kTargetSection);
    TLogonSection wanted;
    wanted.Load(ours, kTargetSection);
    const std::string storedText = DatabaseOf(stored);
    if (SameText(stored.DBType, wanted.DBType) && NormalPath(stored.Database) == NormalPath(wanted.Database) &&
        SameText(stored.DBFFormat, wanted.DBFFormat) && stored.Username == wanted.Username)
        return {};
    return storedText;
}

void TLogonBatchOptions::StoreLogon() const {
    TIniFile file(SessionFile);
    auto store = [&file](TDBLogonOption* logon, const char* section) {
        if (logon == nullptr) return;
        // A password the logon no longer has must not stay behind from an earlier logon.
        file.DeleteKey(section, "Password");
        logon->SaveToIni(file, section);
        const std::string database = file.ReadString(section, "Database");
        if (!database.empty()) file.WriteString(section, "Database", NormalPath(database));
    };
    store(SourceLogon, kSourceSection);
    store(DestLogon, kTargetSection);
    file.UpdateFile();
}

std::string ShellDoubleQuoted(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '$' || c == '`' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}


}  // namespace dalvera
