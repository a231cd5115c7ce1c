#include "destination/UTableStruct.h"

#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "values/UDateFormatParser.h"

namespace dalvera {

TTableStruct::TTableStruct() : FDateParser(std::make_unique<TDateFormatParser>()) { Clear(); }

TTableStruct::~TTableStruct() = default;

void TTableStruct::SetDBType(const std::string& kind) {
    if (kind == DBType && FDateParser) return;
    DBType = kind;
    const std::string name = TDBObjectFactory::ConventionClassName(kind, "DateFormatParser");
    if (!kind.empty() && TRttiUtil::IsRegistered(name))
        FDateParser = TRttiUtil::CreateAs<TDateFormatParser>(name, "TDateFormatParser");
    else
        FDateParser = std::make_unique<TDateFormatParser>();
}

void TTableStruct::CheckColumn(const char* operation, const std::string& name, size_t i, const TSampleRows& rows) const {
    if (i < rows[0].size()) return;
    throw EDalveraError(std::string("TTableStruct.") + operation + ", FieldName: " + name + " FieldIndex: " +
                        std::to_string(i) + " > " + " Source Column Count: " + std::to_string(rows[0].size()) + " - 1");
}

std::string TTableStruct::DateFormatOfColumn(const TSampleRows& rows, size_t i) {
    const std::string format = FDateParser->DetectColumnFormat(rows, i);
    const std::string upper = UpperCase(format);
    if (upper == "CANNOT DETECT" || upper.find("EXCEL") != std::string::npos || format == "yyyymm" || format == "yymmdd")
        return {};
    return FDateParser->DisplayName(format);
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& rows) {
    FieldTypes.clear();
    for (const std::string& name : FieldNames) FieldTypes[name] = TFieldType::ftString;
    if (rows.empty()) return;
    for (size_t i = 0; i < FieldNames.Size(); ++i) {
        const std::string& name = FieldNames[i];
        CheckColumn("ReadSourceSampleForFieldTypes", name, i, rows);
        const int column = static_cast<int>(i);
        if (ColumnHasLongText(rows, column)) {
            FieldTypes[name] = TFieldType::ftMemo;
            continue;
        }
        const std::string display = DateFormatOfColumn(rows, i);
        if (!display.empty()) {
            FieldTypes[name] = display.find("ff") != std::string::npos ? TFieldType::ftTimeStamp : TFieldType::ftDateTime;
            continue;
        }
        if (ColumnIsInteger(rows, column))
            FieldTypes[name] = TFieldType::ftInteger;
        else if (ColumnIsFloat(rows, column))
            FieldTypes[name] = TFieldType::ftFloat;
    }
}

void TTableStruct::ReadSourceSample(const TSampleRows& rows) {
    if (DateFormats.Empty() || rows.empty()) return;
    for (size_t k = 0; k < DateFormats.Size(); ++k) {
        auto& [name, format] = DateFormats[k];
        if (LowerCase(format) != "auto detect") continue;
        const int i = FieldNames.IndexOf(name);
        if (i < 0) continue;
        CheckColumn("ReadSourceSample", name, static_cast<size_t>(i), rows);
        format = FDateParser->DetectColumnFormatOrDefault(rows, static_cast<size_t>(i));
    }
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& rows) {
    if (rows.empty()) return;
    DateFormats.Clear();
    NumericFields.Clear();
    for (size_t i = 0; i < FieldNames.Size(); ++i) {
        const std::string& name = FieldNames[i];
        CheckColumn("ReadSourceSampleForToFile", name, i, rows);
        const std::string display = DateFormatOfColumn(rows, i);
        if (!display.empty())
            DateFormats.SetValue(name, display);
        else if (ColumnIsNumeric(rows, static_cast<int>(i)))
            NumericFields.Add(name);
    }
}

void TTableStruct::Clear() {
    SchemaName.clear();
    TableName.clear();
    UpdateKey.clear();
    LoadType = "Replace";
    AllFieldNames.Clear();
    FieldDBTypes.Clear();
    FieldTypes.clear();
    DateFormats.Clear();
    NullIfValues.Clear();
    NumericFields.Clear();
    FieldNames.Clear();
}

std::vector<std::string> TTableStruct::FieldTypeNames() const {
    std::vector<std::string> lines;
    for (const std::string& name : FieldNames) {
        auto it = FieldTypes.find(name);
        if (it == FieldTypes.end()) throw EDalveraError("TTableStruct.FieldTypeNames, no field type of " + name);
        lines.push_back(name + "=" + FieldTypeName(it->second));
    }
    return lines;
}

bool TTableStruct::IsDateField(const std::string& name) const {
    auto it = FieldTypes.find(name);
    return it != FieldTypes.end() && IsDateTimeType(it->second);
}

bool TTableStruct::HasAutoDetectDateFormats() const {
    for (const auto& [name, format] : DateFormats)
        if (LowerCase(format) == "auto detect") return true;
    return false;
}

void TDBTableStruct::SetFactory(TDBObjectFactory* factory) {
    FFactory = factory;
    if (factory != nullptr) SetDBType(factory->DBType());
}

void TDBTableStruct::FillStruct() {
    TLogger& log = TLog::GetLogger();
    log.Info("TDBTableStruct.FillStruct, DBType: " + DBType);
    TDBDictionary* dictionary = FFactory != nullptr ? FFactory->Dictionary() : nullptr;
    if (dictionary == nullptr) throw EDalveraError("TDBTableStruct.FillStruct, no destination database");
    FieldDBTypes = dictionary->GetDBFieldTypes(SchemaName, TableName);
    log.Info("TDBTableStruct.FillStruct, GetFieldDBTypes: " + SchemaName + "." + TableName);
    const std::string sql = dictionary->SelectAllSQL(SchemaName, TableName) + " where 1=0";
    AllFieldNames.Clear();
    FieldNames.Clear();
    FieldTypes.clear();
    for (const auto& [name, type] : dictionary->FetchFieldNamesAndTypes(sql)) {
        AllFieldNames.Add(name);
        FieldNames.Add(name);
        FieldTypes[name] = type;
    }
    log.Info("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
}

bool IsEmptyNumberText(const std::string& v) { return v.empty() || v == "-" || v == "--" || SameText(v, "N/A"); }

bool IsEmptyDateText(const std::string& v) { return IsEmptyNumberText(v); }

bool IsVarcharWithLength(const std::string& t) {
    return t.find("varchar") != std::string::npos && t.find('(') != std::string::npos &&
           t.find(')') != std::string::npos;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [ "." digits ] [ (e|E) [+-] digits ]. With loose, the digits may stand on either
// side of the "." alone ("5." and ".5"), as general float parsing accepts.
bool IsFloatText(std::string_view s, bool loose) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t intStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    bool digits = i > intStart;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t fracStart = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == fracStart && !(loose && digits)) return false;
        digits = digits || (loose && i > fracStart);
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t expStart = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == expStart) return false;
    }
    return i == s.size();
}

bool Skipped(const std::string& v) { return v.empty() || UpperCase(v) == "N/A"; }

// True when every value of the column that is not skipped passes the test, and one at least did.
template <class TTest>
bool EveryValue(const TSampleRows& rows, int i, TTest test) {
    if (rows.empty() || i < 0 || static_cast<size_t>(i) >= rows[0].size()) return false;
    bool any = false;
    for (const TSampleRow& row : rows) {
        if (static_cast<size_t>(i) >= row.size()) continue;
        const std::string& v = row[static_cast<size_t>(i)];
        if (Skipped(v)) continue;
        if (!test(v)) return false;
        any = true;
    }
    return any;
}

}  // namespace

bool ColumnIsNumeric(const TSampleRows& rows, int i) {
    return EveryValue(rows, i, [](const std::string& v) { return IsFloatText(v, false); });
}

bool ColumnIsInteger(const TSampleRows& rows, int i) {
    return EveryValue(rows, i, [](const std::string& v) {
        long long n = 0;
        return TryStrToInt(v, n) && n >= INT32_MIN && n <= INT32_MAX;
    });
}

bool ColumnIsFloat(const TSampleRows& rows, int i) {
    return EveryValue(rows, i, [](const std::string& v) {
        long long n = 0;
        return IsFloatText(Trim(v), true) || TryStrToInt(v, n);
    });
}

bool ColumnHasLongText(const TSampleRows& rows, int i) {
    if (rows.empty() || i < 0 || static_cast<size_t>(i) >= rows[0].size()) return false;
    for (const TSampleRow& row : rows) {
        if (static_cast<size_t>(i) >= row.size()) continue;
        const std::string& v = row[static_cast<size_t>(i)];
        // Characters, not bytes: count the UTF-8 lead bytes.
        size_t chars = 0;
        for (char c : v) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (chars >= 256) return true;
    }
    return false;
}

}  // namespace dalvera
