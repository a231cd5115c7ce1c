// A conversion session: the tree of option objects one saved job consists of, and the current
// item the conversion loop consumes.
//
// The model list, in saving, loading and comparing order: convert type, source set, destination
// set, item map, rows selection, miscellaneous options. The shape of the source and destination
// sets follows the convert type: "TxtToTable" is one to one, "TxtSetToTable" many to one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/UBadFileCreator.h"
#include "session/UConvertOptions.h"
#include "session/UDestOptions.h"
#include "session/USessionObjectFactory.h"
#include "session/USourceOptions.h"
#include "textsource/UFilterDataReader.h"

namespace dalvera {

class TConvertSession;

// The unit of work handed to the converter.
class TConvertItem {
public:
    bool OneOfSeveral = false;
    TConvertTypeOptions* ConvertType = nullptr;  // all references into the session
    TSourceOptions* Source = nullptr;
    TDestOptions* Dest = nullptr;
    TConvertRowsSelectOptions* Rows = nullptr;
    TConvertMiscOptions* Misc = nullptr;
    TBadFileCreator BadFile;

    // Readies the reader and the writer of the item (each step logged at debug level).
    void Prepare();
    // Checks the opened reader against the writer; called right after the reader is opened.
    void DoAfterDataReaderOpen();
    long long ErrorsToAllow() const { return Misc != nullptr ? Misc->ErrorsToAllow : 50; }

    TDataReader* Reader() const { return FReader; }
    TDataWriter* Writer() const { return FWriter; }

private:
    void ConfigRowsSelection();

    TDataReader* FReader = nullptr;  // owned by the source options or by FRowWindow
    TDataWriter* FWriter = nullptr;  // owned by the destination options
    std::unique_ptr<TPartRowDataReader> FRowWindow;
};

class TTaskSession : public TObject {
public:
    std::string FileName;  // empty for a session never saved or loaded
    TSessionFileSetting FileSetting;

    // The section of the session's keys: the kind word, "Convert" when it has none.
    std::string SectionName() const { return FileSetting.KindWord.empty() ? "Convert" : FileSetting.KindWord; }
    // The recent list of the session's kind, in the settings store.
    std::string RecentListKey() const;
};

class TConvertSession : public TTaskSession {
public:
    TConvertSession(const TConvertSessionObjectFactory& factory, const TConvertTypeOptions& convertType);
    ~TConvertSession() override;
    std::string ClassName() const override { return "TConvertSession"; }

    // Copies an existing file to file + ".bak", then writes every model into it and records it
    // in the recent list.
    void SaveToFile(const std::string& fileName);
    // Writes the models only (no backup, no recent-list entry).
    void SaveModels(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);
    // The same for a session opened to be edited: what the parts fail to re-read from their
    // files (a source file or a table that has gone) is collected instead of raised, so that the
    // session opens and the user can choose again.
    void LoadFromFile(const std::string& fileName, std::vector<std::string>* afterLoadErrors);

    int ItemCount() const;
    void ConfigOne(int index);
    bool WritesData() const;
    void AfterConvertOne(int index);
    std::string Description() const;
    bool IsEmpty() const;
    bool IsChanged() const;
    std::unique_ptr<TConvertSession> Clone() const;
    bool Equals(const TConvertSession& other) const;

    TConvertTypeOptions& ConvertType() { return *FConvertType; }
    TSourceSetOptions& SourceSet() { return *FSourceSet; }
    TDestSetOptions& DestSet() { return *FDestSet; }
    TItemMapOptions& ItemMap() { return *FItemMap; }
    TConvertRowsSelectOptions& Rows() { return *FRows; }
    TConvertMiscOptions& Misc() { return *FMisc; }
    TConvertItem& Item() { return FItem; }

private:
    std::vector<TDataConvertModel*> Models() const;

    const TConvertSessionObjectFactory& FFactory;
    std::unique_ptr<TConvertTypeOptions> FConvertType;
    std::unique_ptr<TSourceSetOptions> FSourceSet;
    std::unique_ptr<TDestSetOptions> FDestSet;
    std::unique_ptr<TItemMapOptions> FItemMap;
    std::unique_ptr<TConvertRowsSelectOptions> FRows;
    std::unique_ptr<TConvertMiscOptions> FMisc;
    TConvertItem FItem;
};

// The section that names a file's convert type: the first of "[load]", "[unload]", "[import]",
// "[export]", "[convert]" found in the lowered file text; empty when there is none.
std::string FindSessionSection(const std::string& fileText);

// Creates the session of a session file by its convert-type keys or, without them, by its
// extension, and loads it.
std::unique_ptr<TConvertSession> CreateSessionFromFile(const TConvertSessionObjectFactory& factory,
                                                       const std::string& fileName);

// Two paths name the same file: the same device and inode when both exist, else the same
// normalised absolute path.
bool SameFilePath(const std::string& a, const std::string& b);

}  // namespace dalvera
