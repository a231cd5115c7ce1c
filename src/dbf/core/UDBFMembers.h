// A parsed table definition handed to the table-file handler by the DDL layer: the columns of a
// table to create or the one column to add, drop or alter, and the index definitions (the
// constraints of the statement).
#pragma once

#include <string>
#include <vector>

namespace dalvera {

struct TDBFColumnDef {
    std::string name;
    std::string typeName;  // DDL type word: "CHAR", "NUMERIC", "DATE", "LOGICAL", ...
    bool autoIncrement = false;
    int length = 0;  // 0 or less: the type's default length (the DDL parser gives -1 when absent)
    int scale = 0;   // less than 0: not given
    bool notNull = false;
    std::string defaultValue;  // the DEFAULT token as written ("NULL" for a bare NULL); empty: none
};

// What a constraint of a statement asks for.
enum class TDBFConstraintKind { ckPrimaryKey = 0, ckUnique = 1, ckCheck = 2, ckForeignKey = 3 };

struct TDBFIndexDef {
    bool notProduction = false;  // set for definitions kept out of the production index
    std::string name;            // tag name
    std::vector<int> fieldNos;
    TDBFConstraintKind kind = TDBFConstraintKind::ckPrimaryKey;
    std::vector<bool> descending;  // per entry of fieldNos; empty: all ascending
};

struct TDBFMembers {
    std::vector<TDBFColumnDef> columns;
    std::vector<TDBFIndexDef> indexes;
};

}  // namespace dalvera
