// The "DBF" provider: a folder of DBF tables as a database, served by the engine in direct mode.
//
// Options (defaults in brackets): "UseUnicode" [False], "Direct" [False; the engine needs True],
// "DBFFormat" [dfAuto], "CodePage" [dpDefault], "ConnectMode" [cmShared], "IndexOnReading"
// [ikNative], "IgnoreDataErrors" [False], "IgnoreMetadataErrors" [False], "IdentifierCase"
// [icOriginal], "AllFieldsAsNullable" [False], "CollatingSequence" [], "ColumnWiseBinding"
// [False], "ConnectionTimeout" [15]. Server version: "Direct access".
#pragma once

#include "dataaccess/UDAProvider.h"

namespace dalvera {

class TDBFUniProvider : public TDAProvider {
public:
    std::string Name() const override { return "DBF"; }
    std::vector<TDAOptionInfo> Options() const override;
    std::unique_ptr<TDASession> Connect(const TDAConnectParams& params) override;
};

}  // namespace dalvera
