/*
 * Bridges the key-expression function table to SQLite. The constructor makes one description per
 * function and argument count. Register hands each description to sqlite3_create_function_v2 as
 * user data. Call, the single callback, recovers that description, converts the SQLite arguments
 * to TDBFValue, runs the table's Execute and converts the result back. SQLite keeps raw pointers
 * into the description vector, so the vector is filled only in the constructor and must stay in
 * place while any connection uses it.
 */
#include "dbf/expr/UDBFFunctionManager.h"

#include <sqlite3.h>

#include <exception>

#include "dbf/core/UDBFErrors.h"
#include "dbf/expr/UDBFFunctions.h"

namespace dalvera {

namespace {

// SQLite integer, float, text and blob map to the matching TDBFValue kinds, and NULL becomes null.
// Texts and blobs are copied by byte count, so embedded zero bytes survive. A null data pointer is
// read as an empty value.
TDBFValue FromSqlite(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return TDBFValue::Integer(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return TDBFValue::Float(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return TDBFValue::Text(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return TDBFValue::Blob(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))));
        }
        default: return TDBFValue::Null();
    }
}

void ToSqlite(sqlite3_context* ctx, const TDBFValue& v) {
    switch (v.kind) {
        case TDBFValueKind::vkInteger: sqlite3_result_int64(ctx, v.i); break;
        case TDBFValueKind::vkFloat: sqlite3_result_double(ctx, v.f); break;
        case TDBFValueKind::vkText:
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. This is needed because v is a
            // temporary that Call owns.
            sqlite3_result_text64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case TDBFValueKind::vkBlob: sqlite3_result_blob64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
        case TDBFValueKind::vkNone: sqlite3_result_null(ctx); break;
    }
}

// Exceptions must not cross into SQLite's C code, so each one becomes an SQL error. Out of memory
// is reported as such. Any other std::exception ends the statement with its message, where length
// -1 means the text runs up to its terminating zero.
void Call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* desc = static_cast<const TDBFFunctionDesc*>(sqlite3_user_data(ctx));
    try {
        std::vector<TDBFValue> args;
        args.reserve(static_cast<std::size_t>(argc));
        for (int k = 0; k < argc; ++k) args.push_back(FromSqlite(argv[k]));
        ToSqlite(ctx, desc->Functions->Execute(*desc->Info, args));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

}  // namespace

// SQLite registers a scalar function per name and exact argument count. A function taking 1 to 4
// arguments, such as STR, therefore gets four descriptions.
TDBFFunctionManager::TDBFFunctionManager(const TDBFFunctions& functions) {
    for (const auto& info : functions.Items())
        for (int n = info.MinArgs; n <= info.MaxArgs(); ++n) FDescs.push_back({&info, &functions, n});
}

void TDBFFunctionManager::Register(sqlite3* db) const {
    for (const auto& d : FDescs) {
        // The description's address becomes the user data that Call reads back. It points into
        // FDescs, so the vector must not be resized after registration.
        const int rc = sqlite3_create_function_v2(db, d.Info->Name.c_str(), d.ArgCount,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                  const_cast<TDBFFunctionDesc*>(&d), Call, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = "Cannot register the SQL function ";
            msg.append(d.Info->Name);
            msg.append(": ");
            msg.append(sqlite3_errmsg(db));
            throw EDBFError(msg);
        }
    }
}

void RegisterDBFFunctions(sqlite3* db) {
    // The descriptions outlive every connection: they belong to the process-wide table.
    static const TDBFFunctionManager manager(TDBFFunctions::Default());
    manager.Register(db);
}

}  // namespace dalvera
