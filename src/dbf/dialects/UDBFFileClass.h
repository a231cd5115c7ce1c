// The table-handler class for a dialect.
#pragma once

#include <memory>
#include <string>

#include "dbf/table/UDBFDBase.h"

namespace dalvera {

// dfdBaseIII → TDBFDBase, dfdBaseIV and dfdBaseV → TDBFDBaseV, dfdBaseVII → TDBFDBaseVII,
// dfFoxPro2 → TDBFFoxPro, dfVisualFoxPro → TDBFVisualFoxPro, dfHiPerSix → TDBFHiPerSix,
// dfCodebase → TDBFCodebase, dfClipper → TDBFClipper. dfAuto (resolve it first with
// DetectDBFFormat) fails with "Unknown DBFFormat dfAuto".
std::unique_ptr<TDBFDBase> NewDBFHandler(const std::string& database, const std::string& tableName,
                                         TDBFFormat format);

}  // namespace dalvera
