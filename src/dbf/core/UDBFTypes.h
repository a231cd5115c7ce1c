// Enumerations shared by the DBF table-file handler and its helpers.
//
// The ordinals of TDBFFormat and TDBFCodePage are stored in session files and compared by
// format detection ("the higher ordinal wins"), so their order must never change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvera {

enum class TDBFFormat : std::uint8_t {
    dfAuto,
    dfdBaseIII,
    dfdBaseIV,
    dfdBaseV,
    dfdBaseVII,
    dfFoxPro2,
    dfVisualFoxPro,
    dfHiPerSix,
    dfCodebase,
    dfClipper,
};

// "dfdBaseIII", ... (the enumeration name).
std::string DBFFormatName(TDBFFormat format);
// Every dialect name, dfAuto first, in enumeration order.
const std::vector<std::string>& DBFFormatNames();

enum class TDBFConnectMode : std::uint8_t { cmShared, cmExclusive, cmUnsafe };

enum class TNumericAlignment : std::uint8_t { naRight, naLeft };

enum class TIndexFileType : std::uint8_t { itNDX, itMDX, itCDX };

// The comparison of a pushed-down constraint, "field <op> value"; the codes are SQLite's order
// of the engine's filter (0 equal, 1 greater, 2 less, 3 greater-or-equal, 4 less-or-equal,
// 5 not-equal).
enum class TDBFSearchOp : std::uint8_t { soEqual, soGreater, soLess, soGreaterEqual, soLessEqual, soNotEqual };

// Where a scan looks for candidate records of a pushed-down constraint: the table's production
// index (ikNative) or a sort index the engine builds in memory (ikLocal).
enum class TDBFIndexKind : std::uint8_t { ikNative, ikLocal };

enum class TDBFIdentifierCase : std::uint8_t { icOriginal, icLower, icUpper };

enum class TDBFTransactionAction : std::uint8_t { trActionInsert, trActionEdit, trActionDelete };

// Code-page option; the ordinal indexes the language-driver table (UDBFLanguageDriver.h).
enum class TDBFCodePage : std::uint8_t {
    dpDefault,
    dpUnitedStatesOEM,
    dpGreekDOS437G,
    dpWesternEuropeanDOS,
    dpCentralEuropeanDOS,
    dpTurkishDOS,
    dpPortugueseDOS,
    dpIcelandicDOS,
    dpFrenchCanadianDOS,
    dpNordicDOS,
    dpCyrillicDOS,
    dpThai,
    dpJapanese,
    dpChineseSimplified,
    dpChineseTraditional,
    dpKorean,
    dpCentralEuropeanANSI,
    dpCyrillicANSI,
    dpWindowsANSILatin1,
    dpGreekANSI,
    dpTurkishANSI,
    dpHebrewANSI,
    dpArabicANSI,
    dpBalticANSI,
    dpStandartMacintosh,
    dpDanishDOS,
    dpDutchDOS,
    dpDutchDOSInternational,
    dpFinnishDOS,
    dpFrenchDOS,
    dpFrenchDOSInternational,
    dpGermanDOS,
    dpGermanDOSInternational,
    dpItalianDOS,
    dpItalianDOSInternational,
    dpJapaneseShiftJIS,
    dpSpanishDOSInternational,
    dpSwedishDOS,
    dpSwedishDOSInternational,
    dpNorwegianDOS,
    dpSpanishDOS,
    dpEnglishDOSGreatBritain,
    dpEnglishDOSGreatBritainInt,
    dpEnglishDOSUnitedStates,
    dpFrenchDOSCanada,
    dpFrenchDOSCanadaInt,
    dpCzechDOS,
    dpHungarianDOS,
    dpPolishDOS,
    dpPortugueseDOSInternational,
    dpRussianDOS,
    dpEnglishDOSUnitedStatesInt,
    dpRomanianDOS,
    dpChineseGBK,
    dpKoreanANSI,
    dpChineseBig5,
    dpThaiANSI,
    dpWesternEuropeanANSI,
    dpSpanishANSI,
    dpKamenickyCzechDOS,
    dpMazoviaPolishDOS,
    dpGreekDOS,
    dpSlovenianDOS,
    dpTurkishOEM,
    dpRussianMacintosh,
    dpEasternEuropianMacintosh,
    dpGreekMacintosh,
};

inline constexpr int kDBFCodePageCount = 67;

}  // namespace dalvera
