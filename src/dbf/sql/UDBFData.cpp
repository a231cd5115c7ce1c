/*
 * Opens one table with a handler for its detected or configured format, maps each non-system field
 * to an SQL column with a declared type and check class, and caches per-column local sort indexes.
 * Each cached index is stored with a stamp of the table (record count, this connection's writes,
 * file size and modification time). It is rebuilt whenever the current stamp differs.
 */
#include "dbf/sql/UDBFData.h"

#include <sys/stat.h>

#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/table/UDBFFormatDetect.h"

namespace dalvera {

// Each inner quote is doubled, so a"b becomes "a""b", keeping the name a single identifier.
std::string QuoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

bool IsVisualFoxPro(const TDBFDBase& h) { return h.Format() == TDBFFormat::dfVisualFoxPro; }

}  // namespace

std::string DeclaredTypeOf(const TDBFDBase& h, int f) {
    const char type = h.GetFieldType(f);
    const std::uint32_t length = h.GetFieldLength(f);
    const unsigned decimals = h.GetFieldNumDecimal(f);
    switch (type) {
        case 'C':
        case 'V': return "VARCHAR(" + std::to_string(length) + ")";
        case 'M': return "TEXT";
        case 'I':
        case '+': return "INTEGER";
        case 'Y': return "MONEY";
        case 'O': return "DOUBLE";
        case 'B': return IsVisualFoxPro(h) ? "DOUBLE" : "BLOB";
        case 'N':
        case 'F':
            // With decimals the field keeps its length and scale: length 10, decimals 2 gives
            // "NUMERIC(10, 2)"; with zero decimals it is an integer column.
            return decimals > 0 ? "NUMERIC(" + std::to_string(length) + ", " + std::to_string(decimals) + ")" : "BIGINT";
        case 'D': return "DATE";
        case 'T':
        case '@': return "DATETIME";
        case 'L': return "BOOLEAN";
        case '0': return "VARBYTES(" + std::to_string(length) + ")";
        default: return "BLOB";
    }
}

TDBFData::TDBFData(const std::string& folder, const std::string& tableName, const std::string& fileName,
                   const TDBFConnectionOptions& options)
    : FTableName(tableName), FOptions(options) {
    TDBFFormat format = options.Format;
    // dfAuto is resolved by reading the file before the handler is chosen, since the handler class
    // depends on the format.
    if (format == TDBFFormat::dfAuto) format = DetectDBFFormat(folder + "/" + fileName);
    FHandler = NewDBFHandler(folder, fileName, format);
    // Options are set before Prepare so that preparing the table already follows them.
    FHandler->Options() = options.Handler;
    FHandler->Prepare();
    for (int f = 0; f < FHandler->GetFieldCount(); ++f) {
        if (FHandler->IsSystemField(f)) continue;
        FColumns.push_back(f);
        FNames.push_back(FHandler->GetFieldName(f));
        FDeclared.push_back(DeclaredTypeOf(*FHandler, f));
        FClasses.push_back(CheckClassOf(*FHandler, f));
    }
}

TDBFData::TTableStamp TDBFData::Stamp() const {
    TTableStamp stamp;
    stamp.records = FHandler->GetRecordCount();
    stamp.writes = FWrites;
    struct stat st {};
    // If stat fails, size and mtimeNs stay -1, and only the record count and writes can reveal a
    // change.
    if (::stat(FHandler->FileName().c_str(), &st) == 0) {
        stamp.size = st.st_size;
        // Seconds and nanoseconds merge into one count: 2 s plus 5 ns gives 2000000005.
        stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

std::shared_ptr<const TVirtualDBFIndex> TDBFData::LocalIndex(int column) {
    const std::string key = FNames[Column(column)] + ";";
    const TTableStamp now = Stamp();
    auto& slot = FLocalIndexes[key];
    // A missing index or any stamp difference triggers a rebuild over the current records.
    if (!slot.second || !(slot.first == now)) {
        slot.second.reset();  // a cursor still searching the old index keeps it alive
        slot.second = std::make_shared<const TVirtualDBFIndex>(*FHandler, FieldNo(column), CheckClass(column));
        slot.first = now;
    }
    return slot.second;
}

std::string TDBFData::DeclareSql() const {
    std::string sql = "CREATE TABLE x(";
    for (size_t i = 0; i < FNames.size(); ++i) {
        if (i) sql += ", ";
        sql += QuoteIdent(FNames[i]) + " " + FDeclared[i];
    }
    return sql + ")";
}

}  // namespace dalvera
