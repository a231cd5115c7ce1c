// The views and controllers of the one-file conversion wizard, one pair per part of the session:
// the source file and its parse settings, the destination table, the column map, the preview, the
// rows to take, the error budget and log file, and the run. Plain C++ over the session options;
// the pages bind their controls to these views by component name (UWizardPackages).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "destination/UDateFormatMatcher.h"
#include "session/UConvertSessionExecutor.h"
#include "textsource/UTxtReadParser.h"
#include "ui/UConvertView.h"
#include "ui/UTableFieldMap.h"

namespace dalvera {

class TConvertSession;
class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TDestSetOptions;
class TItemMapOptions;
class TSourceSetOptions;
class TDBDictionary;
class TTableDestOptions;
class TTxtSourceOptions;

// ---- Source: the file box ----------------------------------------------------------------------

class TTxtFileChoiceView : public TDataConvertView {
public:
    std::string FileName;
    std::string FileSizeText;  // "File Size: ..." or what is wrong with the file
    bool Enabled = true;       // false inside a set of files, where the folder page chooses

    // The user typed or chose a file: checks it for the status text and tells the controller.
    void ChooseFile(const std::string& fileName);
    // The status text of a file: "File X not exists.", "File X is empty." or "File Size: ...".
    static std::string FileStatusText(const std::string& fileName);
    // "select data file", "File X not exists."
    bool Validate() override;
};

class TTxtFileChoiceOptions;

class TTxtFileChoiceController : public TDataConvertController {
public:
    explicit TTxtFileChoiceController(TTxtFileChoiceOptions* options);
    std::string ClassName() const override { return "TTxtFileChoiceController"; }
    void SaveView() override;
    void LoadView() override;
    TTxtFileChoiceView& FileView() { return FViewObject; }

private:
    TTxtFileChoiceView FViewObject;
};

// ---- Source: the parse settings and the first lines ---------------------------------------------

class TTxtParseView : public TDataConvertView {
public:
    enum class TParam { Encoding, Delimiter, Quote, Header, MultiLine, ColumnCount, StartRow };
    static constexpr int kPreviewLines = 100;

    std::string FileName;
    std::vector<std::string> EncodingItems{"Auto Detect", "Ansi", "UTF-8", "Unicode", "Unicode Big Endian"};
    std::string Encoding = "Auto Detect";
    std::vector<std::string> DelimiterItems{",", "|", "#", "TAB", "WHITESPACE"};
    std::string Delimiter = ",";
    std::vector<std::string> QuoteItems{"\"", "'"};
    std::string Quote = "\"";
    bool Header = false;
    bool MultiLine = false;
    int ColumnCount = 0;
    bool ColumnCountEnabled = false;
    int StartRow = 1;
    int StartRowMax = 1;
    std::vector<std::string> PreviewLines;  // the first 100 lines, trailing blanks removed
    int TopLine = 0;                        // the line scrolled to the top and selected
    std::string ErrorText;                  // what went wrong reading the file, when something did

    // A new file: every setting back to its default, then detection and the preview.
    void NewFile(const std::string& fileName);
    // A setting changed by the user (its value already in the view).
    void ParamChanged(TParam param);
    // "..." of the delimiter or the quote: adds the text to the list once, selects it.
    void AddCustomDelimiter(const std::string& text);
    void AddCustomQuote(const std::string& text);

    bool HasFile() const { return !FileName.empty(); }
    void Detect();
    void LoadPreview();

private:
    void ScrollToStartRow();
    TTxtReadParser FParser;
};

class TTxtParseOptions;

class TTxtParseController : public TDataConvertController {
public:
    explicit TTxtParseController(TTxtParseOptions* options);
    std::string ClassName() const override { return "TTxtParseController"; }
    void SaveView() override;
    // The saved settings are shown, not detected ones.
    void LoadView() override;
    TTxtParseView& ParseView() { return FViewObject; }

private:
    TTxtParseView FViewObject;
};

// The source of a one-file session: the file box and the parse settings over TTxtSourceOptions.
// A change of either reads the source's columns and sample rows again (AfterLoad).
class TTxtSourceController : public TDataConvertController {
public:
    explicit TTxtSourceController(TTxtSourceOptions* options);
    std::string ClassName() const override { return "TTxtSourceController"; }
    TTxtFileChoiceController& FileChoice() { return FFileChoice; }
    TTxtParseController& Parse() { return FParse; }
    TTxtSourceOptions& Source() { return *FSource; }
    // Hands a file to the file box as if the user had chosen it.
    void ChooseFile(const std::string& fileName) { FFileChoice.FileView().ChooseFile(fileName); }
    // The error of the last column read; empty when it worked.
    const std::string& ReadError() const { return FReadError; }

private:
    void FileChanged();
    void SourceChanged();

    TTxtSourceOptions* FSource;
    TTxtFileChoiceController FFileChoice;
    TTxtParseController FParse;
    std::string FReadError;
};

// ---- Destination: the table and how it is loaded -------------------------------------------------

class TDestTableView : public TDataConvertView {
public:
    bool SchemaVisible = false;  // only for databases with schemas
    std::vector<std::string> SchemaItems;
    std::string Schema;
    std::vector<std::string> TableItems;
    std::string Table;
    std::vector<std::string> LoadTypeItems{"Append", "Replace", "Update", "Upsert"};
    std::string LoadType = "Append";
    bool UpdateKeyVisible = false;
    std::vector<std::string> UpdateKeyItems;
    std::string UpdateKey;
    bool PackAfterReplace = false;
    bool PackEnabled = false;  // the load type is Replace
    bool SaveToSql = false;
    std::string SqlFile;
    std::vector<std::string> SqlEncodingItems{"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode"};
    std::string SqlEncoding = "ANSI";
    bool SqlEnabled = false;
    bool NewTableEnabled = false;  // on once the window supplies OnNewTable
    // "New Table": the window's Create Table dialog; the created table's name, or empty.
    std::function<std::string()> OnNewTable;

    // The catalogue the lists come from (not owned); none leaves the lists empty.
    void SetDictionary(TDBDictionary* dictionary) { FDictionary = dictionary; }
    // Fills the schema list and the table list of the default schema.
    void Init();
    void ChooseTable(const std::string& table);
    void ChooseLoadType(const std::string& loadType);
    void ChooseSaveToSql(bool on);
    void ChoosePackAfterReplace(bool on);
    // Lists the tables again and keeps the chosen one when it is still there; nothing notified.
    void RefreshTables();
    // "New Table": when a table was created, the list is read again and the new table chosen
    // (which notifies the change).
    void NewTable();
    // Chooses the entry equal to the name ignoring case, or none; true when one was chosen.
    bool SelectTableByName(const std::string& name);
    // "select table name", "select load type", "select update key", "enter SQL file name".
    bool Validate() override;

private:
    void RebuildUpdateKeys();
    TDBDictionary* FDictionary = nullptr;
};

class TTableDestController : public TDataConvertController {
public:
    TTableDestController(TTableDestOptions* options, TDBDictionary* dictionary);
    std::string ClassName() const override { return "TTableDestController"; }
    void SaveView() override;
    void LoadView() override;
    TDestTableView& TableView() { return FViewObject; }
    TTableDestOptions& Dest() { return *FDest; }

private:
    TTableDestOptions* FDest;
    TDestTableView FViewObject;
};

// ---- The session's parts around the source and the destination --------------------------------

// The sources of a one-file session: its one text source, whose changes it passes on.
class T1ItemSourceSetController : public TDataConvertController {
public:
    T1ItemSourceSetController(TSourceSetOptions* options, TTxtSourceOptions* source);
    std::string ClassName() const override { return "T1ItemSourceSetController"; }
    TTxtSourceController& Source() { return FSource; }

private:
    TTxtSourceController FSource;
};

// The destinations of a one-table session: its one table, whose changes it passes on.
class T1ItemDestSetController : public TDataConvertController {
public:
    T1ItemDestSetController(TDestSetOptions* options, TTableDestOptions* dest, TDBDictionary* dictionary);
    std::string ClassName() const override { return "T1ItemDestSetController"; }
    TTableDestController& Dest() { return FDest; }

private:
    TTableDestController FDest;
};

// ---- The folder of a multi-file session ----------------------------------------------------------

class TFolderChoiceOptions;
class TNItemSourceSetOptions;

class TFolderChoiceView : public TDataConvertView {
public:
    std::string DataFolder;
    std::vector<std::string> FilterItems{"*.txt", "*.csv", "*.tsv", "*.dat", "*.*"};
    std::string Filter = "*.txt";
    bool Recursive = false;
    bool MoveFiles = false;
    std::string MoveToFolder;
    bool FileNameAsColumn = false;
    bool WithoutExt = false;
    std::string FileCountText = "Files :";
    std::string FirstFileText = "First File :";
    std::string HintText;  // shown for 5 seconds after a change

    // A setting changed by the user (its value already in the view): the counts are cleared and
    // the hint asks for Preview.
    void SettingChanged();
    // Shows the scan of the options' folder: "Files : " + count and "First File : " + file, or
    // "No " + filter + " file in this folder.".
    void ShowScan(const TFolderChoiceOptions& options);
};

class TFolderChoiceController : public TDataConvertController {
public:
    explicit TFolderChoiceController(TFolderChoiceOptions* options);
    std::string ClassName() const override { return "TFolderChoiceController"; }
    void SaveView() override;
    void LoadView() override;
    // The folder page's checks in order; scans when nothing was counted yet.
    bool ValidateOwn() override;
    TFolderChoiceView& FolderView() { return FViewObject; }
    TFolderChoiceOptions& Choice() { return *FChoice; }
    // "Preview": the view into the options, a scan, and its result shown.
    void Preview();

private:
    TFolderChoiceOptions* FChoice;
    TFolderChoiceView FViewObject;
};

// The sources of a multi-file session: the folder and the text source that every file shares
// (shown for the folder's first file; its file box is not the user's to change).
class TNItemSourceSetController : public TDataConvertController {
public:
    TNItemSourceSetController(TNItemSourceSetOptions* options, TTxtSourceOptions* source);
    std::string ClassName() const override { return "TNItemSourceSetController"; }
    TFolderChoiceController& Folder() { return FFolder; }
    TTxtSourceController& Source() { return FSource; }

private:
    TFolderChoiceController FFolder;
    TTxtSourceController FSource;
};

// One source into one destination: nothing to show, nothing to check.
class TNullItemMapController : public TDataConvertController {
public:
    explicit TNullItemMapController(TItemMapOptions* options);
    std::string ClassName() const override { return "TNullItemMapController"; }
};

// ---- The column map ------------------------------------------------------------------------------

class TTableFieldMapController : public TDataConvertController {
public:
    TTableFieldMapController(TTxtSourceOptions* source, TTableDestOptions* dest);
    std::string ClassName() const override { return "TTableFieldMapController"; }
    void SaveView() override;
    void LoadView() override;
    // The grid's checks, with the update key when the load type uses one.
    bool ValidateOwn() override;
    TTableFieldMapView& MapView() { return FViewObject; }

    // After a change of the source: rows again, then the automatic map.
    void SourceChanged();
    // After a change of the destination: rows, field choices, the automatic map.
    void DestChanged();
    // The Date/Number Format choices; empty hides the column.
    std::vector<std::string> FormatChoices() const;

private:
    void FillFieldChoices();
    void AutoMap();

    TTxtSourceOptions* FSource;
    TTableDestOptions* FDest;
    TTableDateFormatMatcher FMatcher;
    TTableFieldMapView FViewObject;
};

// ---- The summary page ----------------------------------------------------------------------------

// The preview grid: row numbers, then one column per source column headed by the field it loads.
class TGridPreviewView : public TDataConvertView {
public:
    std::vector<std::string> Header;  // one per source column: the mapped field, or empty
    std::vector<bool> Hidden;         // source columns not included
    TSampleRows Rows;

    void Rebuild(const TTxtSourceOptions& source, const TTableFieldMapView& map);
    void RefreshHeader(const TTableFieldMapView& map);
};

class TGridPreviewController : public TDataConvertController {
public:
    TGridPreviewController() : TDataConvertController(nullptr, &FViewObject) { HookView(); }
    std::string ClassName() const override { return "TGridPreviewController"; }
    TGridPreviewView& PreviewView() { return FViewObject; }

private:
    TGridPreviewView FViewObject;
};

class TConvertRowsSelectView : public TDataConvertView {
public:
    std::vector<std::string> Items{"All", "Part"};
    std::string RowsType = "All";
    long long Rows = 0;
    long long Skip = 0;
    bool PartVisible = false;

    void ChooseRowsType(const std::string& type);
};

class TConvertRowsSelectController : public TDataConvertController {
public:
    explicit TConvertRowsSelectController(TConvertRowsSelectOptions* options);
    std::string ClassName() const override { return "TConvertRowsSelectController"; }
    void SaveView() override;
    void LoadView() override;
    TConvertRowsSelectView& RowsView() { return FViewObject; }

private:
    TConvertRowsSelectOptions* FRows;
    TConvertRowsSelectView FViewObject;
};

class TConvertMiscView : public TDataConvertView {
public:
    long long ErrorsToAllow = 50;
    std::string LogFile;

    // Puts a name into the log-file box after testing that the file can be written (an existing
    // file is opened for appending, never truncated; a new one is created and removed again).
    // A file that cannot be written empties the box and reports "Can not create log file ...".
    void SetLogFile(const std::string& fileName);
    // The default of a new session: the settings folder + today as yyyymmdd + ".log".
    static std::string DefaultLogFile();
};

class TConvertMiscController : public TDataConvertController {
public:
    explicit TConvertMiscController(TConvertMiscOptions* options);
    std::string ClassName() const override { return "TConvertMiscController"; }
    void SaveView() override;
    void LoadView() override;
    TConvertMiscView& MiscView() { return FViewObject; }

private:
    TConvertMiscOptions* FMisc;
    TConvertMiscView FViewObject;
};

// ---- The run -------------------------------------------------------------------------------------

// Runs the session on a worker thread. The outputer receives the run's lines and the status
// notifications on that thread; the window's outputer passes them on as queued events. The
// controller (and so the session) waits for the worker before it goes away.
class TConvertSessionExecuteController {
public:
    explicit TConvertSessionExecuteController(TConvertSession* session) : FSession(session) {}
    ~TConvertSessionExecuteController() { Wait(); }
    TConvertSessionExecuteController(const TConvertSessionExecuteController&) = delete;
    TConvertSessionExecuteController& operator=(const TConvertSessionExecuteController&) = delete;

    // Starts a run unless one is running: the outputer gets the session's log file, is cleared
    // and writes "Converting..."; the executor runs the session; "Stopped" follows once when the
    // run was stopped; then onEnd runs on the worker. False when a run is still going.
    bool Start(TConvertOutputer* outputer, std::function<void()> onEnd);
    // The follower of a multi-file run's items (none for one file); set before Start.
    void SetBatchOutputer(TBatchOutputer* outputer) { FBatchOutputer = outputer; }
    // Asks the run to end before its next record (any thread).
    void Stop();
    bool Running() const { return FRunning.load(); }
    bool StopRequested() const { return FStopRequested.load(); }
    // Waits for the worker to end (the caller's thread must not be the one the worker waits on).
    void Wait();
    // The results of the last run that ended.
    const std::vector<TConvertSessionExecutor::TItemResult>& Results() const { return FResults; }
    // Called after every record on the worker (a test seam: stop at a fixed record).
    void SetRecordHook(std::function<void(TConvertSessionExecuteController&, long long)> hook) {
        FRecordHook = std::move(hook);
    }

private:
    TConvertSession* FSession;  // not owned
    TBatchOutputer* FBatchOutputer = nullptr;  // not owned
    std::thread FWorker;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FStopRequested{false};
    std::unique_ptr<TConvertSessionExecutor> FExecutor;
    std::vector<TConvertSessionExecutor::TItemResult> FResults;
    std::function<void(TConvertSessionExecuteController&, long long)> FRecordHook;
};

// ---- The whole session ---------------------------------------------------------------------------

// Creates the controllers of a one-file session over its options, wires the changes between them
// (a source change re-selects the table, rebuilds the column map and the preview; a destination
// change rebuilds the column map; a column-map change refreshes the preview header) and loads,
// saves and validates them all in order.
class TConvertSessionViewConfiguration {
public:
    TConvertSessionViewConfiguration(TConvertSession& session, TDBDictionary* dictionary);

    // The source set: T1ItemSourceSetController or, for a folder, TNItemSourceSetController.
    TDataConvertController& SourceSet() { return *FSourceSet; }
    // The folder's controller; none for a one-file session.
    TNItemSourceSetController* FolderSet() { return FFolderSet; }
    T1ItemDestSetController& DestSet() { return *FDestSet; }
    TTxtSourceController& Source() { return *FSource; }
    TTableDestController& Dest() { return FDestSet->Dest(); }
    TTableFieldMapController& FieldMap() { return *FFieldMap; }
    TGridPreviewController& Preview() { return FPreview; }
    TConvertRowsSelectController& Rows() { return *FRows; }
    TConvertMiscController& Misc() { return *FMisc; }
    TConvertSessionExecuteController& Run() { return FRun; }

    void LoadAll();
    void SaveAll();
    // False at the first controller whose Validate is false.
    bool ValidateAll();

private:
    std::vector<TDataConvertController*> All();
    void SourceChanged();
    void DestChanged();

    TConvertSession& FSession;
    std::unique_ptr<TDataConvertController> FSourceSet;
    TNItemSourceSetController* FFolderSet = nullptr;  // FSourceSet for a folder session
    TTxtSourceController* FSource = nullptr;          // inside FSourceSet
    void FolderChanged();
    std::unique_ptr<T1ItemDestSetController> FDestSet;
    std::unique_ptr<TNullItemMapController> FItemMap;
    std::unique_ptr<TTableFieldMapController> FFieldMap;
    TGridPreviewController FPreview;
    std::unique_ptr<TConvertRowsSelectController> FRows;
    std::unique_ptr<TConvertMiscController> FMisc;
    TConvertSessionExecuteController FRun;
};

}  // namespace dalvera
