/*
 * Maps source field-type names to the type texts of the destination's DDL. DBFTypeTable builds the
 * fixed DBF table once. SelectKind points the map at it only for the "dbf" kind, and MapType looks
 * keys up in it. BuildFieldTypes splits each name=type line, stores the mapped type under the name
 * in source order, and then AdjustForKind lets a registered helper for the kind rewrite the whole
 * list.
 */
#include "destination/UFieldTypeMap.h"

#include "destination/UDBHelper.h"
#include "destination/UDBObjectFactory.h"
#include "platform/ULog.h"
#include "platform/URttiUtil.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

const TNameValueList& DBFTypeTable() {
    // The lambda fills the static table once, on first use. Since the table lives to the end of
    // the program, FTable can keep a pointer to it.
    static const TNameValueList table = [] {
        TNameValueList t;
        for (const auto& [key, type] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"integer", "integer"},
                 {"largeint", "numeric"},
                 {"bytes", "varchar(254)"},
                 {"boolean", "logical"},
                 {"string", "varchar(254)"},
                 {"datetime", "datetime"},
                 {"date", "date"},
                 {"time", "datetime"},
                 {"timestamp", "datetime"},
                 {"float", "float"},
                 {"blob", "blob"},
                 {"widestring", "varchar(254)"},
                 {"memo", "memo"},
                 {"unknown", "varchar(254)"}})
            t.SetValue(key, type);
        return t;
    }();
    return table;
}

// Gives one name=value line per entry, for the debug log.
std::string ListText(const TNameValueList& list) {
    std::string text;
    for (const auto& [name, value] : list) text += name + "=" + value + "\n";
    return text;
}

}  // namespace

void TFieldKindTypeMap::SelectKind(const std::string& kind) {
    FKind = LowerCase(TDBObjectFactory::NormalizeKind(kind));
    FTable = FKind == "dbf" ? &DBFTypeTable() : nullptr;
}

std::string TFieldKindTypeMap::KeyOf(const std::string& fieldTypeName) {
    // For example, "ftLargeint" gives the key "largeint", which the DBF table maps to "numeric".
    return ReplaceAll(LowerCase(fieldTypeName), "ft", "");
}

std::string TFieldKindTypeMap::MapType(const std::string& fieldTypeName) const {
    if (FTable == nullptr) return {};
    const std::string key = KeyOf(fieldTypeName);
    // The setting is checked before the table, so when it is set it replaces the table's
    // "varchar(254)" for text fields.
    if (key == "string" && !AppSettings().DefaultFieldType.empty()) return AppSettings().DefaultFieldType;
    if (FTable->Contains(key)) return FTable->Value(key);
    // For example, a type name with no DBF row, or an empty one, falls back to "varchar(254)".
    return FTable->Value("unknown");
}

bool DBFFormatHasVisualFoxProTypes(const std::string& dbfFormat) {
    return SameText(dbfFormat, "dfVisualFoxPro") || SameText(dbfFormat, "dfAuto");
}

void AdjustDBFFieldTypes(TNameValueList& types, const std::string& dbfFormat) {
    // Visual FoxPro and "dfAuto" keep the mapped texts unchanged.
    if (DBFFormatHasVisualFoxProTypes(dbfFormat)) return;
    for (size_t i = 0; i < types.Size(); ++i) {
        std::string& value = types[i].second;
        const std::string lower = LowerCase(value);
        if (lower.find("varchar") != std::string::npos) {
            value = lower == "varchar(255)" ? "char(254)" : lower.substr(lower.find("var") + 3);
        } else if (lower.find("datetime") != std::string::npos) {
            value = "date";
        } else if (lower == "integer" || lower == "double" || lower == "float") {
            value = "numeric";
        }
    }
}

void TTableCreateHelper::BuildFieldTypes(const std::vector<std::string>& types, const std::string& kind) {
    TypeMap.SelectKind(kind);
    TLogger& log = TLog::GetLogger();
    log.Debug("Source DB Type: Query");
    std::string source;
    for (const std::string& line : types) source += line + "\n";
    log.Debug(source);
    FieldTypesOut.Clear();
    for (const std::string& line : types) {
        // A line with no '=' becomes a field name with an empty type, which maps like any unlisted
        // type.
        const size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string type = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        FieldTypesOut.SetValue(name, TypeMap.MapType(type));
    }
    // The adjustment runs after every line has been mapped, so the helper sees the complete list.
    // For a kind other than DBF, every value is still "" at this point.
    AdjustForKind(kind);
    log.Debug("Dest DB Type: " + kind);
    log.Debug(ListText(FieldTypesOut));
}

void TTableCreateHelper::AdjustForKind(const std::string& kind) {
    const std::string name = TDBObjectFactory::ConventionClassName(kind, "DBHelper");
    // A kind with no registered helper class keeps the mapped texts as they are.
    if (!TRttiUtil::IsRegistered(name)) return;
    std::unique_ptr<TDBHelper> helper = TRttiUtil::CreateAs<TDBHelper>(name, "TDBHelper");
    helper->AdjustFieldTypes(FieldTypesOut);
}

}  // namespace dalvera
