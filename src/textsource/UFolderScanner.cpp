#include "textsource/UFolderScanner.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// Wildcard match of name against pattern, without regard to case.
bool Wildcard(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool TFolderScanner::Matches(const std::string& name, const std::string& filter) {
    const std::string f = Trim(filter).empty() ? "*.*" : filter;
    size_t start = 0;
    while (start <= f.size()) {
        size_t end = f.find(';', start);
        if (end == std::string::npos) end = f.size();
        const std::string pattern = Trim(f.substr(start, end - start));
        if (!pattern.empty()) {
            if (pattern == "*.*" || pattern == "*") return true;
            if (Wildcard(pattern, name)) return true;
        }
        start = end + 1;
    }
    return false;
}

void TFolderScanner::Reset() {
    FFiles.clear();
    FFirstFile.clear();
}

void TFolderScanner::Scan(const std::string& folder, const std::string& filter, bool recursive) {
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    ScanFolder(f, filter, recursive);
}

void TFolderScanner::ScanFolder(const std::string& folder, const std::string& filter, bool recursive) {
    std::vector<std::string> files, folders;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (::lstat((folder + name).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(name);
                continue;
            }
            // A link to a file is taken as the file; a link to anything else is not.
            if (S_ISLNK(st.st_mode) && ::stat((folder + name).c_str(), &st) != 0) continue;
            if (!S_ISREG(st.st_mode)) continue;
            if (name.find("DS_Store") != std::string::npos || !Matches(name, filter)) continue;
            files.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) {
        const std::string path = folder + name;
        FFiles.push_back(path);
        struct stat st;
        if (FFirstFile.empty() && ::stat(path.c_str(), &st) == 0 && st.st_size > 0) FFirstFile = path;
    }
    if (recursive)
        for (const std::string& name : folders) ScanFolder(folder + name + "/", filter, recursive);
}

}  // namespace dalvera
