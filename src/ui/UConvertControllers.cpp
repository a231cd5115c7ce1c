/*
 * Binds the text-to-table wizard's option objects to view models through controllers. Each
 * controller copies options into its view in LoadView, usually under a TViewEventsOff guard, and
 * copies them back in SaveView. Views report edits through Shown and Changed, and composite
 * controllers pass OnChange up to their owner. TConvertSessionViewConfiguration builds one
 * controller per session part and wires source changes to table selection, the column map and the
 * preview. It then runs LoadAll, SaveAll and ValidateAll over them in page order.
 * TConvertSessionExecuteController runs the session on a worker thread, checking for stop requests
 * once per record.
 */
#include "ui/UConvertControllers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "session/UTableDestOptions.h"
#include "session/UFolderChoiceOptions.h"
#include "session/UNItemSourceSetOptions.h"
#include "session/UTxtSourceOptions.h"
#include "textsource/UBlockTextReader.h"
#include "textsource/ULineTextParser.h"
#include "textsource/UTxtReader.h"

namespace dalvera {

namespace {

// The list entry equal to text ignoring case; empty when there is none.
std::string FindIgnoringCase(const std::vector<std::string>& items, const std::string& text) {
    // Returns the spelling used in the list, so callers take its case: items {"Orders"} with text
    // "orders" gives "Orders".
    for (const std::string& item : items)
        if (SameText(item, text)) return item;
    return {};
}

void AddOnce(std::vector<std::string>& items, const std::string& text) {
    // The comparison is case-sensitive, so "Tab" and "TAB" can both end up in the list.
    if (std::find(items.begin(), items.end(), text) == items.end()) items.push_back(text);
}

}  // namespace

// ---- Source: the file box ----------------------------------------------------------------------

std::string TTxtFileChoiceView::FileStatusText(const std::string& fileName) {
    struct stat st;
    // A failed stat and a path that is not a regular file, such as a directory, both get the "not
    // exists" text.
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "File " + fileName + " not exists.";
    if (st.st_size == 0) return "File " + fileName + " is empty.";
    return "File Size: " + dalvera::FileSizeText(st.st_size);
}

void TTxtFileChoiceView::ChooseFile(const std::string& fileName) {
    FileName = fileName;
    // A blank or whitespace-only name shows no status at all, not a "not exists" message.
    FileSizeText = Trim(fileName).empty() ? std::string() : FileStatusText(fileName);
    Shown();
    Changed();
}

bool TTxtFileChoiceView::Validate() {
    // Fail returns false, so each check reports its message and control name and stops validation
    // in one step.
    if (Trim(FileName).empty()) return Fail("select data file", "edtDataFile");
    if (!FileExists(FileName)) return Fail("File " + FileName + " not exists.", "edtDataFile");
    return true;
}

TTxtFileChoiceController::TTxtFileChoiceController(TTxtFileChoiceOptions* options)
    : TDataConvertController(options, &FViewObject) {
    HookView();
}

void TTxtFileChoiceController::SaveView() {
    // Inside a set of files the folder page chooses the file; the box only shows it, and the set's
    // session does not store it.
    if (!FViewObject.Enabled) return;
    static_cast<TTxtFileChoiceOptions*>(FOptions)->FileName = FViewObject.FileName;
}

void TTxtFileChoiceController::LoadView() {
    // ChooseFile runs while the guard holds the view's events off, for the duration of this scope.
    TViewEventsOff off(FViewObject);
    FViewObject.ChooseFile(static_cast<TTxtFileChoiceOptions*>(FOptions)->FileName);
}

// ---- Source: the parse settings and the first lines ---------------------------------------------

void TTxtParseView::NewFile(const std::string& fileName) {
    {
        // Every parse setting goes back to its default before detection: Auto Detect, row 1,
        // comma, the first quote item, no header and no multi-line. A missing file keeps these
        // defaults with an empty preview and StartRowMax 1. The guard's scope ends before Shown
        // and Changed, so both are raised once, after all fields are set.
        TViewEventsOff off(*this);
        FileName = fileName;
        FParser = TTxtReadParser();
        Encoding = "Auto Detect";
        StartRow = 1;
        Header = false;
        MultiLine = false;
        Delimiter = ",";
        Quote = QuoteItems.front();
        ColumnCount = 0;
        ColumnCountEnabled = false;
        ErrorText.clear();
        PreviewLines.clear();
        TopLine = 0;
        StartRowMax = 1;
        if (FileExists(fileName)) {
            LoadPreview();
            Detect();
        }
    }
    Shown();
    Changed();
}

// Without a file, only Changed is raised. With a file, a new encoding rereads the preview lines
// and a new start row scrolls to it. Every parameter then runs Detect again, which can overwrite
// Header, Delimiter, Quote and ColumnCount with detected values.
void TTxtParseView::ParamChanged(TParam param) {
    if (HasFile()) {
        {
            TViewEventsOff off(*this);
            if (param == TParam::Encoding) LoadPreview();
            if (param == TParam::StartRow) ScrollToStartRow();
            // The column count can be edited only for multi-line records.
            ColumnCountEnabled = MultiLine;
            Detect();
        }
        Shown();
    }
    Changed();
}

void TTxtParseView::AddCustomDelimiter(const std::string& text) {
    char32_t delimiter = 0;
    // Empty text is ignored. Text that does not parse as a delimiter fails on cbbDelimiter and
    // leaves the list and the selection unchanged.
    if (text.empty()) return;
    if (!TryDelimiterFromText(text, delimiter)) {
        Fail("\"" + text + "\" is no delimiter: give one character, TAB, WHITESPACE or # and a character code",
             "cbbDelimiter");
        return;
    }
    // A valid delimiter is listed once, selected, and then detection runs again with it.
    AddOnce(DelimiterItems, text);
    Delimiter = text;
    ParamChanged(TParam::Delimiter);
}

void TTxtParseView::AddCustomQuote(const std::string& text) {
    if (text.empty()) return;
    AddOnce(QuoteItems, text);
    Quote = text;
    ParamChanged(TParam::Quote);
}

void TTxtParseView::Detect() {
    // Builds parse parameters from the view. params.Delimiter is set only when Delimiter parses,
    // and an empty Quote falls back to a double quote.
    if (!FileExists(FileName)) return;
    TTxtParseParams params;
    params.FileName = FileName;
    params.EncodingName = Encoding;
    params.StartRow = StartRow;
    params.MultiLine = MultiLine;
    params.Header = Header;
    char32_t delimiter = U',';
    if (TryDelimiterFromText(Delimiter, delimiter)) params.Delimiter = delimiter;
    params.QuoteChar = Quote.empty() ? U'"' : QuoteCharFromText(Quote);
    params.ColumnCount = ColumnCount;
    try {
        // If Update throws, the message goes to ErrorText and the detected fields keep their
        // earlier values.
        FParser.Update(params);
    } catch (const std::exception& e) {
        ErrorText = e.what();
        return;
    }
    // Header always takes the detected value. Delimiter and quote change only when one was
    // detected (non-zero), and the column count only when it is positive.
    Header = FParser.DetectedHeader();
    if (FParser.DetectedDelimiter() != 0) {
        Delimiter = DelimiterToText(FParser.DetectedDelimiter());
        AddOnce(DelimiterItems, Delimiter);
    }
    if (FParser.DetectedQuoteChar() != 0) {
        Quote = QuoteCharToText(FParser.DetectedQuoteChar());
        AddOnce(QuoteItems, Quote);
    }
    if (FParser.DetectedColumnCount() > 0) ColumnCount = FParser.DetectedColumnCount();
}

// Reads at most kPreviewLines lines in the chosen encoding. Trailing bytes up to and including
// space are cut, so "a,b\r\n" shows as "a,b". On a read error, the lines read so far stay and the
// message goes to ErrorText.
void TTxtParseView::LoadPreview() {
    PreviewLines.clear();
    TopLine = 0;
    ErrorText.clear();
    if (FileExists(FileName)) {
        try {
            TBlockTextReader reader;
            reader.Open(FileName);
            reader.SetEncodingName(Encoding);
            while (static_cast<int>(PreviewLines.size()) < kPreviewLines && reader.HasMore()) {
                reader.ReadLine();
                std::string line(reader.CurrentLine());
                while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
                PreviewLines.push_back(std::move(line));
            }
        } catch (const std::exception& e) {
            ErrorText = e.what();
        }
    }
    // StartRowMax is never below 1: 0 preview lines gives 1, 30 lines gives 30. A start row beyond
    // it is pulled down to it.
    StartRowMax = std::max<int>(1, static_cast<int>(PreviewLines.size()));
    if (StartRow > StartRowMax) StartRow = StartRowMax;
}

void TTxtParseView::ScrollToStartRow() {
    // StartRow is clamped to 1..StartRowMax. TopLine is the start row's index when that row is in
    // the preview, otherwise 0: with 30 lines, start row 5 gives TopLine 4.
    StartRow = std::clamp(StartRow, 1, StartRowMax);
    const int lines = static_cast<int>(PreviewLines.size());
    TopLine = StartRow - 1 < lines ? StartRow - 1 : 0;
}

TTxtParseController::TTxtParseController(TTxtParseOptions* options) : TDataConvertController(options, &FViewObject) {
    HookView();
}

void TTxtParseController::SaveView() {
    auto& o = *static_cast<TTxtParseOptions*>(FOptions);
    const TTxtParseView& v = FViewObject;
    o.FileName = v.FileName;
    o.EncodingName = v.Encoding;
    o.StartRow = v.StartRow;
    o.Header = v.Header;
    o.MultiLine = v.MultiLine;
    char32_t delimiter = 0;
    // A delimiter that does not parse leaves the stored one unchanged. An empty quote is stored as
    // 0.
    if (TryDelimiterFromText(v.Delimiter, delimiter)) o.Delimiter = delimiter;
    o.QuoteChar = v.Quote.empty() ? 0 : QuoteCharFromText(v.Quote);
    o.ColumnCount = v.ColumnCount;
}

void TTxtParseController::LoadView() {
    const auto& o = *static_cast<TTxtParseOptions*>(FOptions);
    TTxtParseView& v = FViewObject;
    TViewEventsOff off(v);
    // NewFile first resets and runs detection with the defaults, then the stored values overwrite
    // the view. The preview is read again because the stored encoding can differ from Auto Detect.
    v.NewFile(o.FileName);
    v.Encoding = o.EncodingName.empty() ? "Auto Detect" : o.EncodingName;
    AddOnce(v.EncodingItems, v.Encoding);
    v.LoadPreview();
    // A stored start row of 0 or below becomes 1. StartRowMax is then raised to it, so a saved row
    // 150 on a 100-line preview stays 150, with TopLine 0.
    v.StartRow = std::max(1, o.StartRow);
    v.StartRowMax = std::max(v.StartRowMax, v.StartRow);
    const int lines = static_cast<int>(v.PreviewLines.size());
    v.TopLine = v.StartRow - 1 < lines ? v.StartRow - 1 : 0;
    v.Header = o.Header;
    v.MultiLine = o.MultiLine;
    v.ColumnCountEnabled = o.MultiLine;
    // A zero delimiter, a zero quote or a zero column count in the options keeps what NewFile
    // detected.
    if (o.Delimiter != 0) {
        v.Delimiter = DelimiterToText(o.Delimiter);
        AddOnce(v.DelimiterItems, v.Delimiter);
    }
    if (o.QuoteChar != 0) {
        v.Quote = QuoteCharToText(o.QuoteChar);
        AddOnce(v.QuoteItems, v.Quote);
    }
    if (o.ColumnCount > 0) v.ColumnCount = o.ColumnCount;
    v.Shown();
}

TTxtSourceController::TTxtSourceController(TTxtSourceOptions* options)
    : TDataConvertController(options, nullptr),
      FSource(options),
      FFileChoice(&options->FileChoice),
      FParse(&options->ParseOptions) {
    // This controller has no view of its own. File changes reset the parse settings through
    // FileChanged, and parse changes reload the source through SourceChanged.
    FSubs = {&FFileChoice, &FParse};
    FFileChoice.OnChange = [this] { FileChanged(); };
    FParse.OnChange = [this] { SourceChanged(); };
}

void TTxtSourceController::FileChanged() {
    const std::string fileName = FFileChoice.FileView().FileName;
    // The source takes the new file, and the parse view resets to it with default settings and a
    // fresh detection.
    FSource->SetSourceFile(fileName);
    FParse.ParseView().NewFile(fileName);
}

void TTxtSourceController::SourceChanged() {
    FReadError.clear();
    // AfterLoad recomputes columns and sample rows. On failure the message is kept in FReadError
    // and both lists are cleared, so the map and the preview show nothing stale. OnChange is
    // raised in either case.
    try {
        FSource->AfterLoad();
    } catch (const std::exception& e) {
        FReadError = e.what();
        FSource->AllColumnNames.clear();
        FSource->SampleRows.clear();
    }
    if (OnChange) OnChange();
}

// ---- Destination ---------------------------------------------------------------------------------

void TDestTableView::Init() {
    // Both lists are cleared first; without a dictionary they stay empty. The schema combo is
    // shown only when the dictionary lists schemas, and tables are then read for the default
    // schema, or for an empty schema. A dictionary error is only logged, and the lists keep
    // whatever was filled before the throw.
    SchemaItems.clear();
    TableItems.clear();
    if (FDictionary == nullptr) return;
    try {
        SchemaItems = FDictionary->GetSchemaNames();
        SchemaVisible = !SchemaItems.empty();
        Schema = SchemaVisible ? FDictionary->GetDefaultSchema() : std::string();
        TableItems = FDictionary->GetTableNames(Schema);
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("TDestTableView.Init, " + std::string(e.what()));
    }
}

void TDestTableView::RebuildUpdateKeys() {
    // The chosen key is cleared on every rebuild, so choosing another table drops the old key. Key
    // candidates come first, then every other column is added once after them.
    UpdateKeyItems.clear();
    UpdateKey.clear();
    if (FDictionary == nullptr || Trim(Table).empty()) return;
    try {
        UpdateKeyItems = FDictionary->GetKeyColumnCandidates(Schema, Table);
        for (const auto& [name, type] : FDictionary->GetDBFieldTypes(Schema, Table)) {
            (void)type;
            AddOnce(UpdateKeyItems, name);
        }
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("TDestTableView.UpdateKeys, " + std::string(e.what()));
    }
}

void TDestTableView::ChooseTable(const std::string& table) {
    Table = table;
    RebuildUpdateKeys();
    Shown();
    Changed();
}

void TDestTableView::ChooseLoadType(const std::string& loadType) {
    LoadType = loadType;
    // Case-insensitive: Update and Upsert show the key combo, and only Replace enables packing.
    UpdateKeyVisible = SameText(loadType, "Update") || SameText(loadType, "Upsert");
    PackEnabled = SameText(loadType, "Replace");
    Shown();
    Changed();
}

void TDestTableView::ChoosePackAfterReplace(bool on) {
    PackAfterReplace = on;
    Shown();
    Changed();
}

void TDestTableView::ChooseSaveToSql(bool on) {
    SaveToSql = on;
    SqlEnabled = on;
    Shown();
    Changed();
}

void TDestTableView::RefreshTables() {
    // The selection is kept and takes the list's spelling if the table is still listed; otherwise
    // Table keeps its old text. Only Shown is raised, so a refresh does not count as an edit.
    const std::string chosen = Table;
    Init();
    const std::string again = FindIgnoringCase(TableItems, chosen);
    if (!again.empty()) Table = again;
    Shown();
}

void TDestTableView::NewTable() {
    // OnNewTable returns the created table's name, or an empty string when nothing was made. After
    // reloading, the listed spelling is chosen if found, otherwise the returned name.
    if (!OnNewTable) return;
    const std::string created = OnNewTable();
    if (created.empty()) return;
    Init();
    const std::string listed = FindIgnoringCase(TableItems, created);
    ChooseTable(listed.empty() ? created : listed);
}

bool TDestTableView::SelectTableByName(const std::string& name) {
    // Table becomes empty when the name is not listed, and the method then returns false. Keys are
    // rebuilt, but Changed is not raised.
    Table = FindIgnoringCase(TableItems, name);
    RebuildUpdateKeys();
    Shown();
    return !Table.empty();
}

bool TDestTableView::Validate() {
    // Checks run in order (table, load type, a key for Update or Upsert, then the SQL file), and
    // the first failure names its control.
    if (Trim(Table).empty()) return Fail("select table name", "cbbDestTable");
    if (Trim(LoadType).empty()) return Fail("select load type", "cbbLoadType");
    if ((SameText(LoadType, "Update") || SameText(LoadType, "Upsert")) && Trim(UpdateKey).empty())
        return Fail("select update key", "cbbUpdateKey");
    if (SaveToSql && Trim(SqlFile).empty()) return Fail("enter SQL file name", "edtSqlFile");
    return true;
}

TTableDestController::TTableDestController(TTableDestOptions* options, TDBDictionary* dictionary)
    : TDataConvertController(options, &FViewObject), FDest(options) {
    HookView();
    // The dictionary is set before Init, so the schema and table lists are filled at construction.
    FViewObject.SetDictionary(dictionary);
    FViewObject.Init();
}

void TTableDestController::SaveView() {
    const TDestTableView& v = FViewObject;
    // The chosen schema is written to both the schema options and the table options.
    FDest->Schema.SchemaName = v.Schema;
    FDest->Table.SchemaName = v.Schema;
    FDest->Table.TableName = v.Table;
    FDest->Table.LoadType = v.LoadType;
    FDest->Table.UpdateKey = v.UpdateKey;
    FDest->Table.PackAfterReplace = v.PackAfterReplace;
    FDest->Table.SaveToSql = v.SaveToSql;
    FDest->Table.SqlFileName = v.SqlFile;
    FDest->Table.SqlFileEncoding = v.SqlEncoding;
}

void TTableDestController::LoadView() {
    TDestTableView& v = FViewObject;
    TViewEventsOff off(v);
    // The schema is restored only when schemas are shown. A stored schema that is not listed falls
    // back to the first listed one.
    if (v.SchemaVisible) {
        v.Schema = FindIgnoringCase(v.SchemaItems, FDest->Schema.SchemaName);
        if (v.Schema.empty() && !v.SchemaItems.empty()) v.Schema = v.SchemaItems.front();
    }
    // A table the folder does not hold (yet) keeps its name, so that the user sees what the
    // session loads; the run reports it missing.
    if (!v.SelectTableByName(FDest->Table.TableName)) v.Table = FDest->Table.TableName;
    // The key is restored after SelectTableByName cleared it, and added to the items so the combo
    // can show it even when it is not a candidate.
    v.LoadType = FDest->Table.LoadType;
    v.UpdateKeyVisible = FDest->Table.UsesUpdateKey();
    v.UpdateKey = FDest->Table.UpdateKey;
    if (!v.UpdateKey.empty()) AddOnce(v.UpdateKeyItems, v.UpdateKey);
    v.PackAfterReplace = FDest->Table.PackAfterReplace;
    v.PackEnabled = SameText(v.LoadType, "Replace");
    v.SaveToSql = FDest->Table.SaveToSql;
    v.SqlEnabled = v.SaveToSql;
    v.SqlFile = FDest->Table.SqlFileName;
    // An empty stored encoding keeps the view's current encoding.
    if (!FDest->Table.SqlFileEncoding.empty()) v.SqlEncoding = FDest->Table.SqlFileEncoding;
    v.Shown();
}

// ---- The session's parts around the source and the destination --------------------------------

T1ItemSourceSetController::T1ItemSourceSetController(TSourceSetOptions* options, TTxtSourceOptions* source)
    : TDataConvertController(options, nullptr), FSource(source) {
    // There is a single source, and its changes are passed up unchanged.
    FSubs = {&FSource};
    FSource.OnChange = [this] {
        if (OnChange) OnChange();
    };
}

T1ItemDestSetController::T1ItemDestSetController(TDestSetOptions* options, TTableDestOptions* dest,
                                                 TDBDictionary* dictionary)
    : TDataConvertController(options, nullptr), FDest(dest, dictionary) {
    FSubs = {&FDest};
}

// ---- The folder of a multi-file session ----------------------------------------------------------

void TFolderChoiceView::SettingChanged() {
    // Only puts back the bare labels and a hint to press Preview; no scan happens here.
    FileCountText = "Files :";
    FirstFileText = "First File :";
    HintText = "Click \"Preview\" button to see the chanage";
    Shown();
    Changed();
}

// Shows the result of the options' last Scan, so it can be stale until Preview runs.
void TFolderChoiceView::ShowScan(const TFolderChoiceOptions& options) {
    HintText.clear();
    if (options.FileCount() == 0) {
        FileCountText = "No " + options.Filter + " file in this folder.";
        FirstFileText = "First File :";
    } else {
        FileCountText = "Files : " + std::to_string(options.FileCount());
        FirstFileText = "First File : " + options.FirstFile();
    }
    Shown();
}

TFolderChoiceController::TFolderChoiceController(TFolderChoiceOptions* options)
    : TDataConvertController(options, &FViewObject), FChoice(options) {
    HookView();
}

void TFolderChoiceController::SaveView() {
    const TFolderChoiceView& v = FViewObject;
    // Folder paths are trimmed, and an empty filter is stored as "*.*".
    FChoice->DataFolder = Trim(v.DataFolder);
    FChoice->Filter = v.Filter.empty() ? "*.*" : v.Filter;
    FChoice->Recursive = v.Recursive;
    FChoice->MoveFiles = v.MoveFiles;
    FChoice->MoveToFolder = Trim(v.MoveToFolder);
    FChoice->FileNameAsColumn = v.FileNameAsColumn;
    FChoice->FileNameWithoutExt = v.WithoutExt;
}

void TFolderChoiceController::LoadView() {
    TFolderChoiceView& v = FViewObject;
    TViewEventsOff off(v);
    v.DataFolder = FChoice->DataFolder;
    v.Filter = FChoice->Filter;
    AddOnce(v.FilterItems, v.Filter);
    v.Recursive = FChoice->Recursive;
    v.MoveFiles = FChoice->MoveFiles;
    v.MoveToFolder = FChoice->MoveToFolder;
    v.FileNameAsColumn = FChoice->FileNameAsColumn;
    v.WithoutExt = FChoice->FileNameWithoutExt;
    // Shows the stored scan state without scanning again.
    v.ShowScan(*FChoice);
}

void TFolderChoiceController::Preview() {
    // SaveView runs first, so Scan uses the folder and filter on screen.
    SaveView();
    FChoice->Scan();
    FViewObject.ShowScan(*FChoice);
}

bool TFolderChoiceController::ValidateOwn() {
    // Saves the view, then checks the data folder and the move-to folder, which must exist and
    // differ from the data folder. It scans only when no files are counted yet and fails if the
    // count is still zero; an earlier scan that found files is not repeated.
    SaveView();
    auto fail = [this](const std::string& message, const char* control) { return FViewObject.Fail(message, control); };
    if (FChoice->DataFolder.empty()) return fail("Please select data folder.", "edtDataFolder");
    if (FChoice->MoveFiles) {
        if (FChoice->MoveToFolder.empty()) return fail("Please select Move To Folder.", "edtMoveToFolder");
        if (!DirectoryExists(FChoice->MoveToFolder))
            return fail("The Move To Folder \"" + FChoice->MoveToFolder + "\" not exists.", "edtMoveToFolder");
        if (SameFilePath(FChoice->MoveToFolder, FChoice->DataFolder))
            return fail("The Move To Folder can not same to Data Folder.", "edtMoveToFolder");
    }
    if (FChoice->FileCount() == 0) {
        FChoice->Scan();
        FViewObject.ShowScan(*FChoice);
    }
    if (FChoice->FileCount() == 0) return fail("No " + FChoice->Filter + " file in this folder.", "edtDataFolder");
    return true;
}

TNItemSourceSetController::TNItemSourceSetController(TNItemSourceSetOptions* options, TTxtSourceOptions* source)
    : TDataConvertController(options, nullptr), FFolder(&options->Choice()), FSource(source) {
    FSubs = {&FFolder, &FSource};
    // The file box is turned off, so the file controller's SaveView skips it and the folder
    // decides the file.
    FSource.FileChoice().FileView().Enabled = false;
    FSource.OnChange = [this] {
        if (OnChange) OnChange();
    };
}

TNullItemMapController::TNullItemMapController(TItemMapOptions* options) : TDataConvertController(options, nullptr) {}

// ---- The column map ------------------------------------------------------------------------------

TTableFieldMapController::TTableFieldMapController(TTxtSourceOptions* source, TTableDestOptions* dest)
    : TDataConvertController(nullptr, &FViewObject), FSource(source), FDest(dest), FMatcher(&dest->TableStruct) {
    HookView();
    FViewObject.SetMatcher(&FMatcher, &source->SampleRows);
}

std::vector<std::string> TTableFieldMapController::FormatChoices() const {
    // Returns an empty list while the matcher is disabled.
    return FMatcher.Enabled() ? FMatcher.FormatChoices() : std::vector<std::string>();
}

void TTableFieldMapController::FillFieldChoices() { FViewObject.FillFieldChoices(FDest->TableStruct.AllFieldNames.Items()); }

void TTableFieldMapController::AutoMap() { FViewObject.AutoMap(FSource->AllColumnNames.size()); }

void TTableFieldMapController::SourceChanged() {
    // A source change refills the rows and field choices and runs AutoMap again, so any mapping
    // made by hand on the old columns is dropped.
    FViewObject.FillRows(FSource->AllColumnNames);
    FillFieldChoices();
    AutoMap();
    FViewObject.Shown();
}

void TTableFieldMapController::DestChanged() { SourceChanged(); }

bool TTableFieldMapController::ValidateOwn() {
    // The update key is passed only when the load type uses one, so ValidateFor can require it
    // among the mapped fields.
    return FViewObject.ValidateFor(FDest->Table.UsesUpdateKey() ? FDest->Table.UpdateKey : std::string());
}

void TTableFieldMapController::SaveView() {
    // Column mapping is switched on, and both selections and the destination fields are rebuilt
    // from the included rows in row order. The nth selected column pairs with the nth field: if
    // rows 0 and 2 are included, SelectedIndexes is {0,2}.
    FSource->MapColumns = true;
    FSource->SelectedIndexes.clear();
    FSource->SelectedNames.clear();
    FDest->ClearFields();
    const std::vector<TFieldMapRow>& rows = FViewObject.Rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].Include) continue;
        FSource->SelectedIndexes.push_back(static_cast<int>(i));
        FSource->SelectedNames.push_back(rows[i].FileColumn);
        FDest->AddField({rows[i].TableField, rows[i].Format, rows[i].NullIf, false});
    }
}

void TTableFieldMapController::LoadView() {
    TViewEventsOff off(FViewObject);
    FViewObject.FillRows(FSource->AllColumnNames);
    FillFieldChoices();
    // Saved names are turned into current column indexes, and names no longer in the file are
    // dropped, so a reordered file still maps by name.
    if (!FSource->SelectedNames.empty()) {
        FSource->SelectedIndexes.clear();
        for (const std::string& name : FSource->SelectedNames) {
            const int index = FSource->IndexOfColumn(name);
            if (index >= 0) FSource->SelectedIndexes.push_back(index);
        }
    }
    // An empty selection includes every row. Fields are assigned to included rows in order: the
    // first included row gets FieldNames[0], with its format and null value. Included rows past
    // the end of FieldNames keep what FillRows gave them.
    const bool selection = !FSource->SelectedIndexes.empty();
    std::size_t included = 0;
    std::vector<TFieldMapRow>& rows = FViewObject.Rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& sel = FSource->SelectedIndexes;
        if (selection && std::find(sel.begin(), sel.end(), static_cast<int>(i)) == sel.end()) {
            rows[i].Include = false;
            rows[i].TableField.clear();
            continue;
        }
        rows[i].Include = true;
        if (included < FDest->FieldNames.size()) {
            const std::string& field = FDest->FieldNames[included];
            rows[i].TableField = field;
            rows[i].Format = FDest->DateFormats.Value(field);
            rows[i].NullIf = FDest->NullValues.Value(field);
        }
        ++included;
    }
    FViewObject.Shown();
}

// ---- The summary page ----------------------------------------------------------------------------

void TGridPreviewView::Rebuild(const TTxtSourceOptions& source, const TTableFieldMapView& map) {
    // The sample rows are copied from the source, and the header comes from the current map.
    Rows = source.SampleRows;
    RefreshHeader(map);
}

void TGridPreviewView::RefreshHeader(const TTableFieldMapView& map) {
    Header.assign(map.Rows.size(), std::string());
    Hidden.assign(map.Rows.size(), false);
    for (std::size_t i = 0; i < map.Rows.size(); ++i) {
        // A column not included is hidden and gets an empty header.
        Hidden[i] = !map.Rows[i].Include;
        if (map.Rows[i].Include) Header[i] = map.Rows[i].TableField;
    }
    Shown();
}

void TConvertRowsSelectView::ChooseRowsType(const std::string& type) {
    RowsType = type;
    // Case-insensitive: only "Part" shows the row count fields.
    PartVisible = SameText(type, "Part");
    Shown();
    Changed();
}

TConvertRowsSelectController::TConvertRowsSelectController(TConvertRowsSelectOptions* options)
    : TDataConvertController(options, &FViewObject), FRows(options) {
    HookView();
}

void TConvertRowsSelectController::SaveView() {
    FRows->LoadRowsType = FViewObject.RowsType;
    // LoadRows is saved as 0 for exactly "All", and the skip count is always saved.
    FRows->LoadRows = FViewObject.RowsType != "All" ? FViewObject.Rows : 0;
    FRows->SkipRows = FViewObject.Skip;
}

void TConvertRowsSelectController::LoadView() {
    TViewEventsOff off(FViewObject);
    const std::string type = FindIgnoringCase(FViewObject.Items, FRows->LoadRowsType);
    // An unknown stored type falls back to the first item. Visibility is decided from the stored
    // text, lower-cased.
    FViewObject.RowsType = type.empty() ? FViewObject.Items.front() : type;
    FViewObject.PartVisible = LowerCase(FRows->LoadRowsType) == "part";
    FViewObject.Rows = FRows->LoadRows;
    FViewObject.Skip = FRows->SkipRows;
    FViewObject.Shown();
}

std::string TConvertMiscView::DefaultLogFile() {
    // The file name is the local date in YYYYMMDD form plus ".log", inside DalveraFolder().
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return DalveraFolder() + day + ".log";
}

void TConvertMiscView::SetLogFile(const std::string& fileName) {
    LogFile = fileName;
    // An empty name means no log file and is accepted. Otherwise the file is opened for appending,
    // and created if needed, to prove it can be written. On failure LogFile is cleared and
    // edtLogFile reports the system's reason.
    if (!fileName.empty()) {
        struct stat st;
        const bool existed = ::stat(fileName.c_str(), &st) == 0;
        // O_APPEND without O_TRUNC: an existing log keeps every line it has.
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            const std::string reason = std::strerror(errno);
            LogFile.clear();
            Shown();
            Fail("Can not create log file \"" + fileName + "\": " + reason + ", please select another file.",
                 "edtLogFile");
            Changed();
            return;
        }
        ::close(fd);
        // A file this probe created is removed again, so choosing a log leaves nothing on disk
        // until the run writes to it.
        if (!existed) ::unlink(fileName.c_str());
    }
    Shown();
    Changed();
}

TConvertMiscController::TConvertMiscController(TConvertMiscOptions* options)
    : TDataConvertController(options, &FViewObject), FMisc(options) {
    HookView();
}

void TConvertMiscController::SaveView() {
    FMisc->ErrorsToAllow = FViewObject.ErrorsToAllow;
    FMisc->LogFile = FViewObject.LogFile;
}

void TConvertMiscController::LoadView() {
    TViewEventsOff off(FViewObject);
    FViewObject.ErrorsToAllow = FMisc->ErrorsToAllow;
    // Loading goes through SetLogFile, so a stored log path is checked the same way a typed one
    // is.
    FViewObject.SetLogFile(FMisc->LogFile);
}

// ---- The run -------------------------------------------------------------------------------------

bool TConvertSessionExecuteController::Start(TConvertOutputer* outputer, std::function<void()> onEnd) {
    // Refuses while a run is active and joins a finished worker before reusing FWorker. Each run
    // gets a fresh executor. FRunning is set before the thread starts, so a second Start right
    // after returns false.
    if (FRunning.load()) return false;
    if (FWorker.joinable()) FWorker.join();
    FStopRequested = false;
    FResults.clear();
    FExecutor = std::make_unique<TConvertSessionExecutor>();
    FExecutor->SetSession(FSession);
    FExecutor->SetOutputer(outputer);
    FExecutor->SetBatchOutputer(FBatchOutputer);
    outputer->SetLogFile(FSession->Misc().LogFile);
    outputer->Clear();
    outputer->WriteLine("Converting...");
    FRunning = true;
    FWorker = std::thread([this, outputer, onEnd = std::move(onEnd)] {
        TIterativeConverter& converter = FExecutor->Converter();
        // A stop asked for before the executor began is taken at the first record.
        converter.SetEventPump([this, &converter] {
            if (FStopRequested.load(std::memory_order_relaxed) && !converter.IsStopped()) FExecutor->RequestStop();
            if (FRecordHook) FRecordHook(*this, converter.Completed() + 1);  // this record included
        });
        try {
            FExecutor->Execute();
        } catch (const std::exception& e) {
            outputer->WriteLine(e.what());
        }
        // Results are copied before FRunning drops, so a caller that sees the run ended also sees
        // its results. onEnd runs on the worker thread.
        if (FStopRequested.load()) outputer->WriteLine("Stopped");
        FResults = FExecutor->Results();
        FRunning = false;
        if (onEnd) onEnd();
    });
    return true;
}

void TConvertSessionExecuteController::Stop() {
    // Does nothing when no run is active. The flag is also checked by the per-record pump, so a
    // stop asked for before the executor picks it up still takes effect.
    if (!FRunning.load() || FExecutor == nullptr) return;
    FStopRequested = true;
    FExecutor->RequestStop();
}

void TConvertSessionExecuteController::Wait() {
    // Does not join when called from the worker itself, for example from onEnd, since
    // std::thread::join on its own thread throws.
    if (FWorker.joinable() && FWorker.get_id() != std::this_thread::get_id()) FWorker.join();
}

// ---- The whole session ---------------------------------------------------------------------------

TConvertSessionViewConfiguration::TConvertSessionViewConfiguration(TConvertSession& session, TDBDictionary* dictionary)
    : FSession(session), FRun(&session) {
    // Only a text source with a table destination is accepted; anything else throws. A folder
    // source set gets the folder controller and a folder change hook; otherwise a single-item
    // controller is used. FSource points into whichever controller FSourceSet owns.
    auto* source = dynamic_cast<TTxtSourceOptions*>(&session.SourceSet().SourceOptions());
    auto* dest = dynamic_cast<TTableDestOptions*>(&session.DestSet().DestOptions());
    if (source == nullptr || dest == nullptr) throw EDalveraError("The wizard converts text files into a table");
    if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(&session.SourceSet())) {
        auto folder = std::make_unique<TNItemSourceSetController>(set, source);
        FFolderSet = folder.get();
        FSource = &folder->Source();
        folder->Folder().OnChange = [this] { FolderChanged(); };
        FSourceSet = std::move(folder);
    } else {
        auto one = std::make_unique<T1ItemSourceSetController>(&session.SourceSet(), source);
        FSource = &one->Source();
        FSourceSet = std::move(one);
    }
    FDestSet = std::make_unique<T1ItemDestSetController>(&session.DestSet(), dest, dictionary);
    FItemMap = std::make_unique<TNullItemMapController>(&session.ItemMap());
    FFieldMap = std::make_unique<TTableFieldMapController>(source, dest);
    FRows = std::make_unique<TConvertRowsSelectController>(&session.Rows());
    FMisc = std::make_unique<TConvertMiscController>(&session.Misc());
    FSourceSet->OnChange = [this] { SourceChanged(); };
    // For a folder set, the source's hook goes straight to SourceChanged, replacing the set's
    // forwarding lambda with the same effect.
    if (FFolderSet != nullptr) FFolderSet->Source().OnChange = [this] { SourceChanged(); };
    Dest().OnChange = [this] { DestChanged(); };
    FFieldMap->OnChange = [this] { FPreview.PreviewView().RefreshHeader(FFieldMap->MapView()); };
    // Changes on the rows and misc pages need no follow-up elsewhere.
    FRows->OnChange = [] {};
    FMisc->OnChange = [] {};
    // A new session starts with the dated default log file, set with events off and saved into the
    // options at once.
    TViewEventsOff off(FMisc->MiscView());
    FMisc->MiscView().SetLogFile(TConvertMiscView::DefaultLogFile());
    FMisc->SaveView();
}

std::vector<TDataConvertController*> TConvertSessionViewConfiguration::All() {
    // Page order. SaveAll and ValidateAll follow it, and ValidateAll stops at the first page that
    // fails.
    return {FSourceSet.get(), FDestSet.get(), FItemMap.get(), FFieldMap.get(), &FPreview, FRows.get(), FMisc.get()};
}

void TConvertSessionViewConfiguration::SourceChanged() {
    TTxtSourceOptions& source = Source().Source();
    // A table named like the source is selected if listed. SaveView writes that choice into the
    // destination options before AfterLoad reads the table's structure. AfterLoad runs only when a
    // table matched, and its errors are only logged.
    const bool chosen = Dest().TableView().SelectTableByName(source.SourceName());
    Dest().SaveView();
    if (chosen) {
        try {
            Dest().Dest().AfterLoad();
        } catch (const std::exception& e) {
            TLog::GetLogger().Error("TTableDestOptions.AfterLoad, " + std::string(e.what()));
        }
    }
    FFieldMap->SourceChanged();
    FPreview.PreviewView().Rebuild(source, FFieldMap->MapView());
}

void TConvertSessionViewConfiguration::FolderChanged() {
    // The folder's first file is the one the parse settings are made on.
    const std::string first = FFolderSet->Folder().Choice().FirstFile();
    // The file is switched only when it differs, so an unchanged first file keeps the user's parse
    // settings.
    if (first != FSource->FileChoice().FileView().FileName) FSource->ChooseFile(first);
}

void TConvertSessionViewConfiguration::DestChanged() {
    FFieldMap->DestChanged();
    FPreview.PreviewView().RefreshHeader(FFieldMap->MapView());
}

void TConvertSessionViewConfiguration::LoadAll() {
    // The set controllers load first. The source's columns and the table's fields are then loaded
    // so the column map and preview have data. A failure in either is logged and loading
    // continues.
    FSourceSet->LoadSessionOptions();
    if (FFolderSet != nullptr) {
        // A folder session does not store the file box; it shows the folder's first file.
        TTxtFileChoiceView& file = FSource->FileChoice().FileView();
        TViewEventsOff off(file);
        file.ChooseFile(FSource->Source().GetDataFile());
    }
    FDestSet->LoadSessionOptions();
    FItemMap->LoadSessionOptions();
    // The column map and the preview need the source's columns and the table's fields.
    try {
        Source().Source().AfterLoad();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("TTxtSourceOptions.AfterLoad, " + std::string(e.what()));
    }
    try {
        Dest().Dest().AfterLoad();
    } catch (const std::exception& e) {
        TLog::GetLogger().Error("TTableDestOptions.AfterLoad, " + std::string(e.what()));
    }
    FFieldMap->LoadSessionOptions();
    FPreview.PreviewView().Rebuild(Source().Source(), FFieldMap->MapView());
    FRows->LoadSessionOptions();
    FMisc->LoadSessionOptions();
}

void TConvertSessionViewConfiguration::SaveAll() {
    for (TDataConvertController* controller : All()) controller->SaveSessionOptions();
}

bool TConvertSessionViewConfiguration::ValidateAll() {
    for (TDataConvertController* controller : All())
        if (!controller->Validate()) return false;
    return true;
}

}  // namespace dalvera
