// The files a run writes beside its destination (the log, the bad files, the SQL script) must
// never be a file the run reads or changes: a source file, or the destination table's file or one
// of its companion files (memo, index, index mark). Such an output would append log lines or rows
// into the data itself, or (the SQL script, which replaces its file) destroy it.
//
// Files compare as SameFileIgnoringCase does: by device and inode, and by name ignoring case
// within one folder, since the database finds its companion files in any letter case.
#pragma once

#include <string>
#include <vector>

#include "app/UExceptions.h"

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

class TOutputFileCheck {
public:
    // A file the run reads or changes, described for messages ("the source file").
    void AddDataFile(const std::string& path, const std::string& description);
    // Raises EOutputFileConflict when path is one of the data files. role names the output for
    // messages ("log file"); an empty path is no output.
    void CheckOutput(const std::string& path, const std::string& role, bool isLogFile) const;

private:
    struct TDataFile {
        std::string Path;
        std::string Description;
    };
    std::vector<TDataFile> FDataFiles;
};

// Checks the outputs of the session against its data files before anything is written: the log
// files first (logFileName, then the session's own "LogFile"), then the bad file of every source
// file, then the SQL script written instead of the table. Raises EOutputFileConflict.
void CheckSessionOutputFiles(TConvertSession& session, const std::string& logFileName);

}  // namespace dalvera
