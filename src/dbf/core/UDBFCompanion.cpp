#include "dbf/core/UDBFCompanion.h"

#include <dirent.h>

#include <memory>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::string FindCompanionFile(const std::string& tablePath, const std::string& ext) {
    const std::string folder = ExtractFilePath(tablePath);
    const std::string name = ExtractFileName(tablePath);
    const std::string ownExt = ExtractFileExt(name);
    const std::string wanted = name.substr(0, name.size() - ownExt.size()) + ext;
    const std::string exact = folder + wanted;
    if (FileExists(exact)) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (!dir) return {};
    while (const dirent* e = readdir(dir.get())) {
        if (SameText(e->d_name, wanted) && FileExists(folder + e->d_name)) return folder + e->d_name;
    }
    return {};
}

}  // namespace dalvera
