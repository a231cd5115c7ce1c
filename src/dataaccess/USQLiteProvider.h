// The "SQLite" provider: an ordinary SQLite database file (or ":memory:"). It serves as the
// reference the DBF engine's results are compared with, and as a plain destination for scripts.
// Option: "ReadOnly" (Boolean, default False).
#pragma once

#include <memory>

#include "dataaccess/UDAProvider.h"

namespace dalvera {

class TSQLiteProvider : public TDAProvider {
public:
    std::string Name() const override { return "SQLite"; }
    std::vector<TDAOptionInfo> Options() const override;
    std::unique_ptr<TDASession> Connect(const TDAConnectParams& params) override;
};

// Registers the providers of the data-access layer that need nothing else ("SQLite").
void RegisterBuiltInProviders();

}  // namespace dalvera
