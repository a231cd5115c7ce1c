// What every table must satisfy after anything happened to the program that wrote it (a kill, a
// full disk, a concurrent writer): it opens, holds every record its header counts, and two
// independent readers see the same records.
#pragma once

#include <string>
#include <vector>

namespace dalvera::test {

struct TTableSnapshot {
    bool opened = false;              // false: the engine could not open the table (error says why)
    std::string error;
    std::vector<std::string> fields;  // field names in table order (system fields left out)
    // Every record in file order: the field texts joined by '|', memo text included, CR and LF
    // written as "\r" and "\n"; a deleted record starts with '*'.
    std::vector<std::string> records;
    std::vector<std::string> Live() const;  // the records not deleted
    int indexTags = 0;       // tags of the production index that were walked
    bool indexMark = false;  // an index mark was left behind (a writer died in an index update)
};

// Opens the table with the engine (read-only, shared) and checks that the file holds every record
// the header counts and that every record is flagged live or deleted; with withDbfread, python3
// dbfread must read the same live records. A table with a production index is also opened for
// writing, as the next writer would open it, in a copy of its folder (the table itself is never
// written): that open must deal with an index mark left behind, and then every tag must hold
// every record exactly once (deleted ones keep their keys), in key order, with the entries
// REINDEX builds. Failures are reported through gtest, naming the table; the snapshot is returned
// for the caller's own checks. afterKill: the writer was killed, so records it wrote but had not
// yet counted in the header may follow the counted ones; they are not part of the table, and
// dbfread (which reads up to the end-of-file mark) is held to the counted records.
TTableSnapshot CheckTableConsistent(const std::string& path, bool withDbfread, bool afterKill = false);

// A row as a snapshot record of it: the texts joined by '|'.
std::string RowText(const std::vector<std::string>& fields);

}  // namespace dalvera::test
