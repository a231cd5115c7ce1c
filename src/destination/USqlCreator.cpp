#include "destination/USqlCreator.h"

#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "values/UDateFormatParser.h"

namespace dalvera {

TSqlCreator::TSqlCreator() : FHelper(std::make_unique<TDBFDBHelper>()) {}
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetStruct(TDBTableStruct* tableStruct) {
    FStruct = tableStruct;
    const std::string name = TDBObjectFactory::ConventionClassName(tableStruct != nullptr ? tableStruct->DBType : "", "DBHelper");
    if (TRttiUtil::IsRegistered(name))
        FHelper = TRttiUtil::CreateAs<TDBHelper>(name, "TDBHelper");
    else
        FHelper = std::make_unique<TDBFDBHelper>();
}

std::string TSqlCreator::QualifiedTableName() const {
    return FHelper->QualifiedName(FStruct->SchemaName, FStruct->TableName);
}

const std::string& TSqlCreator::FieldName(size_t index) const { return FStruct->FieldNames[index]; }

TFieldType TSqlCreator::FieldType(size_t index) const {
    if (index >= FStruct->FieldNames.Size()) return TFieldType::ftUnknown;
    auto it = FStruct->FieldTypes.find(FStruct->FieldNames[index]);
    return it == FStruct->FieldTypes.end() ? TFieldType::ftUnknown : it->second;
}

std::string TSqlCreator::ParamNameOf(const std::string& fieldName) {
    static const std::string kSpecial = " .-:\"\\?|`~!@#$%^&*()[]<>'";
    std::string name;
    for (char c : fieldName) {
        if (c == '\r' || c == '\n') continue;
        name += kSpecial.find(c) != std::string::npos ? '_' : c;
    }
    const size_t slash = name.find('/');
    if (slash != std::string::npos) name.resize(slash);
    name = "p_" + name;
    if (name.size() > 28) name.resize(28);
    return name + "_0";
}

std::string TSqlCreator::UniqueName(const std::string& name, size_t max, size_t width) {
    const size_t keep = max - width;
    const std::string base = name.substr(0, std::min(keep, name.size()));
    long long counter = 1;
    if (name.size() > keep && name[keep] == '_') {
        long long n = 0;
        if (TryStrToInt(name.substr(keep + 1), n)) counter = n + 1;
    }
    std::string digits = std::to_string(counter);
    if (digits.size() < width - 1) digits.insert(0, width - 1 - digits.size(), '0');
    return base + "_" + digits;
}

void TSqlCreator::MakeParamNames() {
    FParamNames.clear();
    for (const std::string& field : FStruct->FieldNames) {
        std::string name = ParamNameOf(field);
        auto taken = [&](const std::string& n) {
            for (const std::string& p : FParamNames)
                if (SameText(p, n)) return true;
            return false;
        };
        while (taken(name)) name = UniqueName(name, 30, 4);
        FParamNames.push_back(name);
    }
}

void TSqlCreator::ClassifyFields() {
    FDateFields.Clear();
    FNumericFields.Clear();
    FLobFields.Clear();
    FHasBinaryLob = false;
    if (!FStruct->FieldTypes.empty()) {
        for (size_t i = 0; i < FStruct->FieldNames.Size(); ++i) {
            const TFieldType t = FieldType(i);
            const std::string& name = FStruct->FieldNames[i];
            if (IsDateTimeType(t)) FDateFields.Add(name);
            if (IsNumericType(t)) FNumericFields.Add(name);
            if (IsLobType(t)) FLobFields.Add(name);
            if (IsBinaryLobType(t)) FHasBinaryLob = true;
        }
        return;
    }
    for (const auto& [name, format] : FStruct->DateFormats) FDateFields.Add(name);
    FNumericFields = !FSourceNumericFields.Empty() ? FSourceNumericFields : FStruct->NumericFields;
}

void TSqlCreator::BuildValueExprs() {
    FValueExprs.clear();
    for (size_t i = 0; i < FParamNames.size(); ++i) {
        const std::string& name = FStruct->FieldNames[i];
        const std::string& p = FParamNames[i];
        if (FStruct->FieldDBTypes.Value(name).empty())
            FValueExprs.push_back(":" + p);
        else if (IsLobField(name))
            FValueExprs.push_back(FHelper->LobValueExpr(p));
        else
            FValueExprs.push_back(FHelper->ValueExpr(p));
    }
}

void TSqlCreator::PrepareStatements() {
    FStruct->DateParser().ResetCaches();
    MakeParamNames();
    ClassifyFields();
    FNumberFormats.assign(FParamNames.size(), TNumberFormat::nfUndefined);
    BuildValueExprs();
    FNullIfTexts.assign(FParamNames.size(), std::string());
    FHasNullIf.assign(FParamNames.size(), false);
    for (size_t i = 0; i < FParamNames.size(); ++i) {
        const std::string& name = FStruct->FieldNames[i];
        if (FStruct->NullIfValues.Contains(name)) {
            FHasNullIf[i] = true;
            FNullIfTexts[i] = FStruct->NullIfValues.Value(name);
        }
    }
}

std::string TSqlCreator::ValueExprsText() const { return JoinText(FValueExprs, ","); }

std::string TSqlCreator::InsertSQL() const {
    std::string sql = "insert into " + QualifiedTableName() + " (" + FHelper->QuoteNames(FStruct->FieldNames.Items()) +
                      ") \r\n  values (";
    sql += ValueExprsText();
    sql += ") ";
    return sql;
}

std::string TSqlCreator::BatchInsertSQL() {
    PrepareStatements();
    return InsertSQL();
}

std::string TSqlCreator::UpdateSQL() const {
    std::string set, where;
    for (size_t i = 0; i < FParamNames.size(); ++i) {
        const std::string& name = FStruct->FieldNames[i];
        if (SameText(name, FStruct->UpdateKey))
            where = "where " + QuoteField(name) + "=" + FValueExprs[i] + " ";
        else
            set += QuoteField(name) + "=" + FValueExprs[i] + ",";
    }
    // Without the key an update would change every row of the table.
    if (where.empty()) throw EDalveraError("Please check Update Key: " + FStruct->UpdateKey);
    if (!set.empty()) set.pop_back();
    return "update " + QualifiedTableName() + " set " + set + "\r\n" + where;
}

std::string TSqlCreator::UpsertSQL() const {
    throw EDalveraError("Class: " + FHelper->ClassName() + " has no upsert statement");
}

std::string TSqlCreator::LoadSQL() {
    PrepareStatements();
    const std::string type = LowerCase(FStruct->LoadType);
    if (type == "update") return UpdateSQL();
    if (type == "upsert") return UpsertSQL();
    return InsertSQL();
}

bool TSqlCreator::MatchesNullIf(const std::string& name, const std::string& value) const {
    if (!FStruct->NullIfValues.Contains(name)) return false;
    return UpperCase(value) == UpperCase(FStruct->NullIfValues.Value(name));
}

bool TSqlCreator::MatchesNullIfText(size_t index, const std::string& value) const {
    if (index >= FHasNullIf.size()) return MatchesNullIf(FieldName(index), value);
    return FHasNullIf[index] && value.size() == FNullIfTexts[index].size() && UpperCase(value) == UpperCase(FNullIfTexts[index]);
}

bool TSqlCreator::IsNullDateText(std::string_view value) {
    static const char* const kNullDates[] = {"1899-12-31", "1899-12-31 00:00:00", "1900-01-01", "1900-01-01 00:00:00",
                                             "0000-00-00 00:00:00.0", "00-00-0000", "0/0/0 0:0:0.0"};
    if (value.empty() || value == "-" || value == "--" || value == "null" || UpperCase(value) == "N/A") return true;
    for (const char* n : kNullDates)
        if (value == n) return true;
    return false;
}

std::string TSqlCreator::ConvertDate(const std::string& name, const std::string& value) const {
    return FStruct->DateParser().ConvertText(value, FStruct->DateFormats.ValueRef(name));
}

const std::string& TSqlCreator::ConvertDateRef(const std::string& name, std::string_view value) const {
    return FStruct->DateParser().ConvertTextRef(value, FStruct->DateFormats.ValueRef(name));
}

std::string TSqlCreator::ParseNumber(size_t index, const std::string& value, const char* /*target*/) {
    std::string out;
    ParseNumberTo(index, value, out);
    return out;
}

void TSqlCreator::ParseNumberTo(size_t index, std::string_view value, std::string& out) {
    if (index >= FNumberFormats.size()) FNumberFormats.resize(index + 1, TNumberFormat::nfUndefined);
    if (FNumberFormats[index] == TNumberFormat::nfUndefined) {
        FNumberFormats[index] = FNumberParser.DetectNumberFormat(value);
        TLog::GetLogger().Debug("In TSqlCreator.ParseNumber, " + FieldName(index) + " => " +
                                NumberFormatName(FNumberFormats[index]));
    }
    FNumberParser.ConvertNumberTo(value, FNumberFormats[index], out);
}

std::string TSqlCreator::ParseBoolean(const std::string& value) const {
    return FNumberParser.ConvertNumber(value, TNumberFormat::nfBoolean, "DB");
}

void TSqlCreator::ReadSampleForToFile(const TSampleRows& rows) {
    FStruct->ReadSourceSampleForToFile(rows);
    FDateFields.Clear();
    for (const auto& [name, format] : FStruct->DateFormats) FDateFields.Add(name);
}

void TSqlCreator::SetSourceFieldTypes(const std::map<std::string, TFieldType>& types) {
    FSourceNumericFields.Clear();
    for (const auto& [name, type] : types)
        if (IsNumericType(type)) FSourceNumericFields.Add(name);
}

namespace {

std::string WithoutLineBreaks(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// "'" + text with every "'" doubled + "'" (appended: the operator+ chain trips a false
// -Wrestrict in GCC 12).
std::string QuotedLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

bool IsParamChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

std::string TSqlCreator::Literal(size_t index, const std::string& value) {
    const std::string& name = FieldName(index);
    const std::string v = MatchesNullIf(name, value) ? "null" : value;
    if (IsDateField(name)) {
        const std::string cleaned = ReplaceAll(WithoutLineBreaks(ReplaceAll(v, "'&", "&")), "'", "''");
        const std::string r = Trim(LowerCase(cleaned));
        if (IsNullDateText(r)) return "null";
        if (r != FHelper->CurrentDateKeyword()) return QuotedLiteral(ConvertDate(name, v));
        return r;
    }
    if (FieldType(index) == TFieldType::ftBoolean) {
        if (value.empty() || MatchesNullIf(name, value)) return "null";
        return ParseBoolean(value);
    }
    if (IsNumericField(name)) {
        const std::string cleaned = WithoutLineBreaks(ReplaceAll(v, "'&", "&"));
        const std::string r = Trim(LowerCase(cleaned));
        if (r == "null" || r == "n/a" || r == "na" || r == "nan" || r == "-" || r == "--" || r.empty()) return "null";
        return ParseNumber(index, cleaned, "SQL");  // "(123)" stays negative
    }
    if (v == "null") return "null";
    return QuotedLiteral(ReplaceAll(v, "'&", "&"));
}

std::string TSqlCreator::Render(const std::string& statement, const std::vector<std::string>& literals,
                                const std::vector<bool>& set) const {
    std::string out;
    out.reserve(statement.size() + 64);
    for (size_t i = 0; i < statement.size();) {
        if (statement[i] != ':') {
            out += statement[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < statement.size() && IsParamChar(statement[end])) ++end;
        const std::string_view token(statement.data() + i + 1, end - i - 1);
        bool replaced = false;
        for (size_t f = 0; f < FParamNames.size() && !replaced; ++f) {
            if (FParamNames[f] == token && f < set.size() && set[f]) {
                out += literals[f];
                replaced = true;
            }
        }
        if (!replaced) out.append(statement, i, end - i);
        i = end;
    }
    return out;
}

std::string TSqlCreator::SubstituteValue(const std::string& statement, size_t index, const std::string& value) {
    std::vector<std::string> literals(FParamNames.size());
    std::vector<bool> set(FParamNames.size(), false);
    literals[index] = Literal(index, value);
    set[index] = true;
    return Render(statement, literals, set);
}

}  // namespace dalvera
