// The "DBF" provider: a folder of DBF tables as a database, served by the engine in direct mode.
//
// Options (defaults in brackets): "UseUnicode" [False], "Direct" [False; the engine needs True],
// "DBFFormat" [dfAuto], "CodePage" [dpDefault], "ConnectMode" [cmShared], "IndexOnReading"
// [ikNative], "IgnoreDataErrors" [False], "IgnoreMetadataErrors" [False], "IdentifierCase"
// [icOriginal], "AllFieldsAsNullable" [False], "CollatingSequence" [], "ColumnWiseBinding"
// [False], "ConnectionTimeout" [15]. Server version: "Direct access".
// "IgnoreIndexErrors" (also spelt "Ignore Index Errors") [False] is no connection property: setting
// or reading it through any connection sets or reads the process-wide flag of the table handlers
// (SetIgnoreIndexErrors).
#pragma once

#include "dataaccess/UDAProvider.h"

namespace dalvera {

class TDBFUniProvider : public TDAProvider {
public:
    std::string Name() const override { return "DBF"; }
    std::vector<TDAOptionInfo> Options() const override;
    std::unique_ptr<TDASession> Connect(const TDAConnectParams& params) override;
    bool SetProcessOption(const std::string& name, const std::string& value) override;
    bool ProcessOption(const std::string& name, std::string& value) const override;
};

}  // namespace dalvera
