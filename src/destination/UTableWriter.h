// A writer of rows into a destination table (a database table or an SQL script for it), driven
// by the destination table structure.
#pragma once

#include <string>
#include <vector>

#include "model/UDataWriter.h"

namespace dalvera {

class TDBTableStruct;
class TUniConnection;

class TTableWriter : public TDataWriter {
public:
    // The structure the writer writes by; owned by the destination options and outliving the writer's use.
    virtual void SetTableStruct(TDBTableStruct* tableStruct) = 0;
    // The file and encoding of a writer that writes a script file; ignored by database writers.
    // The destination connection of a database writer (not owned); ignored by file writers.
    virtual void SetConnection(TUniConnection* connection) { (void)connection; }
    // After an item's work ended (AfterWork ran): succeeded when every row was stored.
    // packAfterReplace: a "Replace" that succeeded gives the deleted records' room back. Returns
    // the notes for the run's log.
    virtual std::vector<std::string> AfterItem(bool succeeded, bool packAfterReplace) {
        (void)succeeded;
        (void)packAfterReplace;
        return {};
    }
    virtual void SetOutputFile(const std::string& fileName, const std::string& encodingName) {
        (void)fileName;
        (void)encodingName;
    }
};

}  // namespace dalvera
