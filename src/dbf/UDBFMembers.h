// A parsed table definition handed to the table-file handler by the DDL layer: the columns of a
// table to create or the one column to add, drop or alter, and the index definitions.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

struct TDBFColumnDef {
    std::string name;
    std::string typeName;  // DDL type word: "CHAR", "NUMERIC", "DATE", "LOGICAL", ...
    bool autoIncrement = false;
    int length = 0;  // 0 or less: the type's default length
    int scale = 0;
    bool notNull = false;
};

struct TDBFIndexDef {
    bool notProduction = false;  // set for definitions kept out of the production index
    std::string name;            // tag name
    std::vector<int> fieldNos;
};

struct TDBFMembers {
    std::vector<TDBFColumnDef> columns;
    std::vector<TDBFIndexDef> indexes;
};

}  // namespace dalvera
