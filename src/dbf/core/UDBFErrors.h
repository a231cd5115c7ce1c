// Exceptions of the DBF storage engine.
//
// EDBFError: the table or one of its files cannot be used (damaged header, unsupported feature,
// failed I/O); the message names the file. EDBFDataError: one value does not fit its field or a
// stored value cannot be decoded; the caller may skip the row (it goes to the bad file) and go on.
#pragma once

#include "platform/UExceptions.h"

namespace dalvera {

class EDBFError : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

class EDBFDataError : public EDBFError {
public:
    using EDBFError::EDBFError;
};

}  // namespace dalvera
