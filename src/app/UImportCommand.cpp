#include "app/UImportCommand.h"

#include <cctype>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "dbf/core/UDBFTypes.h"
#include "destination/UColumnTypeScan.h"
#include "destination/UDBDictionary.h"
#include "destination/UDBLogon.h"
#include "destination/UDBObjectFactory.h"
#include "destination/UTableCreator.h"
#include "model/UDataConvertModel.h"
#include "platform/UCodePage.h"
#include "platform/UFileUtil.h"
#include "platform/UIniFile.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "platform/UTextEncoding.h"
#include "session/UTxtSourceOptions.h"
#include "textsource/ULineTextParser.h"
#include "textsource/UTxtReadParser.h"
#include "textsource/UTxtReader.h"

namespace dalvera {

namespace {

const char* const kLoadTypes[] = {"append", "replace", "update", "upsert"};

std::string AbsolutePath(const std::string& path) {
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

TDBFFormat FormatOfName(const std::string& name) {
    const std::vector<std::string>& names = DBFFormatNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return static_cast<TDBFFormat>(i);
    return TDBFFormat::dfAuto;
}

// A source column as the import sees it.
struct TColumn {
    std::string SourceName;  // as the header (or the reader) names it
    std::string Field;       // the table's field it loads, empty when none
    std::string Type;        // the field's type text
    std::string DateFormat;  // the layout of a date field's values
};

bool IsDateType(const std::string& type) {
    const std::string t = LowerCase(type);
    return t.find("date") != std::string::npos || t.find("time") != std::string::npos;
}


// Feeds a scan from another thread: the records are split on the reading thread while the values
// of the block before are scanned, in blocks of records whose values share one buffer. At most
// two blocks are out at a time, so memory stays at two blocks whatever the file's size.
class TBackgroundScan {
public:
    TBackgroundScan(TColumnTypeScan& scan, size_t columns) : FScan(scan), FColumns(columns) {
        FThread = std::thread([this] { Run(); });
    }
    // Without Finish (the reading failed): stops the scan thread, dropping what it has not seen.
    ~TBackgroundScan() {
        if (!FThread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FClosed = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TBackgroundScan(const TBackgroundScan&) = delete;
    TBackgroundScan& operator=(const TBackgroundScan&) = delete;

    void AddRecord(const std::vector<std::string_view>& values) {
        for (const std::string_view v : values) {
            FFilling.Text.append(v);
            FFilling.Ends.push_back(FFilling.Text.size());
        }
        if (++FFilling.Rows == kRowsPerBlock) Hand();
    }
    // Scans what is left and waits for the scan; rethrows what the scan raised.
    void Finish() {
        if (!FThread.joinable()) return;
        if (FFilling.Rows > 0) Hand();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FClosed = true;
        }
        FChanged.notify_all();
        FThread.join();
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    static constexpr size_t kRowsPerBlock = 4096;
    struct TBlock {
        std::string Text;
        std::vector<size_t> Ends;
        size_t Rows = 0;
        void Clear() {
            Text.clear();
            Ends.clear();
            Rows = 0;
        }
    };

    void Hand() {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return !FFull; });
        std::swap(FFilling, FReady);
        FFull = true;
        FChanged.notify_all();
        FFilling.Clear();
    }

    void Run() {
        TBlock block;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FChanged.wait(lock, [this] { return FFull || FClosed; });
                if (!FFull) return;
                std::swap(block, FReady);
                FFull = false;
            }
            FChanged.notify_all();
            try {
                size_t start = 0;
                for (size_t i = 0; i < block.Ends.size(); ++i) {
                    FScan.AddValue(i % FColumns, std::string_view(block.Text).substr(start, block.Ends[i] - start));
                    start = block.Ends[i];
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(FMutex);
                if (!FError) FError = std::current_exception();
            }
            block.Clear();
        }
    }

    TColumnTypeScan& FScan;
    size_t FColumns;
    TBlock FFilling;  // the reading thread's
    TBlock FReady;    // handed over, guarded by FMutex
    bool FFull = false;
    bool FClosed = false;
    std::exception_ptr FError;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::thread FThread;
};

}  // namespace

std::string ImportFileEncoding(const std::string& fileName) {
    const std::string detected = DetectFileEncoding(fileName);
    if (detected != "UTF-8") return detected;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return detected;  // the reader reports the file
    // Checked block by block (read, not mapped: a mapping would count the whole file as the
    // process's memory); an incomplete sequence at a block's end is carried to the next.
    std::vector<char> buffer(1 << 20);
    std::string block;
    std::string carry;
    bool first = true;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        block.assign(carry);
        block.append(buffer.data(), static_cast<size_t>(got));
        if (first && block.compare(0, 3, "\xEF\xBB\xBF") == 0) return detected;  // the mark decides
        first = false;
        size_t end = block.size();
        // Step back over the start of a sequence the block cuts off (at most three bytes).
        for (size_t back = 1; back <= 3 && back <= block.size(); ++back) {
            const unsigned char b = static_cast<unsigned char>(block[block.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            if (b >= 0xC0) {
                const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                if (need > back) end = block.size() - back;
            }
            break;
        }
        carry.assign(block, end, std::string::npos);
        if (!IsValidUtf8(std::string_view(block).substr(0, end))) return "Ansi";
    }
    return carry.empty() ? detected : std::string("Ansi");
}

std::string TImportRequest::ParameterError() const {
    if (LoadTypeNumber() < 0)
        return "load_type=" + LoadType + " is not one of append, replace, update, upsert";
    const int type = LoadTypeNumber();
    if ((type == 2 || type == 3) && Trim(UpdateKey).empty())
        return "load_type=" + LowerCase(LoadType) + " needs update_key=FIELD, the field that finds a row's record";
    return {};
}

int TImportRequest::LoadTypeNumber() const {
    const std::string type = Trim(LoadType);
    if (type.empty()) return 0;
    for (int i = 0; i < 4; ++i)
        if (SameText(type, kLoadTypes[i])) return i;
    return -1;
}

std::string TImportRequest::TableNameOrDefault() const {
    const std::string given = Trim(TableName);
    if (!given.empty()) return given;
    const std::string name =
        TDBFTableCreator().NormalizeTableName(UpperCase(ChangeFileExt(ExtractFileName(FileName), "")));
    return name.empty() ? std::string("IMPORT") : name;
}

void TImportCommand::Prepare(const TImportRequest& request, const std::string& sessionFile) {
    if (!FileExists(request.FileName)) throw EImportStop("import file: " + request.FileName + " not exists.");
    const std::string file = AbsolutePath(request.FileName);
    TUniConnection* connection = FDest.Connection();
    TDBDictionary* dictionary = FDest.Dictionary();
    if (connection == nullptr || dictionary == nullptr || FDest.SqlExecutor() == nullptr)
        throw EImportStop("import: no destination folder is logged on");

    // How the file is written, guessed from its first lines as the wizard does.
    TTxtParseOptions parse;
    parse.FileName = file;
    parse.EncodingName = ImportFileEncoding(file);
    parse.MultiLine = true;
    bool headerGuessed = false;
    {
        TTxtReadParser guess;
        TTxtParseParams params;
        params.FileName = file;
        params.EncodingName = parse.EncodingName;
        params.MultiLine = true;
        guess.Update(params);
        headerGuessed = guess.DetectedHeader();
        parse.Delimiter = guess.DetectedDelimiter();
        // The guess sees only the first lines: a file whose first lines hold no quote may still
        // quote a later value, and without a quote character that value would split apart.
        parse.QuoteChar = guess.DetectedQuoteChar() != 0 ? guess.DetectedQuoteChar() : U'"';
    }

    // Every value of the file, for the column types. The first record is kept apart until the
    // header is decided; a record the reader cannot split is left out here, and the load sends
    // it to the bad file.
    TTxtReader reader;
    parse.Header = false;
    parse.ConfigReader(reader, file);
    std::vector<TColumn> columns;
    std::vector<std::string> firstValues;
    long long rows = 0;
    reader.Open();
    const int fieldCount = reader.FieldCount();
    if (fieldCount <= 0 || !reader.NotEof()) {
        reader.Close();
        throw EImportStop("import file: " + request.FileName + " has no records");
    }
    TColumnTypeScan scan(static_cast<size_t>(fieldCount));
    std::string buffer;
    std::vector<std::string_view> values(static_cast<size_t>(fieldCount));
    try {
        TBackgroundScan background(scan, static_cast<size_t>(fieldCount));
        for (; reader.NotEof(); reader.Next()) {
            try {
                for (int i = 0; i < fieldCount; ++i) values[static_cast<size_t>(i)] = reader.FilteredValueRef(i, buffer);
            } catch (const std::exception&) {
                continue;
            }
            if (firstValues.empty() && rows == 0)
                firstValues.assign(values.begin(), values.end());
            else
                background.AddRecord(values);
            ++rows;
        }
        background.Finish();
    } catch (...) {
        reader.Close();
        throw;
    }
    reader.Close();

    // The first record is a header when the guess says so, or when its values are distinct
    // names (each starting with a letter) and some column whose other values are numbers, dates
    // or logicals has a value of another kind there. Anything less leaves the first record as
    // data: a row taken for a header would never load.
    const std::string format = connection->Option("DBFFormat");
    // An "Auto" folder creates Visual FoxPro tables.
    const TDBFFormat dialect = SameText(format, "dfAuto") ? TDBFFormat::dfVisualFoxPro : FormatOfName(format);
    bool header = headerGuessed;
    if (!header && rows > 1) {
        TColumnTypeScan first(static_cast<size_t>(fieldCount));
        std::set<std::string> distinct;
        bool names = true;
        for (size_t i = 0; i < firstValues.size(); ++i) {
            const std::string name = Trim(firstValues[i]);
            first.AddValue(i, name);
            names = names && !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
                    !SameText(name, "N/A") && !SameText(name, "null") && distinct.insert(UpperCase(name)).second;
        }
        const std::vector<TColumnProposal> rest = scan.Propose(dialect);
        const std::vector<TColumnProposal> top = first.Propose(dialect);
        // What kind of value a proposal holds: a number, a date, a logical or text.
        auto kind = [](const TColumnProposal& p) {
            if (StartsText("char", p.Type) || SameText(p.Type, "memo")) return 't';
            if (SameText(p.Type, "logical")) return 'l';
            if (!p.DateFormat.empty()) return 'd';
            return 'n';
        };
        for (size_t i = 0; names && !header && i < rest.size(); ++i)
            header = kind(rest[i]) != 't' && kind(top[i]) != kind(rest[i]);
        if (header)
            FWarn("import: the first line of " + request.FileName +
                  " is taken for the names of the columns, since its values differ in kind from the rest of "
                  "their columns; it is not loaded");
    }
    parse.Header = header;
    if (header) {
        --rows;
        for (const std::string& name : firstValues) columns.push_back({name, {}, {}, {}});
    } else {
        for (size_t i = 0; i < firstValues.size(); ++i) {
            scan.AddValue(i, firstValues[i]);
            columns.push_back({"F" + std::to_string(i + 1), {}, {}, {}});
        }
    }
    FInfo("import: " + file + ": encoding " + parse.EncodingName + ", delimiter " +
          DelimiterToText(parse.Delimiter) + ", quote " + QuoteCharToText(parse.QuoteChar) + ", " +
          (header ? "a header line" : "no header line") + ", " + std::to_string(fieldCount) + " columns, " +
          std::to_string(rows) + " records scanned");

    const std::vector<TColumnProposal> proposals = scan.Propose(dialect);
    TDBFTableCreator creator;
    creator.SetExecutor(FDest.SqlExecutor(), connection);

    FTableName = request.TableNameOrDefault();
    if (!Trim(request.TableName).empty()) {
        const std::string error = creator.TableNameError(FTableName);
        if (!error.empty()) throw EImportStop("table=" + FTableName + ": " + error);
    }
    std::string existing;
    for (const std::string& table : dictionary->GetTableNames(""))
        if (SameText(table, FTableName)) existing = table;

    // A field named by index= or update_key: a source column's name or the field it becomes.
    auto columnOf = [&](const std::string& name) -> int {
        const std::string wanted = Trim(name);
        for (size_t i = 0; i < columns.size(); ++i)
            if (SameText(columns[i].Field, wanted) || SameText(Trim(columns[i].SourceName), wanted))
                return static_cast<int>(i);
        for (size_t i = 0; i < columns.size(); ++i)
            if (!columns[i].Field.empty() && SameText(columns[i].Field, creator.NormalizeFieldName(wanted)))
                return static_cast<int>(i);
        return -1;
    };

    if (existing.empty()) {
        std::vector<std::string> used;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Upper case, as the table file stores names in most dialects.
            std::string name = UpperCase(creator.NormalizeFieldName(columns[i].SourceName));
            if (name.empty()) name = "FIELD";
            columns[i].Field = creator.UniqueFieldName(name, used);
            columns[i].Type = proposals[i].Type;
            columns[i].DateFormat = proposals[i].DateFormat;
            if (!proposals[i].Note.empty()) FWarn("import: column " + columns[i].SourceName + ": " + proposals[i].Note);
        }
        TTableInfo info;
        info.TableName = FTableName;
        for (const TColumn& c : columns) {
            info.Columns.Add(c.Field);
            info.ColumnTypes.SetValue(c.Field, c.Type);
        }
        std::vector<std::string> indexFields = request.IndexFields;
        if (!Trim(request.UpdateKey).empty()) indexFields.push_back(request.UpdateKey);
        for (const std::string& field : indexFields) {
            if (Trim(field).empty()) continue;
            const int at = columnOf(field);
            if (at < 0) throw EImportStop("index field " + field + " is not a column of " + request.FileName);
            const std::string& name = columns[static_cast<size_t>(at)].Field;
            info.IndexColumns.SetValue(name, name);
            info.IndexKinds.SetValue(name, "NON_UNIQUE");
        }
        creator.SetTableInfo(&info);
        try {
            creator.CreateTable();
        } catch (const std::exception& e) {
            throw EImportStop("Creating the table " + FTableName + " failed: " + e.what());
        }
        FCreated = true;
        FInfo("import: created the table " + FTableName + " (" + format + "):\r\n" + creator.StatementsText());
    } else {
        FTableName = existing;
        const TNameValueList fieldTypes = dictionary->GetDBFieldTypes("", existing);
        std::set<std::string> mapped;
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string normalized = creator.NormalizeFieldName(columns[i].SourceName);
            for (const auto& [field, type] : fieldTypes) {
                if (mapped.count(UpperCase(field)) != 0) continue;
                if (SameText(field, normalized) || SameText(field, Trim(columns[i].SourceName))) {
                    columns[i].Field = field;
                    columns[i].Type = type;
                    if (IsDateType(type))
                        columns[i].DateFormat =
                            proposals[i].DateFormat.empty() ? std::string("auto detect") : proposals[i].DateFormat;
                    mapped.insert(UpperCase(field));
                    break;
                }
            }
            if (columns[i].Field.empty())
                FWarn("import: column " + columns[i].SourceName + " has no field in the table " + existing +
                          "; it is not loaded");
        }
        if (mapped.empty())
            throw EImportStop("import: the columns of " + request.FileName + " and the fields of the table " + existing +
                              " have no name in common; nothing was loaded");
        for (const auto& [field, type] : fieldTypes)
            if (mapped.count(UpperCase(field)) == 0)
                FWarn("import: field " + field + " of the table " + existing + " gets no column of the file");
        for (const std::string& field : request.IndexFields)
            if (!Trim(field).empty())
                FWarn("import: index=" + field + " is used only when the table is created; " + existing +
                          " exists");
    }

    std::string updateKey;
    if (request.LoadTypeNumber() >= 2) {
        const int at = columnOf(request.UpdateKey);
        if (at < 0 || columns[static_cast<size_t>(at)].Field.empty())
            throw EImportStop("update_key=" + request.UpdateKey + " names no column of " + request.FileName +
                              " that loads a field of " + FTableName);
        updateKey = columns[static_cast<size_t>(at)].Field;
    }

    // The session: the selected columns in file order, each with its field.
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    std::vector<std::string> fields;
    std::set<std::string> seenNames;
    bool namesUsable = parse.Header;
    for (size_t i = 0; i < columns.size(); ++i) {
        const TColumn& c = columns[i];
        if (c.Field.empty()) continue;
        const std::string name = Trim(c.SourceName);
        if (name.empty() || name.find('|') != std::string::npos || !seenNames.insert(UpperCase(name)).second)
            namesUsable = false;
        names.push_back(name);
        numbers.push_back(std::to_string(i + 1));
        fields.push_back(c.Field + "#" + c.Type + "#" + c.DateFormat + "#");
    }
    TIniFile ini;
    const std::string load = "Load";
    ini.WriteString(load, "ConvertType", "TxtToTable");
    ini.WriteString(load, "SourceType", "Txt");
    ini.WriteString(load, "DestType", "Table");
    ini.WriteString(load, "SourceFile", file);
    parse.SaveToFile(ini, load);
    if (namesUsable)
        ini.WriteString(load, "SelectedColumnNames", JoinList(names));
    else
        ini.WriteString(load, "Columns", JoinList(numbers));
    ini.WriteString(load, "DestTable", FTableName);
    ini.WriteInteger(load, "LoadType", request.LoadTypeNumber());
    if (!updateKey.empty()) ini.WriteString(load, "UpdateKey", updateKey);
    ini.WriteString(load, "DestFields", JoinList(fields));
    FDest.Logon()->Option().SaveToIni(ini, "TargetDB");
    ini.WriteString("TargetDB", "Database", AbsolutePath(connection->Database));
    WriteFileAtomic(sessionFile, "; Written by dalvera import=" + ExtractFileName(file) +
                                     "; run it again with: dalvera session=" + ExtractFileName(sessionFile) + "\n" +
                                     ini.Text());
}

}  // namespace dalvera
