/*
 * Refuses a session whose log, bad or SQL output file would land on one of its data files, meaning
 * the source files and the destination table's files. Each data file is indexed by its device and
 * inode, and by its folder's inode together with its lower-cased name. As a result, another path
 * or link to the same file, or a name that differs only in letter case, is caught even for a file
 * that does not exist yet. CheckOutput throws EOutputFileConflict, naming both files.
 */
#include "session/UOutputFileCheck.h"

#include <sys/stat.h>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "textsource/UTxtReader.h"

namespace dalvera {

namespace {

bool InodeOf(const std::string& path, std::pair<unsigned long long, unsigned long long>& inode) {
    struct stat st;
    // An empty path, or one stat cannot read, gives false, so a file that does not exist yet gets
    // no inode key.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    inode = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    // A bare file name lies in the current folder.
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

void TOutputFileCheck::AddDataFile(const std::string& path, const std::string& description) {
    if (Trim(path).empty()) return;
    FDataFiles.push_back({path, description});
    AddKeys(path, FDataFiles.size() - 1);
    // A name the database would find in another letter case: the existing file under that name
    // also counts, so that a link to it is caught by its inode.
    TInode inode;
    // A file that exists already matches by its inode; only a path not found on disk looks for
    // names differing in case.
    if (InodeOf(path, inode)) return;
    for (const std::string& existing : FilesNamedIgnoringCase(path)) {
        FDataFiles.push_back({existing, description});
        AddKeys(existing, FDataFiles.size() - 1);
    }
}

void TOutputFileCheck::AddKeys(const std::string& path, std::size_t index) {
    TInode inode;
    if (InodeOf(path, inode)) FByInode.emplace(inode, index);
    // The folder key matches "Data.CSV" against "data.csv" in the same folder, whether or not the
    // file exists.
    if (InodeOf(FolderOf(path), inode)) FByFolderName.emplace(TFolderName{inode, LowerCase(ExtractFileName(path))}, index);
}

const TOutputFileCheck::TDataFile* TOutputFileCheck::Find(const std::string& path) const {
    TInode inode;
    // The inode match is tried first, then the folder-and-name match.
    if (InodeOf(path, inode))
        if (auto it = FByInode.find(inode); it != FByInode.end()) return &FDataFiles[it->second];
    if (InodeOf(FolderOf(path), inode))
        if (auto it = FByFolderName.find({inode, LowerCase(ExtractFileName(path))}); it != FByFolderName.end())
            return &FDataFiles[it->second];
    return nullptr;
}

void TOutputFileCheck::CheckOutput(const std::string& path, const std::string& role, bool isLogFile) const {
    if (Trim(path).empty()) return;
    if (const TDataFile* data = Find(path))
        throw EOutputFileConflict("The " + role + " " + path + " is " + data->Description + " (" + data->Path +
                                      "); nothing was written.",
                                  isLogFile);
}

void CheckSessionOutputFiles(TConvertSession& session, const std::string& logFileName) {
    TOutputFileCheck check;
    const std::vector<std::string> sources = session.SourceSet().SourceFiles();
    for (const std::string& source : sources) check.AddDataFile(source, "the source file");
    const TDestOptions& dest = session.DestSet().DestOptions();
    for (const std::string& file : dest.DataFiles())
        check.AddDataFile(file, "a file of the table " + dest.DestName());

    // The log file flag lets the caller tell that the conflict concerns a log file.
    check.CheckOutput(logFileName, "log file", true);
    check.CheckOutput(session.Misc().LogFile, "log file", true);
    // Each source's bad file is checked against the sources and the table's files.
    for (const std::string& source : sources) check.CheckOutput(BadFileNameOf(source), "bad file", false);
    check.CheckOutput(dest.OutputFile(), "SQL file", false);
}

}  // namespace dalvera
