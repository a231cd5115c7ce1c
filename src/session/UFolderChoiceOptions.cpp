#include "session/UFolderChoiceOptions.h"

#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "session/USourceOptions.h"

namespace dalvera {

void TFolderChoiceOptions::SaveToFile(TIniFile& file, const std::string& section) const {
    file.WriteString(section, "DataFolder", DataFolder);
    file.WriteBool(section, "Recursive", Recursive);
    file.WriteString(section, "Filter", Filter);
    file.WriteBool(section, "MoveFiles", MoveFiles);
    file.WriteString(section, "MoveToFolder", MoveToFolder);
}

void TFolderChoiceOptions::LoadFromFile(const TIniFile& file, const std::string& section) {
    DataFolder = SessionPath(file, ReadSessionValue(file, section, "DataFolder"));
    Recursive = ReadFlag(file, section, "Recursive", false);
    Filter = ReadSessionValue(file, section, "Filter");
    if (Trim(Filter).empty()) {
        const std::string ext = Trim(ReadSessionValue(file, section, "Ext"));
        Filter = ext.empty() || SameText(ext, "all") ? "*.*" : "*." + ext;
    }
    MoveFiles = ReadFlag(file, section, "MoveFiles", false);
    MoveToFolder = SessionPath(file, ReadSessionValue(file, section, "MoveToFolder"));
    FileNameAsColumn = false;
    FileNameWithoutExt = false;
}

bool TFolderChoiceOptions::Equals(const TDataConvertModel& other) const {
    const auto* o = dynamic_cast<const TFolderChoiceOptions*>(&other);
    return o != nullptr && DataFolder == o->DataFolder && SameText(Filter, o->Filter) && Recursive == o->Recursive;
}

void TFolderChoiceOptions::Scan() {
    FScanner.Reset();
    if (!Trim(DataFolder).empty()) FScanner.Scan(DataFolder, Filter, Recursive);
}

std::vector<std::string> TFolderChoiceOptions::RelativeNames() const {
    std::vector<std::string> names;
    for (const std::string& f : Files()) names.push_back(RelativeName(f));
    return names;
}

std::string TFolderChoiceOptions::RelativeName(const std::string& path) const {
    const size_t at = DataFolder.empty() ? std::string::npos : path.find(DataFolder);
    if (at == std::string::npos) return path;
    std::string rest = path.substr(at + DataFolder.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest;
}

std::string TFolderChoiceOptions::FullPath(const std::string& name) const {
    if (!DataFolder.empty() && name.find(DataFolder) != std::string::npos) return name;
    std::string rest = name;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return IncludeTrailingPathDelimiter(DataFolder) + rest;
}

std::string TFolderChoiceOptions::ItemName(const std::string& path) const {
    std::string name = RelativeName(path);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return ChangeFileExt(name, "");
}

int TFolderChoiceOptions::IndexOfFile(const std::string& name) const {
    const std::string full = FullPath(name);
    for (size_t i = 0; i < Files().size(); ++i)
        if (Files()[i] == full) return static_cast<int>(i);
    return -1;
}

void TFolderChoiceOptions::ConfigItemSource(TFileSourceOptions& source, int index) const {
    source.FileNameAsColumn = FileNameAsColumn;
    source.FileNameWithoutExt = FileNameWithoutExt;
    source.SetSourceFile(Files().at(static_cast<size_t>(index)));
}

void TFolderChoiceOptions::MoveConvertedFiles(const std::vector<std::string>& paths) const {
    if (!MoveFiles) return;
    for (const std::string& path : paths) {
        const std::string target = IncludeTrailingPathDelimiter(MoveToFolder) + ExtractFileName(path);
        try {
            MoveFileNoReplace(path, target);
            TLog::GetLogger().Debug("Move file " + path + " to " + target);
        } catch (const std::exception& e) {
            TLog::GetLogger("cmdline").Error(e.what());
            TLog::GetLogger().Error(e.what());
        }
    }
}

}  // namespace dalvera
