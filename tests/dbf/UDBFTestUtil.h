// Helpers shared by the DBF handler tests.
#pragma once

#include <string>
#include <vector>

#include "dbf/UDBFDBase.h"
#include "dbf/UDBFMembers.h"

namespace dalvera::test {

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

inline std::vector<TDBFValue> Texts(const std::vector<std::string>& texts) {
    std::vector<TDBFValue> v;
    for (const std::string& t : texts) v.push_back(t.empty() ? TDBFValue::Null() : TDBFValue::Text(t));
    return v;
}

// Every live record as its field texts joined by '|' (memo fields as "<memo>").
inline std::vector<std::string> Rows(TDBFDBase& t, bool withDeleted = false) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.ReadRecord()) break;
        if (t.GetRecordDeleted() && !withDeleted) continue;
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

}  // namespace dalvera::test
