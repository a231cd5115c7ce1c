#include "dataaccess/USQLiteProvider.h"

#include <sqlite3.h>

#include "dataaccess/UUniMetaData.h"
#include "platform/UExceptions.h"

namespace dalvera {

void SplitDeclaredType(const std::string& declared, std::string& name, long long& length, long long& scale) {
    length = scale = -1;
    const size_t open = declared.find('(');
    name = Trim(declared.substr(0, open));
    if (open == std::string::npos) return;
    const size_t close = declared.find(')', open);
    const std::string inside = declared.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const size_t comma = inside.find(',');
    long long v = 0;
    if (TryStrToInt(inside.substr(0, comma), v)) length = v;
    if (comma != std::string::npos && TryStrToInt(inside.substr(comma + 1), v)) scale = v;
}

namespace {

struct TStmt {
    sqlite3_stmt* stmt = nullptr;
    TStmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw EDalveraError(sqlite3_errmsg(db));
    }
    ~TStmt() { sqlite3_finalize(stmt); }
    bool Step() { return sqlite3_step(stmt) == SQLITE_ROW; }
    std::string Text(int i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        return t != nullptr ? reinterpret_cast<const char*>(t) : "";
    }
    long long Int(int i) { return sqlite3_column_int64(stmt, i); }
};

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool Matches(const TDAOptions& restrictions, const std::string& column, const std::string& value) {
    auto it = restrictions.find(column);
    return it == restrictions.end() || it->second.empty() || SameText(it->second, value);
}

class TSQLiteSession : public TDASession {
public:
    TSQLiteSession(const TDAConnectParams& params) : FCatalog(params.Database) {
        const int flags = params.Options.at("ReadOnly") == "True" ? SQLITE_OPEN_READONLY
                                                                   : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        if (sqlite3_open_v2(params.Database.c_str(), &FDb, flags, nullptr) != SQLITE_OK) {
            const std::string message = FDb != nullptr ? sqlite3_errmsg(FDb) : "out of memory";
            sqlite3_close_v2(FDb);  // statements still open keep it until they finish
            throw EDalveraError("Cannot open database " + params.Database + ". " + message);
        }
    }
    // Statements still open keep the database until they finish.
    ~TSQLiteSession() override { sqlite3_close_v2(FDb); }
    sqlite3* Db() override { return FDb; }
    std::string ServerVersion() const override { return sqlite3_libversion(); }

    TDAMetaRows MetaData(const std::string& kind, const TDAOptions& r) override {
        TDAMetaRows rows;
        std::vector<std::pair<std::string, std::string>> tables;  // name, type
        TStmt list(FDb, "select name, type from sqlite_master where type in ('table','view') and name not like 'sqlite_%' order by rowid");
        while (list.Step()) tables.emplace_back(list.Text(0), UpperCase(list.Text(1)));
        if (SameText(kind, "Tables")) {
            for (auto& [name, type] : tables) {
                if (!Matches(r, "TABLE_NAME", name) || !Matches(r, "TABLE_TYPE", type)) continue;
                rows.push_back({{"TABLE_CATALOG", TDAValue::Text(FCatalog)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                                {"TABLE_NAME", TDAValue::Text(name)}, {"TABLE_TYPE", TDAValue::Text(type)}});
            }
        } else if (SameText(kind, "Columns")) {
            for (auto& [table, type] : tables) {
                if (!Matches(r, "TABLE_NAME", table)) continue;
                TStmt info(FDb, "pragma table_info(" + Quoted(table) + ")");
                while (info.Step()) {
                    const std::string column = info.Text(1);
                    if (!Matches(r, "COLUMN_NAME", column)) continue;
                    std::string typeName;
                    long long length, scale;
                    SplitDeclaredType(info.Text(2), typeName, length, scale);
                    TDAMetaRow row{{"TABLE_CATALOG", TDAValue::Text(FCatalog)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                                   {"TABLE_NAME", TDAValue::Text(table)}, {"COLUMN_NAME", TDAValue::Text(column)},
                                   {"POSITION", TDAValue::Int(info.Int(0))}, {"DATA_TYPE", TDAValue::Text(typeName)},
                                   {"NULLABLE", TDAValue::Int(info.Int(3) ? 0 : 1)},
                                   {"DEFAULT_VALUE", sqlite3_column_type(info.stmt, 4) == SQLITE_NULL
                                                         ? TDAValue::Null()
                                                         : TDAValue::Text(info.Text(4))}};
                    row["DATA_LENGTH"] = length >= 0 && scale < 0 ? TDAValue::Int(length) : TDAValue::Null();
                    row["DATA_PRECISION"] = scale >= 0 ? TDAValue::Int(length) : TDAValue::Null();
                    row["DATA_SCALE"] = scale >= 0 ? TDAValue::Int(scale) : TDAValue::Null();
                    rows.push_back(std::move(row));
                }
            }
        } else if (SameText(kind, "Indexes") || SameText(kind, "IndexColumns")) {
            const bool columns = SameText(kind, "IndexColumns");
            for (auto& [table, type] : tables) {
                if (!Matches(r, "TABLE_NAME", table) || type != "TABLE") continue;
                TStmt indexes(FDb, "pragma index_list(" + Quoted(table) + ")");
                while (indexes.Step()) {
                    const std::string index = indexes.Text(1);
                    if (!Matches(r, "INDEX_NAME", index)) continue;
                    TDAMetaRow base{{"TABLE_CATALOG", TDAValue::Text(FCatalog)}, {"TABLE_SCHEMA", TDAValue::Text("")},
                                    {"TABLE_NAME", TDAValue::Text(table)}, {"INDEX_CATALOG", TDAValue::Text(FCatalog)},
                                    {"INDEX_SCHEMA", TDAValue::Text("")}, {"INDEX_NAME", TDAValue::Text(index)}};
                    if (!columns) {
                        base["UNIQUE"] = TDAValue::Int(indexes.Int(2));
                        rows.push_back(std::move(base));
                        continue;
                    }
                    TStmt info(FDb, "pragma index_xinfo(" + Quoted(index) + ")");
                    while (info.Step()) {
                        if (info.Int(5) == 0) continue;  // not a key column
                        TDAMetaRow row = base;
                        row["COLUMN_NAME"] = TDAValue::Text(info.Text(2));
                        row["COLUMN_POSITION"] = TDAValue::Int(info.Int(0));
                        row["SORT_ORDER"] = TDAValue::Text(info.Int(3) ? "DESC" : "ASC");
                        rows.push_back(std::move(row));
                    }
                }
            }
        } else {
            throw EDalveraError("Unsupported metadata kind");
        }
        return rows;
    }

private:
    sqlite3* FDb = nullptr;
    std::string FCatalog;
};

}  // namespace

std::vector<TDAOptionInfo> TSQLiteProvider::Options() const {
    return {{"ReadOnly", TDAOptionInfo::TKind::Boolean, "False", {}}};
}

std::unique_ptr<TDASession> TSQLiteProvider::Connect(const TDAConnectParams& params) {
    return std::make_unique<TSQLiteSession>(params);
}

void RegisterBuiltInProviders() { TDAProvider::Register(std::make_unique<TSQLiteProvider>()); }

}  // namespace dalvera
