/*
 * Opens and closes the destination's connection through its logon object and reports whether the
 * connection is open. Each method returns false when the factory, or the logon it needs, is
 * missing.
 */
#include "ui/UDBFacade.h"

#include "dataaccess/UUniConnection.h"
#include "destination/UDBLogon.h"
#include "destination/UDBObjectFactory.h"

namespace dalvera {

bool TDBFacade::Logon(const TInteractiveLogon& interactive) {
    if (FDest == nullptr || FDest->Logon() == nullptr || !interactive) return false;
    FDest->Logon()->Disconnect();
    // True only when the interactive logon reports success and the connection is actually open
    // afterwards.
    return interactive(*FDest->Logon()) && Connected();
}

bool TDBFacade::Logoff() {
    if (FDest == nullptr || FDest->Logon() == nullptr) return false;
    FDest->Logon()->Disconnect();
    return !Connected();
}

bool TDBFacade::Connected() const {
    return FDest != nullptr && FDest->Connection() != nullptr && FDest->Connection()->Connected();
}

}  // namespace dalvera
