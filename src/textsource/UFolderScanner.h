// Lists the source files of a folder that match a name filter, optionally with its subfolders.
//
// Order: the files of a folder sorted by name (so that a run is the same on every file system),
// then its subfolders, depth first. Only regular files are taken (a FIFO or a device would block
// a run); symbolic links to folders are not followed; names containing "DS_Store" are skipped.
// Filters are wildcard patterns ("*" and "?") separated by ";", matched without regard to case;
// "*.*" also matches names without a dot.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

class TFolderScanner {
public:
    // Scans folder (with or without trailing "/") and adds what it finds to Files.
    void Scan(const std::string& folder, const std::string& filter, bool recursive);
    void Reset();

    int FileCount() const { return static_cast<int>(FFiles.size()); }
    // The first file found that is not empty; empty when there is none.
    const std::string& FirstFile() const { return FFirstFile; }
    const std::vector<std::string>& Files() const { return FFiles; }

    // Whether a file name matches one of the filter's patterns.
    static bool Matches(const std::string& name, const std::string& filter);

private:
    void ScanFolder(const std::string& folder, const std::string& filter, bool recursive);

    std::vector<std::string> FFiles;
    std::string FFirstFile;
};

}  // namespace dalvera
