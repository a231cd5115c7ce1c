#include "dbf/core/UDBFTypes.h"

namespace dalvera {

std::string DBFFormatName(TDBFFormat format) {
    switch (format) {
        case TDBFFormat::dfAuto: return "dfAuto";
        case TDBFFormat::dfdBaseIII: return "dfdBaseIII";
        case TDBFFormat::dfdBaseIV: return "dfdBaseIV";
        case TDBFFormat::dfdBaseV: return "dfdBaseV";
        case TDBFFormat::dfdBaseVII: return "dfdBaseVII";
        case TDBFFormat::dfFoxPro2: return "dfFoxPro2";
        case TDBFFormat::dfVisualFoxPro: return "dfVisualFoxPro";
        case TDBFFormat::dfHiPerSix: return "dfHiPerSix";
        case TDBFFormat::dfCodebase: return "dfCodebase";
        case TDBFFormat::dfClipper: return "dfClipper";
    }
    return std::to_string(static_cast<int>(format));
}

}  // namespace dalvera
