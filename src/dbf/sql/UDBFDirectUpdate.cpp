#include "dbf/sql/UDBFDirectUpdate.h"

#include <sqlite3.h>

#include <charconv>
#include <memory>

#include "dataaccess/UUniQuery.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/sql/UDBFDatabase.h"
#include "dbf/sql/UDBFDirectValue.h"
#include "dbf/sql/USqlCursor.h"
#include "platform/UStrUtil.h"

namespace dalvera {

bool ParseSimpleUpdate(const std::string& sql, TDBFUpdateShape& shape) {
    TSqlCursor c(sql);
    shape = TDBFUpdateShape();
    if (!c.Word("update") || !c.Name(shape.Table) || !c.Word("set")) return false;
    do {
        std::string column, p;
        if (!c.Name(column) || !c.Symbol('=') || !c.Placeholder(p)) return false;
        shape.Columns.push_back(column);
        shape.Placeholders.push_back(p);
    } while (c.Symbol(','));
    if (!c.Word("where") || !c.Name(shape.KeyColumn) || !c.Symbol('=') || !c.Placeholder(shape.KeyPlaceholder) ||
        !c.AtEnd())
        return false;
    // One distinct parameter per column, and the key is not changed by the statement itself.
    for (std::size_t i = 0; i < shape.Columns.size(); ++i) {
        if (SameText(shape.Columns[i], shape.KeyColumn) || SameText(shape.Placeholders[i], shape.KeyPlaceholder))
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (SameText(shape.Columns[i], shape.Columns[j]) || SameText(shape.Placeholders[i], shape.Placeholders[j]))
                return false;
    }
    return true;
}

TDBFDirectUpdate::TDBFDirectUpdate(TDBFDatabase& database, std::string sql) : FDatabase(database), FSql(std::move(sql)) {
    FPlain = ParseSimpleUpdate(FSql, FShape);
}

TDBFDirectUpdate::~TDBFDirectUpdate() { sqlite3_finalize(FAffinity); }

bool TDBFDirectUpdate::Resolve(const std::vector<TDAParam>& params) {
    TDBFData* data = FDatabase.Data(FShape.Table);
    if (data == nullptr) {
        if (!FDatabase.Acquire(FShape.Table)) return false;
        data = FDatabase.Data(FShape.Table);
        if (data == nullptr) return false;
    }
    // A table withdrawn and declared again (after ALTER TABLE) may come back with other columns,
    // even at the same address: the last run's resolution is used again only while no table was
    // declared or withdrawn since.
    if (StillResolved(data, params)) return true;
    FData = nullptr;
    const auto columnOf = [&](const std::string& name) {
        for (int c = 0; c < data->ColumnCount(); ++c)
            if (SameText(data->ColumnName(c), name)) return c;
        return -1;
    };
    const auto paramOf = [&](const std::string& name) {
        for (std::size_t p = 0; p < params.size(); ++p)
            if (SameText(params[p].Name, name)) return static_cast<long>(p);
        return -1L;
    };
    FFieldNos.clear();
    FParamOf.clear();
    for (std::size_t k = 0; k < FShape.Columns.size(); ++k) {
        const int column = columnOf(FShape.Columns[k]);
        const long param = paramOf(FShape.Placeholders[k]);
        if (column < 0 || param < 0) return false;
        FFieldNos.push_back(data->FieldNo(column));
        FParamOf.push_back(static_cast<std::size_t>(param));
    }
    const int keyColumn = columnOf(FShape.KeyColumn);
    const long keyParam = paramOf(FShape.KeyPlaceholder);
    if (keyColumn < 0 || keyParam < 0) return false;
    FKey.column = keyColumn;
    FKey.fieldNo = data->FieldNo(keyColumn);
    FKey.op = TDBFSearchOp::soEqual;
    FKey.cls = data->CheckClass(keyColumn);
    FKey.fieldType = data->Handler().GetFieldType(FKey.fieldNo);
    FKeyParam = static_cast<std::size_t>(keyParam);
    FValues.resize(FFieldNos.size());
    FData = data;
    FResolvedAt = FDatabase.Declarations();
    FParamCount = params.size();
    return true;
}

bool TDBFDirectUpdate::StillResolved(const TDBFData* data, const std::vector<TDAParam>& params) const {
    if (FData == nullptr || FData != data || FResolvedAt != FDatabase.Declarations() || FParamCount != params.size())
        return false;
    // The parameters found then still carry the names they were found by (the same list).
    for (std::size_t k = 0; k < FParamOf.size(); ++k)
        if (params[FParamOf[k]].Name != FShape.Placeholders[k]) return false;
    return params[FKeyParam].Name == FShape.KeyPlaceholder;
}

namespace {

// A whole number of up to 18 digits with an optional minus sign and nothing else: SQLite's
// numeric affinity makes exactly that integer of it.
bool PlainInteger(const std::string& text, std::int64_t& value) {
    const std::size_t digits = text.size() - (!text.empty() && text[0] == '-' ? 1 : 0);
    if (digits == 0 || digits > 18) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool TDBFDirectUpdate::KeyConstraint(const TDAParam& param) {
    // The common cases need no conversion through SQLite: a text against a text column, a whole
    // number's digits against a numeric column (TDBFConstraint::SetValue gives the same).
    using K = TSqlCell::TKind;
    const TDAValue& v = param.Value;
    if (v.Kind() == TDAValue::TKind::Text) {
        std::int64_t i = 0;
        if (FKey.cls == TDBFCheckClass::ccText) {
            FKey.never = false;
            FKey.checkable = true;
            FKey.value.kind = K::Text;
            FKey.value.s.assign(v.Bytes());
            return true;
        }
        if (FKey.cls == TDBFCheckClass::ccNumber && PlainInteger(v.Bytes(), i)) {
            FKey.never = false;
            FKey.checkable = true;
            FKey.value.kind = K::Integer;
            FKey.value.i = i;
            return true;
        }
    }
    if (FAffinity == nullptr &&
        sqlite3_prepare_v2(FDatabase.Db(), "SELECT ?1", -1, &FAffinity, nullptr) != SQLITE_OK)
        return false;
    int rc = SQLITE_OK;
    switch (v.Kind()) {
        case TDAValue::TKind::Null: rc = sqlite3_bind_null(FAffinity, 1); break;
        case TDAValue::TKind::Int: rc = sqlite3_bind_int64(FAffinity, 1, v.AsInt()); break;
        case TDAValue::TKind::Float: rc = sqlite3_bind_double(FAffinity, 1, v.AsFloat()); break;
        case TDAValue::TKind::Text:
            rc = sqlite3_bind_text64(FAffinity, 1, v.Bytes().data(), v.Bytes().size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        case TDAValue::TKind::Blob:
            rc = sqlite3_bind_blob64(FAffinity, 1, v.Bytes().data(), v.Bytes().size(), SQLITE_STATIC);
            break;
    }
    struct TReset {
        sqlite3_stmt* s;
        ~TReset() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{FAffinity};
    if (rc != SQLITE_OK || sqlite3_step(FAffinity) != SQLITE_ROW) return false;
    // A protected copy of the value as the statement holds it; SetValue applies the comparison's
    // affinity to it as SQLite does.
    std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> value(sqlite3_value_dup(sqlite3_column_value(FAffinity, 0)),
                                                                       sqlite3_value_free);
    if (!value) return false;
    FKey.SetValue(value.get());
    return true;
}

bool TDBFDirectUpdate::Execute(const std::vector<TDAParam>& params, long long& rowsAffected) {
    if (!FPlain || !Resolve(params) || !KeyConstraint(params[FKeyParam])) return false;
    TDBFDBase& h = FData->Handler();
    rowsAffected = 0;
    if (FKey.never) return true;  // "k = NULL" holds for no record
    if (!FKey.checkable || !FKey.IndexValue(FIndexValue)) return false;
    h.First();  // takes records other programs appended since
    FCandidates.clear();
    try {
        if (!h.IndexedSearch(FKey.fieldNo, FKey.op, FIndexValue, FCandidates)) return false;
    } catch (const EConvertError&) {
        return false;  // the value makes no key of this field: SQLite's scan decides
    }
    // Every record is judged before any is changed: one the engine cannot judge as SQLite would
    // leaves the whole statement to SQLite.
    FMatches.clear();
    for (const std::int64_t r : FCandidates) {
        if (r >= h.GetRecordCount()) continue;
        h.SetRecno(r);
        if (!h.ReadRecord() || h.GetRecordDeleted()) continue;
        switch (FKey.Decide(h, FScratch)) {
            case TDBFConstraint::TDecision::tdYes: FMatches.push_back(r); break;
            case TDBFConstraint::TDecision::tdNo: break;
            case TDBFConstraint::TDecision::tdUnknown: return false;
        }
    }
    for (std::size_t k = 0; k < FFieldNos.size(); ++k) AssignDirectValue(FValues[k], params[FParamOf[k]].Value);
    for (const std::int64_t r : FMatches) {
        h.SetRecno(r);
        if (!h.ReadRecord()) continue;
        FData->NoteWrite();
        h.EditFields(FFieldNos, FValues);
        ++rowsAffected;
    }
    return true;
}

}  // namespace dalvera
