/*
 * Maps between the language-driver byte in a table header, a TDBFCodePage ordinal (an index into
 * one constant table) and Windows code pages, and builds or parses dBase VII language-driver
 * names. Lookups by byte or code page scan from entry 1 and take the first match, so entry order
 * decides which ordinal wins when a byte or code page repeats. Anything unmatched falls back to
 * dpDefault or 0.
 */
#include "dbf/core/UDBFLanguageDriver.h"

#include <array>
#include <cctype>

#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// Entry i describes ordinal i, so entries cannot be moved without changing the enum; several code
// pages appear more than once, and ForCodePage returns the first occurrence.
constexpr std::array<TDBFLanguageDriver, kDBFCodePageCount> kTable = {{
    {0x00, 0, ""},        {0x01, 437, "US0"},   {0x6A, 737, "GR0"},   {0x02, 850, "UK0"},
    {0x64, 852, "CZ0"},   {0x6B, 857, "TR0"},   {0x24, 860, "PT0"},   {0x67, 861, "IC0"},
    {0x6C, 863, ""},      {0x66, 865, "NO"},    {0x65, 866, "RU0"},   {0x7C, 874, "TH0"},
    {0x7B, 932, "JP0"},   {0x7A, 936, "CS0"},   {0x78, 950, "CH0"},   {0x79, 949, "KO0"},
    {0xC8, 1250, "CZ0"},  {0xC9, 1251, "RU0"},  {0x03, 1252, "UK0"},  {0xCB, 1253, "GR0"},
    {0xCA, 1254, "TR0"},  {0x7D, 1255, "REW"},  {0x7E, 1256, "AR0"},  {0xCC, 1257, ""},
    {0x04, 10000, "UK0"}, {0x08, 865, "DA0"},   {0x09, 437, "NL0"},   {0x0A, 850, "NL0"},
    {0x0B, 437, "FI0"},   {0x0D, 437, "FR0"},   {0x0E, 850, "FR0"},   {0x0F, 437, "DE0"},
    {0x10, 850, "DE0"},   {0x11, 437, "IT0"},   {0x12, 850, "IT1"},   {0x13, 932, "JP0"},
    {0x14, 850, "ES0"},   {0x15, 437, "SV0"},   {0x16, 850, "SV1"},   {0x17, 865, "NO0"},
    {0x18, 437, "ES1"},   {0x19, 437, "UK0"},   {0x1A, 850, "UK0"},   {0x1B, 437, "US0"},
    {0x1C, 863, "CF1"},   {0x1D, 850, "CF1"},   {0x1F, 852, "CZ0"},   {0x22, 852, "HDC"},
    {0x23, 852, "PO0"},   {0x25, 850, "PT0"},   {0x26, 866, "RU0"},   {0x37, 850, "US0"},
    {0x40, 852, ""},      {0x4D, 936, "CN0"},   {0x4E, 949, "KO0"},   {0x4F, 950, "TW0"},
    {0x50, 874, "TH0"},   {0x58, 1252, "WE0"},  {0x59, 1252, "ES0"},  {0x68, 895, "CZ0"},
    {0x69, 620, "PO1"},   {0x86, 737, "GR0"},   {0x87, 852, "SL0"},   {0x88, 857, "TR0"},
    {0x96, 10007, "RU0"}, {0x97, 10029, "CZ0"}, {0x98, 10006, "GR0"},
}};

}  // namespace

const TDBFLanguageDriver& TDBFLanguageDriverTable::Entry(TDBFCodePage codePage) {
    const auto i = static_cast<std::size_t>(codePage);
    // An ordinal past the end of the table reads as entry 0 instead of indexing out of bounds.
    return kTable[i < kTable.size() ? i : 0];
}

TDBFCodePage TDBFLanguageDriverTable::FromLangDrv(std::uint8_t langDrv) {
    if (langDrv == 0) return TDBFCodePage::dpDefault;
    // These two bytes return fixed ordinals before the scan, so their result does not depend on
    // which entry first carries the byte.
    if (langDrv == 0x03) return TDBFCodePage::dpWesternEuropeanANSI;
    if (langDrv == 0x6A) return TDBFCodePage::dpGreekDOS;
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (kTable[i].langDrv == langDrv) return static_cast<TDBFCodePage>(i);
    return TDBFCodePage::dpDefault;
}

TDBFCodePage TDBFLanguageDriverTable::ForCodePage(int codePage) {
    for (std::size_t i = 1; i < kTable.size(); ++i)
        if (kTable[i].codePage == codePage) return static_cast<TDBFCodePage>(i);
    return TDBFCodePage::dpDefault;
}

std::string TDBFLanguageDriverTable::DBase7NameForCodePage(int codePage) {
    // 1252 gets the dpDefault name "DBWINUS0" instead of the name of the first 1252 entry, which
    // would be "DBWINUK0".
    if (codePage == 1252) return DBase7Name(TDBFCodePage::dpDefault);
    const TDBFCodePage ordinal = ForCodePage(codePage);
    return ordinal == TDBFCodePage::dpDefault ? std::string() : DBase7Name(ordinal);
}

std::string TDBFLanguageDriverTable::DBase7Name(TDBFCodePage codePage) {
    if (codePage == TDBFCodePage::dpDefault) return "DBWINUS0";
    const TDBFLanguageDriver& e = Entry(codePage);
    std::string name = "DB";
    // 1251 with suffix RU0 gives "DBWINRU0", 866 with RU0 gives "DB866RU0", and an empty suffix
    // leaves only "DB" plus the number.
    name += (e.codePage >= 1250 && e.codePage <= 1257) ? std::string("WIN") : std::to_string(e.codePage);
    name += e.suffix;
    return name;
}

int TDBFLanguageDriverTable::CodePageFromDBase7Name(std::string_view name) {
    if (name.size() < 3 || AsciiUpper(name[0]) != 'D' || AsciiUpper(name[1]) != 'B') return 0;
    std::size_t i = 2;
    const bool win =
        name.size() >= 5 && AsciiUpper(name[2]) == 'W' && AsciiUpper(name[3]) == 'I' && AsciiUpper(name[4]) == 'N';
    if (win) i = 5;
    int value = 0;
    std::size_t digits = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
        if (++digits > 5) return 0;  // no code page has more than 5 digits
        value = value * 10 + (name[i] - '0');
        ++i;
    }
    // A numeric part is returned whatever follows it, so "DB866RU0" gives 866 and "DBWIN1252"
    // gives 1252.
    if (digits > 0) return value;
    if (!win) return 0;
    // "DBWIN" + suffix names an ANSI code page by its suffix ("DBWINWE0" is 1252, "DBWINRU0" 1251);
    // "DBWINUS0" is what a table without code page carries: the Western ANSI page.
    std::string suffix;
    // Stopping at a NUL lets zero-padded header bytes be passed in unchanged.
    for (std::size_t k = 5; k < name.size() && name[k] != '\0'; ++k) suffix += AsciiUpper(name[k]);
    if (suffix == "US0") return 1252;
    for (const TDBFLanguageDriver& e : kTable)
        if (e.codePage >= 1250 && e.codePage <= 1257 && suffix == e.suffix && !suffix.empty()) return e.codePage;
    return 0;
}

}  // namespace dalvera
