// Helpers shared by the DBF handler tests.
#pragma once

#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbf/table/UDBFDBase.h"
#include "dbf/core/UDBFMembers.h"
#include "dbf/io/UDBFTableStream.h"
#include "platform/UFileUtil.h"

namespace dalvera::test {

// Length and scale default to 0 for types that take no size, as in Col("NOTE", "MEMO"); notNull is
// false unless asked for.
inline TDBFColumnDef Col(const std::string& name, const std::string& type, int length = 0, int scale = 0,
                         bool notNull = false) {
    TDBFColumnDef c;
    c.name = name;
    c.typeName = type;
    c.length = length;
    c.scale = scale;
    c.notNull = notNull;
    return c;
}

inline TDBFMembers Members(std::vector<TDBFColumnDef> cols) {
    TDBFMembers m;
    m.columns = std::move(cols);
    return m;
}

// An empty string becomes a null value, not an empty text, so Texts({"Bob", "2", ""}) leaves the
// third field null.
inline std::vector<TDBFValue> Texts(const std::vector<std::string>& texts) {
    std::vector<TDBFValue> v;
    for (const std::string& t : texts) v.push_back(t.empty() ? TDBFValue::Null() : TDBFValue::Text(t));
    return v;
}

// Every live record as its field texts joined by '|' (memo fields as "<memo>").
inline std::vector<std::string> Rows(TDBFDBase& t, bool withDeleted = false) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        // A record that cannot be read ends the list instead of being skipped.
        if (!t.ReadRecord()) break;
        if (t.GetRecordDeleted() && !withDeleted) continue;
        // Only reached for a deleted record when withDeleted is set; its row then starts with "*".
        std::string row = t.GetRecordDeleted() ? "*" : "";
        for (int i = 0; i < t.GetFieldCount(); ++i) {
            if (t.IsSystemField(i)) continue;
            if (i) row += '|';
            row += t.GetFieldTypeIsMemo(t.GetFieldType(i)) ? "<memo>" : t.GetFieldAsString(i);
        }
        rows.push_back(row);
    }
    return rows;
}

// Whether another open file description could take the write lock of the table file now.
inline bool WriteLockFree(const std::string& path) {
    // A second descriptor is opened on the file because F_OFD_GETLK reports only locks held
    // through other open file descriptions, so the handler's own lock on kWriteLockByte shows up
    // as a conflict.
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = TDBFTableStream::kWriteLockByte;
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(fd.Get(), F_OFD_GETLK, &fl), 0);
    // The query leaves l_type as F_UNLCK only when no other description holds a conflicting lock
    // on that one byte.
    return fl.l_type == F_UNLCK;
}

}  // namespace dalvera::test
