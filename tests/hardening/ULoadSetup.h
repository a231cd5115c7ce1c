// Tables, sources and sessions the hardening tests share: a table T (ID NUMERIC(8,0),
// NAME CHAR(30), NOTE MEMO) and source rows whose every field is derived from the ID, so that a
// record holding parts of two rows, or another row's memo, shows.
#pragma once

#include <string>
#include <vector>

namespace dalvera::test {

// The memo text of row id ("" for every fifth row; up to about 1.5 KB, so memos span blocks).
std::string MemoText(int id);
// The snapshot record of row id.
std::string SourceRecord(int id);

struct TSource {
    std::string csv;                   // header line "id,name,note", then the rows
    std::vector<std::string> records;  // SourceRecord of each row, in order
};
TSource MakeSource(int firstId, int count);

// Creates T in the folder (which must exist) through the program, in the dialect
// ("dfVisualFoxPro", "dfdBaseIII", ...); fails the test when the program fails. indexed: T gets a
// production index with the tag NAME on the NAME field (CDX or MDX by dialect), whose keys
// ("name 1", "name 10", "name 100", ...) come in an order scattered over the record order.
void CreateNotesTable(const std::string& folder, const std::string& format, const std::string& env,
                      bool indexed = false);

// A single-file session loading csvPath into T of the folder.
std::string LoadSession(const std::string& csvPath, const std::string& folder, const std::string& format,
                        int loadType = 0);

// Copies every file of one folder into another (created when missing), replacing what is there.
void CopyFolder(const std::string& from, const std::string& to);

}  // namespace dalvera::test
