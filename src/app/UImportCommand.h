// The one-command import: a delimited text file into a DBF table of the logged-on folder.
//
// Prepare reads the file the way the window's wizard does (encoding: byte-order mark, else valid
// UTF-8, else the ANSI code page; delimiter, quote character, header and column count from the
// first lines), then scans every value of the file for the column types. When the table does not
// exist it is created from the scan (widths, precision and scale that hold every value); when it
// exists, columns map to its fields by name. The result is a session file that the command line
// runs like any other, and that `session=FILE` repeats exactly.
//
// Everything that stops the import (no such file, an empty file, no column in common with an
// existing table, a failing creation) raises EImportStop before a row is written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/UExceptions.h"

namespace dalvera {

class TDBObjectFactory;

class EImportStop : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

struct TImportRequest {
    std::string FileName;
    std::string TableName;   // empty: the file's base name made a table name
    std::string LoadType;    // "append" (default), "replace", "update", "upsert", any case
    std::string UpdateKey;   // needed by update and upsert; also gets an index tag on creation
    std::vector<std::string> IndexFields;

    // The parameters' own mistakes, found before the logon; empty when there are none.
    std::string ParameterError() const;
    // 0 Append, 1 Replace, 2 Update, 3 Upsert; -1 for an unknown name.
    int LoadTypeNumber() const;
    // TableName trimmed, or the file's base name upper-cased and made a table name.
    std::string TableNameOrDefault() const;
};

class TImportCommand {
public:
    using TSay = std::function<void(const std::string&)>;
    // info receives what the import found and made; warn what the user should look at (columns
    // without a field, values stored as text although they looked like numbers or dates).
    TImportCommand(TDBObjectFactory& destination, TSay info, TSay warn)
        : FDest(destination), FInfo(std::move(info)), FWarn(std::move(warn)) {}

    // Creates the table when needed and writes the session that loads the file into it.
    void Prepare(const TImportRequest& request, const std::string& sessionFile);
    // The table the session loads (as created or found).
    const std::string& TableName() const { return FTableName; }
    bool Created() const { return FCreated; }

private:
    TDBObjectFactory& FDest;
    TSay FInfo;
    TSay FWarn;
    std::string FTableName;
    bool FCreated = false;
};

// The encoding the import reads a file with: the byte-order mark's, else "UTF-8" when the whole
// file is valid UTF-8, else "Ansi".
std::string ImportFileEncoding(const std::string& fileName);

}  // namespace dalvera
