/*
 * Builds the table handler for a resolved dialect. The caller owns the returned object. dBase IV
 * and V share one class.
 */
#include "dbf/dialects/UDBFFileClass.h"

#include "dbf/dialects/UDBFClipper.h"
#include "dbf/dialects/UDBFDBaseIV.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/dialects/UDBFFoxPro.h"
#include "dbf/dialects/UDBFHiPerSix.h"

namespace dalvera {

std::unique_ptr<TDBFDBase> NewDBFHandler(const std::string& database, const std::string& tableName,
                                         TDBFFormat format) {
    switch (format) {
        case TDBFFormat::dfdBaseIII: return std::make_unique<TDBFDBase>(database, tableName);
        case TDBFFormat::dfdBaseIV:
        case TDBFFormat::dfdBaseV: return std::make_unique<TDBFDBaseV>(database, tableName);
        case TDBFFormat::dfdBaseVII: return std::make_unique<TDBFDBaseVII>(database, tableName);
        case TDBFFormat::dfFoxPro2: return std::make_unique<TDBFFoxPro>(database, tableName);
        case TDBFFormat::dfVisualFoxPro: return std::make_unique<TDBFVisualFoxPro>(database, tableName);
        case TDBFFormat::dfHiPerSix: return std::make_unique<TDBFHiPerSix>(database, tableName);
        case TDBFFormat::dfCodebase: return std::make_unique<TDBFCodebase>(database, tableName);
        case TDBFFormat::dfClipper: return std::make_unique<TDBFClipper>(database, tableName);
        // dfAuto and any value outside the enumeration end up here. The error names the value, or
        // gives its number when it has no name.
        default: break;
    }
    throw EDBFError("Unknown DBFFormat " + DBFFormatName(format));
}

}  // namespace dalvera
