// A writer of rows into a destination table (a database table or an SQL script for it), driven
// by the destination table structure.
#pragma once

#include <string>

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
    virtual void SetOutputFile(const std::string& fileName, const std::string& encodingName) {
        (void)fileName;
        (void)encodingName;
    }
};

}  // namespace dalvera
