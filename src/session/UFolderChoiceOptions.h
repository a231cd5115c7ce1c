// The folder a multi-file session takes its source files from: folder, name filter, subfolders,
// and whether converted files move to another folder afterwards.
//
// Stored keys: "DataFolder", "Recursive", "Filter" (older sessions: "Ext", giving "*." + Ext, or
// "*.*" for an empty Ext or "all"), "MoveFiles", "MoveToFolder". The file-name-as-column flags
// are set in the window only. Loading scans the folder.
#pragma once

#include <string>
#include <vector>

#include "model/UDataConvertModel.h"
#include "textsource/UFolderScanner.h"

namespace dalvera {

class TFileSourceOptions;

class TFolderChoiceOptions : public TDataConvertModel {
public:
    std::string ClassName() const override { return "TFolderChoiceOptions"; }

    std::string DataFolder;
    std::string Filter = "*.*";
    bool Recursive = false;
    bool FileNameAsColumn = false;
    bool FileNameWithoutExt = false;
    bool MoveFiles = false;
    std::string MoveToFolder;

    void SaveToFile(TIniFile& file, const std::string& section) const override;
    void LoadFromFile(const TIniFile& file, const std::string& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void AfterLoad() override { Scan(); }

    void Scan();
    int FileCount() const { return FScanner.FileCount(); }
    const std::string& FirstFile() const { return FScanner.FirstFile(); }
    const std::vector<std::string>& Files() const { return FScanner.Files(); }
    std::vector<std::string> RelativeNames() const;
    // The path after the data folder, without a leading "/"; the path itself when outside it.
    std::string RelativeName(const std::string& path) const;
    std::string FullPath(const std::string& name) const;
    // The relative name without its extension: what an item is called after its file.
    std::string ItemName(const std::string& path) const;
    int IndexOfFile(const std::string& name) const;
    // Points an item's source options at file index, with the file-name-as-column flags.
    void ConfigItemSource(TFileSourceOptions& source, int index) const;
    // Moves the files into MoveToFolder (when MoveFiles is on) without replacing files there;
    // a file that cannot be moved is logged as an error on the run's log and stays where it is.
    void MoveConvertedFiles(const std::vector<std::string>& paths) const;

private:
    TFolderScanner FScanner;
};

}  // namespace dalvera
