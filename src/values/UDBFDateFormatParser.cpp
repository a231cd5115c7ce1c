#define PCRE2_CODE_UNIT_WIDTH 8
#include "values/UDBFDateFormatParser.h"

#include <pcre2.h>

#include <unordered_map>
#include <vector>

#include "platform/UCalendar.h"
#include "platform/UExceptions.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

// What one capture group of a format's pattern holds.
enum class TRole { Year4, Year2, Century, Month, MonthWord, Day, Hour, Minute, Second, Fraction, AmPm, Ignored };

// The roles of the capture groups of a format, read from its name: the patterns capture the
// fields in the order the name writes them. "TZR" captures the offset's hours and minutes,
// "GMT" and "UTC" their words; "dy", "T" and "Z" capture nothing.
std::vector<TRole> RolesOfFormat(std::string_view name) {
    if (name == "yyyymmdd") return {TRole::Century, TRole::Year2, TRole::Month, TRole::Day};  // ^(19|20){Y2}..
    std::vector<TRole> roles;
    std::size_t i = 0;
    auto take = [&](std::string_view token) {
        if (name.substr(i, token.size()) != token) return false;
        i += token.size();
        return true;
    };
    while (i < name.size()) {
        if (take("yyyy")) roles.push_back(TRole::Year4);
        else if (take("yy")) roles.push_back(TRole::Year2);
        else if (take("mon")) roles.push_back(TRole::MonthWord);
        else if (take("mm")) roles.push_back(TRole::Month);
        else if (take("mi")) roles.push_back(TRole::Minute);
        else if (take("dd")) roles.push_back(TRole::Day);
        else if (take("dy")) {
        } else if (take("hh24") || take("hh")) roles.push_back(TRole::Hour);
        else if (take("ss")) roles.push_back(TRole::Second);
        else if (name[i] == 'f') {
            while (i < name.size() && name[i] == 'f') ++i;
            roles.push_back(TRole::Fraction);
        } else if (take("AM")) roles.push_back(TRole::AmPm);
        else if (take("TZR")) {
            roles.push_back(TRole::Ignored);
            roles.push_back(TRole::Ignored);
        } else if (take("GMT") || take("UTC")) roles.push_back(TRole::Ignored);
        else ++i;
    }
    return roles;
}

struct TCodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeDeleter>;

TCode Compile(const std::string& pattern, uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED, options, &error, &offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        std::string message = "Invalid date pattern ";
        message.append(pattern).append(": ").append(reinterpret_cast<char*>(buffer));
        throw EDalveraError(message);
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is missing
    return TCode(code);
}

struct TFormatReader {
    TCode Code;
    std::vector<TRole> Roles;
    bool IsoDate = false;  // "yyyy-mm-dd": ReadIsoDate reads its common form
};

// The readers of every format with fields (all but the serial numbers and ISODate), compiled
// once per process. The table's patterns are matched without regard to case here, as the
// detector does by upper-casing, so that the words keep their case for the translator.
struct TReaderTable {
    std::unordered_map<std::string, TFormatReader> Readers;
    TCode TimeZone;
    TCode Fraction;

    TReaderTable() {
        for (const std::string& name : TDateFormatDetector::FormatNames()) {
            if (name == "ISODate" || name.rfind("Excel ", 0) == 0) continue;
            TFormatReader reader{Compile(TDateFormatDetector::PatternOfFormat(name), PCRE2_CASELESS), RolesOfFormat(name),
                                 name == "yyyy-mm-dd"};
            uint32_t groups = 0;
            pcre2_pattern_info(reader.Code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
            if (groups != reader.Roles.size()) {
                std::string message = "Date format ";
                message.append(name).append(" does not name every group of its pattern");
                throw EDalveraError(message);
            }
            Readers.emplace(name, std::move(reader));
        }
        // A signed offset after the time (digit, GMT or UTC before it); its hours and minutes.
        TimeZone = Compile(R"((?<=[0-9]|GMT|UTC)\s*[+-](?:2[0-4]|1[0-9]|0?[0-9]):?(?:[0-5]?[0-9])?$)", 0);
        // A fraction after hours, minutes and seconds, possibly followed by AM/PM.
        Fraction = Compile(R"([0-9]{1,2}[:.][0-9]{1,2}[:.][0-9]{1,2}([:.][0-9]{1,9})\s?[AaPp]?[Mm]?$)", 0);
    }
};

const TReaderTable& Readers() {
    static const TReaderTable table;
    return table;
}

struct TMatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

int ToInt(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// Index of the first occurrence of needle in text, ignoring ASCII case; npos when none.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return std::string::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (SameText(text.substr(i, needle.size()), needle)) return i;
    return std::string::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "yyyy-mm-dd" written with ten characters, the usual form of the most common layout, read
// without the pattern ^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])$. True only for texts
// the pattern matches with the same groups: four digits, a month 00..12 and a day 00..31 of two
// digits each. Every other text is left to the pattern.
bool ReadIsoDate(std::string_view t, int& year, int& month, int& day) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(t[i])) return false;
    const bool monthMatches = t[5] == '0' || (t[5] == '1' && t[6] <= '2');
    const bool dayMatches = t[8] <= '2' || (t[8] == '3' && t[9] <= '1');
    if (!monthMatches || !dayMatches) return false;
    year = ToInt(t.substr(0, 4));
    month = ToInt(t.substr(5, 2));
    day = ToInt(t.substr(8, 2));
    return true;
}

// The last width digits of value with leading zeros, as AppendZeroPadded writes them; returns
// the end of the digits.
char* PutZeroPadded(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

struct TDBFDateFormatParser::TMatchData {
    std::unique_ptr<pcre2_match_data, TMatchDataDeleter> Data{pcre2_match_data_create(32, nullptr)};
    // The reader of the previous value's format: a field's values share one format.
    std::string LastFormat;
    const TFormatReader* LastReader = nullptr;
};

TDBFDateFormatParser::TDBFDateFormatParser() : FMatch(std::make_unique<TMatchData>()) {
    Readers();
    if (!FMatch->Data) throw std::bad_alloc();
}

TDBFDateFormatParser::TDBFDateFormatParser(TDateLocaleTranslator translator)
    : TDateFormatParser(std::move(translator)), FMatch(std::make_unique<TMatchData>()) {
    Readers();
    if (!FMatch->Data) throw std::bad_alloc();
}

TDBFDateFormatParser::~TDBFDateFormatParser() = default;

std::string TDBFDateFormatParser::DisplayName(const std::string& formatName) const {
    std::string shown;
    shown.reserve(formatName.size());
    for (std::size_t i = 0; i < formatName.size();) {
        if (formatName.compare(i, 4, "hh24") == 0) {
            shown += "hh";
            i += 4;
        } else {
            shown += formatName[i] == 'f' ? 'n' : formatName[i];
            ++i;
        }
    }
    return shown;
}

void TDBFDateFormatParser::AddRewriteFormats() {
    AddRewriteFormat("ISODate");
    for (const auto& entry : Readers().Readers) AddRewriteFormat(entry.first);
}

void TDBFDateFormatParser::Rewrite() {
    FConverted = false;
    if (FFormatName != "ISODate") {
        FConverted = ConvertByFormat(FFormatName);
        return;
    }
    // ISODate("...") wraps a date in one of the table's own formats.
    const std::size_t open = FindText(FWorkText, "ISODate(\"");
    if (open == std::string::npos) return;
    const std::size_t start = open + 9;
    const std::size_t close = FWorkText.find("\")", start);
    if (close == std::string::npos) return;
    const std::string inner = FWorkText.substr(start, close - start);
    const std::string innerFormat = Detector().DetectValueFormat(inner);
    if (Readers().Readers.count(innerFormat) == 0) return;
    const std::string outer = FWorkText;
    FWorkText = inner;
    FConverted = ConvertByFormat(innerFormat);
    if (!FConverted) FWorkText = outer;
}

bool TDBFDateFormatParser::ConvertByFormat(const std::string& formatName) {
    if (FMatch->LastReader == nullptr || FMatch->LastFormat != formatName) {
        const auto found = Readers().Readers.find(formatName);
        if (found == Readers().Readers.end()) return false;
        FMatch->LastFormat = formatName;
        FMatch->LastReader = &found->second;
    }
    const TFormatReader& reader = *FMatch->LastReader;

    // Surrounding blanks and quotes are not part of the value (as in detection); most values
    // have none and are read in place.
    std::string_view text = FWorkText;
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    std::string dequoted;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        dequoted = Trim(DequoteText(DequoteText(text, '"'), '\''));
        text = dequoted;
    }
    int year = 0, century = -1, twoDigitYear = -1, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool hasYear = false, hasMonth = false, hasDay = false, hasTime = false, validMonthWord = true;
    int amPm = 0;  // 1 AM, 2 PM
    bool validAmPm = true;
    const bool iso = reader.IsoDate && ReadIsoDate(text, year, month, day);
    if (iso) {
        hasYear = hasMonth = hasDay = true;
    } else {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        if (pcre2_match(reader.Code.get(), subject, text.size(), 0, 0, FMatch->Data.get(), nullptr) < 0) return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(FMatch->Data.get());
    for (std::size_t g = 0; !iso && g < reader.Roles.size(); ++g) {
        const PCRE2_SIZE begin = ovector[2 * (g + 1)];
        const PCRE2_SIZE end = ovector[2 * (g + 1) + 1];
        const std::string_view part = begin == PCRE2_UNSET ? std::string_view() : text.substr(begin, end - begin);
        switch (reader.Roles[g]) {
            case TRole::Year4: year = ToInt(part); hasYear = true; break;
            case TRole::Year2: twoDigitYear = ToInt(part); hasYear = true; break;
            case TRole::Century: century = ToInt(part); break;
            case TRole::Month: month = ToInt(part); hasMonth = true; break;
            case TRole::MonthWord:
                month = Translator().MonthNumber(part, 0);
                validMonthWord = month != 0;
                hasMonth = true;
                break;
            case TRole::Day: day = ToInt(part); hasDay = true; break;
            case TRole::Hour: hour = ToInt(part); hasTime = true; break;
            case TRole::Minute: minute = ToInt(part); break;
            case TRole::Second: second = ToInt(part); break;
            case TRole::AmPm: {
                const std::string word = UpperCase(Translator().TranslateAmPm(part));
                if (word == "AM") amPm = 1;
                else if (word == "PM") amPm = 2;
                else validAmPm = word.empty();
                break;
            }
            case TRole::Fraction:
            case TRole::Ignored: break;
        }
    }
    if (twoDigitYear >= 0) year = century >= 0 ? century * 100 + twoDigitYear : (twoDigitYear < 69 ? 2000 : 1900) + twoDigitYear;
    if (hasMonth && !hasDay) day = 1;  // "yyyymm", "yyyy-mm"

    const bool hasDate = hasYear || hasMonth || hasDay;
    bool valid = validMonthWord && validAmPm;
    if (hasDate) valid = valid && year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
    if (hasTime) {
        if (amPm != 0) {
            valid = valid && hour <= 12 && (hour >= 1 || amPm == 1);
            if (hour == 12) hour = 0;
            if (amPm == 2) hour += 12;
        }
        valid = valid && hour <= 23 && minute <= 59 && second <= 59;
    }
    if (!valid) {
        std::string message = "'";
        message.append(FWorkText).append("' is not a valid date and time in the format ").append(DisplayName(formatName));
        throw EConvertError(message);
    }

    // "yyyy-mm-dd hh:mm:ss" at most, written in one piece.
    char buffer[19];
    char* o = buffer;
    if (hasDate) {
        o = PutZeroPadded(o, year, 4);
        *o++ = '-';
        o = PutZeroPadded(o, month, 2);
        *o++ = '-';
        o = PutZeroPadded(o, day, 2);
    }
    if (hasTime) {
        if (hasDate) *o++ = ' ';
        o = PutZeroPadded(o, hour, 2);
        *o++ = ':';
        o = PutZeroPadded(o, minute, 2);
        *o++ = ':';
        o = PutZeroPadded(o, second, 2);
    }
    FWorkText.assign(buffer, static_cast<std::size_t>(o - buffer));  // the value is no longer needed
    return true;
}

void TDBFDateFormatParser::Cleanup() {
    if (FConverted) {
        FConverted = false;
        return;
    }
    const std::string& name = FFormatName;
    const TDateLocaleTranslator& translator = Translator();

    // Local month and AM/PM words become the English ones; the caches remember formats that
    // needed it so that later values of the format skip the search.
    if (FMonthFormats.count(name) != 0 ||
        (FindText(name, "MON") != std::string::npos && translator.HasLocalMonth(FWorkText))) {
        FMonthFormats.insert(name);
        FWorkText = translator.TranslateMonths(FWorkText);
    }
    if (FAmPmFormats.count(name) != 0 || (name.find("AM") != std::string::npos && translator.HasLocalAmPm(FWorkText))) {
        FAmPmFormats.insert(name);
        FWorkText = translator.TranslateAmPm(FWorkText);
    }

    const bool isoDate = name.find("ISODate") != std::string::npos;
    if (isoDate) {
        const std::size_t open = FindText(FWorkText, "ISODate(\"");
        if (open != std::string::npos) {
            const std::size_t close = FWorkText.find("\")", open + 9);
            if (close != std::string::npos) FWorkText = FWorkText.substr(open + 9, close - open - 9);
        }
    }

    pcre2_match_data* data = FMatch->Data.get();
    if (isoDate || name.find("TZR") != std::string::npos) {
        // Only a signed offset that follows a time: a date's own "-31" is no offset.
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(FWorkText.data());
        if (pcre2_match(Readers().TimeZone.get(), subject, FWorkText.size(), 0, 0, data, nullptr) >= 0) {
            const PCRE2_SIZE at = pcre2_get_ovector_pointer(data)[0];
            if (FWorkText.find(':') < at) FWorkText.erase(at);
        }
        FWorkText = TrimRight(FWorkText);
        for (const char* word : {"GMT", "UTC"}) {
            if (FWorkText.size() >= 3 && FWorkText.compare(FWorkText.size() - 3, 3, word) == 0)
                FWorkText = TrimRight(std::string_view(FWorkText).substr(0, FWorkText.find(word)));
        }
    }

    if (FWorkText.size() >= 2 && (FWorkText.back() == 'Z' || FWorkText.back() == 'z') && IsDigit(FWorkText[FWorkText.size() - 2]))
        FWorkText.pop_back();

    if (isoDate || name.find('f') != std::string::npos) {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(FWorkText.data());
        if (pcre2_match(Readers().Fraction.get(), subject, FWorkText.size(), 0, 0, data, nullptr) >= 0) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            FWorkText.erase(ovector[2], ovector[3] - ovector[2]);
        }
    }

    // The "T" between an ISO date and its time.
    for (std::size_t i = 1; i + 1 < FWorkText.size(); ++i) {
        if ((FWorkText[i] == 'T' || FWorkText[i] == 't') && IsDigit(FWorkText[i - 1]) && IsDigit(FWorkText[i + 1])) {
            FWorkText[i] = ' ';
            break;
        }
    }

    if (name.find("dy") != std::string::npos) {
        const std::size_t cut = FWorkText.find(name.find("dy,") != std::string::npos ? ',' : ' ');
        if (cut != std::string::npos) FWorkText = Trim(std::string_view(FWorkText).substr(cut + 1));
    }
}

}  // namespace dalvera
