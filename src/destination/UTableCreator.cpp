#include "destination/UTableCreator.h"

#include <algorithm>
#include <cctype>

#include "dataaccess/UUniConnection.h"
#include "destination/UDBLogon.h"
#include "destination/UFieldTypeMap.h"
#include "destination/USqlCreator.h"
#include "platform/ULog.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

const char* const kCrLf = "\r\n";

// The longest prefix of text of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

TTableCreator::TTableCreator()
    : QuoteCharsRemoved{"\"", "[", "]"},
      CharsRemoved{"(", ")", "'", "#", "$"},
      CharsToUnderscore{" ", "\t", "|", "/", ".", ",", ";", ":", "-", "+", "<br/>", "<br>"},
      WideCharsToUnderscore{"\xEF\xBC\x88", "\xEF\xBC\x89"} {}

TTableCreator::~TTableCreator() = default;

void TTableCreator::Initialize() {
    FillTypeChoices();
    FillLobTypes();
    FHelper = CreateHelper();
    DefaultTypeChoices = {LowerCase(DefaultType), LowerCase(FHelper->TextLobTypeName())};
    if (!AppSettings().DefaultFieldType.empty()) DefaultType = AppSettings().DefaultFieldType;
}

void TTableCreator::SetExecutor(TUniSqlExecutor* executor, TUniConnection* connection) {
    FExecutor = executor;
    FConnection = connection;
}

std::string TTableCreator::ApplyDottedNameRule(const std::string& name) {
    if (name.find('.') == std::string::npos) return name;
    const std::vector<std::string> segments = SplitAt(Trim(name), '.');
    std::string result = name;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const std::string& s = segments[i];
        const std::string& next = segments[i + 1];
        const size_t dash = s.find('-');
        if (s == next + "s") {
            const size_t at = result.find(s + ".");
            result = at == std::string::npos ? std::string() : result.substr(at + s.size() + 1);
        } else if (dash != std::string::npos && next.compare(0, s.size() - dash - 1, s, dash + 1) == 0 &&
                   next.size() >= s.size() - dash - 1) {
            const size_t at = result.find(s);
            if (at != std::string::npos) result = result.substr(0, at) + s.substr(0, dash) + result.substr(at + s.size());
        }
    }
    return result;
}

std::string TTableCreator::CleanName(const std::string& name, bool dotted, size_t maxLength) const {
    std::string s = Trim(name);
    for (const std::string& c : QuoteCharsRemoved) s = ReplaceAll(std::move(s), c, "");
    for (const std::string& c : CharsRemoved) s = ReplaceAll(std::move(s), c, "");
    if (dotted) s = ApplyDottedNameRule(s);
    // The line-break tags first: "/" is itself on the list and would break "<br/>" apart.
    std::vector<std::string> order = CharsToUnderscore;
    std::stable_partition(order.begin(), order.end(), [](const std::string& c) { return c.size() > 1; });
    for (const std::string& c : order) s = ReplaceAll(std::move(s), c, "_");
    for (const std::string& c : WideCharsToUnderscore) s = ReplaceAll(std::move(s), c, "_");
    // FinalName before the cut: a name it shortens keeps more of its characters.
    return CutUtf8(FinalName(s), maxLength);
}

std::string TTableCreator::NormalizeTableName(const std::string& name) const {
    return CleanName(name, false, MaxTableNameLength());
}

std::string TTableCreator::NormalizeFieldName(const std::string& name) const {
    return CleanName(name, true, MaxFieldNameLength());
}

std::string TTableCreator::NameError(const std::string& name, const char* what, size_t maxLength) const {
    if (name.size() > maxLength)
        return std::string(what) + " length can not > " + std::to_string(maxLength) + ".";
    std::string found;
    for (const auto* list : {&CharsRemoved, &CharsToUnderscore})
        for (const std::string& c : *list)
            if (name.find(c) != std::string::npos) found += c + " ";
    if (found.empty()) return {};
    return std::string(what) + " can not contain char \" " + found + "\".";
}

std::string TTableCreator::TableNameError(const std::string& name) const {
    return NameError(name, "Table Name", MaxTableNameLength());
}

std::string TTableCreator::FieldNameError(const std::string& name) const {
    return NameError(name, "Field Name", MaxFieldNameLength());
}

std::string TTableCreator::IndexNameError(const std::string& name) const {
    return NameError(name, "Index Name", MaxFieldNameLength());
}

std::string TTableCreator::NextFreeName(const std::string& name, const std::vector<std::string>& used,
                                        size_t maxLength) {
    if (!ContainsName(used, name)) return name;
    for (size_t n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        if (suffix.size() >= maxLength) return name;  // no room left for a number; cannot happen at 10
        const std::string candidate = CutUtf8(name, maxLength - suffix.size()) + suffix;
        if (!ContainsName(used, candidate)) return candidate;
    }
}

std::string TTableCreator::UniqueFieldName(std::string name, std::vector<std::string>& used) const {
    while (ContainsName(used, name)) name = TSqlCreator::UniqueName(name, MaxFieldNameLength(), 4);
    used.push_back(name);
    return name;
}

std::string TTableCreator::TableNameForDDL() const {
    return FHelper->QualifiedName(FTableInfo->SchemaName, FTableInfo->TableName);
}

std::string TTableCreator::DropTableStatement() const { return "drop table " + TableNameForDDL(); }

void TTableCreator::BuildStatements() {
    if (FTableInfo == nullptr) throw ETableCreateError("No table description to create");
    const TTableInfo& info = *FTableInfo;
    const size_t maxName = MaxFieldNameLength();

    // Not-null marks: primary-key columns and the column of a single-column unique index.
    TNameList notNull;
    for (const std::string& column : info.Columns)
        if (TTableInfo::TextBool(info.PrimaryKeyFlags.Value(column))) notNull.Add(column);
    for (const auto& [index, columns] : info.IndexColumns)
        if (SameText(info.IndexKinds.Value(index), "UNIQUE") && columns.find(',') == std::string::npos)
            notNull.Add(Trim(columns));

    ColumnNames.clear();
    TNameValueList finalNames;  // entered name -> final name (the first of a repeated name)
    std::string statement = "create table " + TableNameForDDL() + " (" + kCrLf;
    std::vector<std::string> keyColumns;
    for (const std::string& column : info.Columns) {
        const std::string name = NextFreeName(CutUtf8(column, maxName), ColumnNames, maxName);
        ColumnNames.push_back(name);
        if (!finalNames.Contains(column)) finalNames.SetValue(column, name);
        std::string type = info.ColumnTypes.Value(column);
        if (Trim(type).empty()) type = DefaultType;
        statement += FHelper->QuoteName(name) + " " + MapColumnType(type);
        const std::string defaultValue = info.DefaultValues.Value(column);
        if (!defaultValue.empty()) statement += DefaultClause(defaultValue);
        if (notNull.Contains(column)) statement += " not null ";
        if (TTableInfo::TextBool(info.AutoIncrementFlags.Value(column))) statement += AutoIncrementClause();
        statement += std::string(",") + kCrLf;
        if (TTableInfo::TextBool(info.PrimaryKeyFlags.Value(column))) keyColumns.push_back(FHelper->QuoteName(name));
    }
    if (!keyColumns.empty() && UpperCase(statement).find("PRIMARY KEY") == std::string::npos) {
        std::string keyName = "pk_" + ReplaceAll(WithoutBlanks(info.TableName), "-", "_");
        statement += "CONSTRAINT " + CutUtf8(keyName, maxName) + " PRIMARY KEY(" + JoinText(keyColumns, ",") + ")";
    } else {
        statement = TrimRight(statement);
        if (!statement.empty() && statement.back() == ',') statement.pop_back();
    }
    statement += std::string(kCrLf) + ")" + TableSuffix();
    CreateStatement = statement;

    IndexStatements.clear();
    std::vector<std::string> indexNames;
    for (const auto& [index, columnsText] : info.IndexColumns) {
        std::vector<std::string> columns;
        bool hasKeyColumn = false;
        for (const std::string& part : SplitAt(columnsText, ',')) {
            const std::string column = Trim(part);
            if (column.empty()) continue;
            hasKeyColumn = hasKeyColumn || TTableInfo::TextBool(info.PrimaryKeyFlags.Value(column));
            const std::string final = finalNames.Contains(column) ? finalNames.Value(column) : column;
            columns.push_back(FHelper->QuoteName(final));
        }
        if (hasKeyColumn) continue;
        std::string name = KeepIndexNames() ? index : index + "_" + info.TableName;
        name = ReplaceAll(CutUtf8(WithoutBlanks(name), maxName), ".", "_");
        name = NextFreeName(name, indexNames, maxName);
        indexNames.push_back(name);
        const bool unique = SameText(info.IndexKinds.Value(index), "UNIQUE");
        IndexStatements.push_back(std::string("create ") + (unique ? "unique " : "") + "index " + IndexNameForDDL(name) +
                                  " on " + TableNameForDDL() + " (" + JoinText(columns, ",") + ")");
    }
}

std::string TTableCreator::StatementsText() const {
    std::string text = CreateStatement + kCrLf;
    for (const std::string& statement : IndexStatements) text += statement + kCrLf;
    return text;
}

bool TTableCreator::CreateTable() {
    BuildStatements();
    return ExecuteStatements();
}

bool TTableCreator::ExecuteStatements() {
    if (FExecutor == nullptr) throw ETableCreateError("No SQL executor to create the table with");
    BeforeCreate();
    bool created = false;
    try {
        created = FExecutor->Execute(CreateStatement);
        if (created) {
            for (const std::string& statement : IndexStatements) {
                try {
                    FExecutor->Execute(statement);
                } catch (const std::exception& e) {
                    std::string dropped = " The table was dropped again.";
                    try {
                        FExecutor->Execute(DropTableStatement());
                    } catch (const std::exception& dropError) {
                        dropped = std::string(" Dropping the table again failed too: ") + dropError.what();
                    }
                    throw ETableCreateError("Creating an index failed: " + statement + ": " + e.what() + "." + dropped);
                }
            }
        }
    } catch (...) {
        try {
            AfterCreate();
        } catch (const std::exception& e) {
            TLog::GetLogger().Error(std::string("Restoring the connection after a failed creation: ") + e.what());
        }
        throw;
    }
    AfterCreate();
    return created;
}

// ---------------------------------------------------------------------------------------------

TDBFTableCreator::TDBFTableCreator() { Initialize(); }

void TDBFTableCreator::FillTypeChoices() {
    TypeChoices = {"Varchar(254)", "Memo",     "Blob",     "Numeric", "Integer", "Double",
                   "Float",        "DateTime", "Date",     "Currency", "Logical", "General"};
    DefaultType = "Varchar(254)";
}

void TDBFTableCreator::FillLobTypes() { LobTypes = {"General", "Memo"}; }

void TDBFTableCreator::SetDBFFormat(const std::string& format) {
    FDBFFormat = SameText(format, "dfAuto") ? std::string("dfVisualFoxPro") : format;
    if (!SameText(FDBFFormat, "dfVisualFoxPro") && AppSettings().DefaultFieldType.empty()) DefaultType = "char(254)";
}

void TDBFTableCreator::SetExecutor(TUniSqlExecutor* executor, TUniConnection* connection) {
    TTableCreator::SetExecutor(executor, connection);
    if (connection != nullptr) SetDBFFormat(connection->Option("DBFFormat"));
}

void TDBFTableCreator::BeforeCreate() {
    if (FConnection == nullptr || !SameText(FConnection->Option("DBFFormat"), "dfAuto")) return;
    FConnection->Close();
    FSwitchedFrom = FConnection->Option("DBFFormat");
    FConnection->SetOption("DBFFormat", "dfVisualFoxPro");
    FConnection->Open();
}

void TDBFTableCreator::AfterCreate() {
    if (FConnection == nullptr || FSwitchedFrom.empty()) return;
    const std::string previous = FSwitchedFrom;
    FSwitchedFrom.clear();
    FConnection->Close();
    FConnection->SetOption("DBFFormat", previous);
    FConnection->Open();
}

bool TDBFTableCreator::NeedsQuoting(const std::string& name) {
    static const char* const kWords[] = {"CREATE", "DROP",    "TABLE",  "PACK",      "MEMO",   "DBF",     "ZAP",
                                         "REINDEX", "ALTER",  "ADD",    "COLUMN",    "NOT",    "NULL",    "PRIMARY",
                                         "UNIQUE", "DEFAULT", "NEXTVALUE", "STEP",   "INDEX",  "ON",      "FOREIGN",
                                         "DELETE", "CHECK",   "IN",     "COLLATE",   "CASE",   "EXCEPT"};
    if (name.empty()) return true;
    for (const char* word : kWords)
        if (SameText(name, word)) return true;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) != 0 && u < 0x80) && c != '_') return true;
    }
    return std::isdigit(static_cast<unsigned char>(name[0])) != 0;
}

std::string TDBFTableCreator::TableNameForDDL() const {
    const std::string name = Trim(TableInfo()->TableName);
    return NeedsQuoting(name) ? Helper().QuoteName(name) : name;
}

std::string TDBFTableCreator::IndexNameForDDL(const std::string& name) const {
    return NeedsQuoting(name) ? Helper().QuoteName(name) : name;
}

std::string TDBFTableCreator::DropTableStatement() const { return "drop table " + TableNameForDDL(); }

std::string TDBFTableCreator::MapColumnType(const std::string& type) const {
    return type == "varchar(255)" ? std::string("varchar(254)") : type;
}

void TDBFTableCreator::AdjustFieldTypes(TNameValueList& types) const { AdjustDBFFieldTypes(types, FDBFFormat); }

namespace {

// Base letters of U+00C0..U+017F; "_" where there is none.
const char kLatinBase[] =
    "AAAAAAACEEEEIIIIDNOOOOO_OUUUUYTs"
    "aaaaaaaceeeeiiiidnooooo_ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof(kLatinBase) - 1 == 0x180 - 0xC0, "one base letter per code point");

}  // namespace

std::string TDBFTableCreator::FinalName(const std::string& name) const {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            out += (b > ' ' && b < 0x7F) ? static_cast<char>(b) : '_';
            ++i;
            continue;
        }
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + length > name.size()) length = name.size() - i;
        char32_t cp = 0;
        if (length == 2) cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3F);
        out += (cp >= 0xC0 && cp < 0x180) ? kLatinBase[cp - 0xC0] : '_';
        i += length;
    }
    return out;
}

}  // namespace dalvera
