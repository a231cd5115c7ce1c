// The main window's hold on the destination: log on through an interactive logon (the logon
// window), log off, and whether the connection is open. Plain C++ over the destination's factory.
#pragma once

#include <functional>

namespace dalvera {

class TDBLogon;
class TDBObjectFactory;

class TDBFacade {
public:
    // Shows the logon window for the logon; true when the user connected.
    using TInteractiveLogon = std::function<bool(TDBLogon& logon)>;

    explicit TDBFacade(TDBObjectFactory* destination) : FDest(destination) {}

    // Closes the connection, then the interactive logon; whether the connection is open after it.
    bool Logon(const TInteractiveLogon& interactive);
    // Closes the connection; whether it is closed.
    bool Logoff();
    bool Connected() const;
    TDBObjectFactory* Destination() const { return FDest; }

private:
    TDBObjectFactory* FDest;  // not owned
};

}  // namespace dalvera
