// The files a run writes beside its destination (the log, the bad files, the SQL script) must
// never be a file the run reads or changes: a source file, or the destination table's file or one
// of its companion files (memo, index, index mark). Such an output would append log lines or rows
// into the data itself, or (the SQL script, which replaces its file) destroy it.
//
// Files compare by device and inode, and by name ignoring case within one folder (the folder by
// device and inode), since the database finds its companion files in any letter case.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/UExceptions.h"

namespace dalvera {

class TConvertSession;

// An output of the run is one of its data files. IsLogFile: the output is the run's log file, so
// the message must not go into it.
class EOutputFileConflict : public EDalveraError {
public:
    EOutputFileConflict(const std::string& message, bool isLogFile) : EDalveraError(message), FIsLogFile(isLogFile) {}
    bool IsLogFile() const { return FIsLogFile; }

private:
    bool FIsLogFile;
};

// The data files are kept by their keys (inode, and folder inode with the lowered name), so that
// a folder of many source files with as many bad files is checked without comparing every pair.
class TOutputFileCheck {
public:
    // A file the run reads or changes, described for messages ("the source file"). A name that
    // does not exist as written also adds the files of its folder named so in another case.
    void AddDataFile(const std::string& path, const std::string& description);
    // Raises EOutputFileConflict when path is one of the data files. role names the output for
    // messages ("log file"); an empty path is no output.
    void CheckOutput(const std::string& path, const std::string& role, bool isLogFile) const;

private:
    struct TDataFile {
        std::string Path;
        std::string Description;
    };
    using TInode = std::pair<unsigned long long, unsigned long long>;  // device, inode
    using TFolderName = std::pair<TInode, std::string>;                // folder, lowered name

    void AddKeys(const std::string& path, std::size_t index);
    const TDataFile* Find(const std::string& path) const;

    std::vector<TDataFile> FDataFiles;
    std::map<TInode, std::size_t> FByInode;
    std::map<TFolderName, std::size_t> FByFolderName;
};

// Checks the outputs of the session against its data files before anything is written: the log
// files first (logFileName, then the session's own "LogFile"), then the bad file of every source
// file, then the SQL script written instead of the table. Raises EOutputFileConflict.
void CheckSessionOutputFiles(TConvertSession& session, const std::string& logFileName);

}  // namespace dalvera
