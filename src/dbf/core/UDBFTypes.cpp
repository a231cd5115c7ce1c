/*
 * Gives each TDBFFormat value a printable name and builds the list of all names once. The
 * detection and session code depend on the enumeration order, and this list follows that order.
 */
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
    // A value that matches none of the enumerators prints as its number, for example "12".
    return std::to_string(static_cast<int>(format));
}

const std::vector<std::string>& DBFFormatNames() {
    // The static list is built on the first call only. The loop counts from dfAuto to dfClipper,
    // so it needs the enumerators to stay contiguous.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int f = static_cast<int>(TDBFFormat::dfAuto); f <= static_cast<int>(TDBFFormat::dfClipper); ++f)
            all.push_back(DBFFormatName(static_cast<TDBFFormat>(f)));
        return all;
    }();
    return names;
}

}  // namespace dalvera
