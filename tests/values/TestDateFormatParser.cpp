/*
 * Tests for the date-format parsers, which turn date and time texts into the DBF side's forms
 * (yyyy-mm-dd, yyyy-mm-dd hh:mm:ss or hh:mm:ss). Each test builds a TDBFDateFormatParser and calls
 * ConvertText with a value and a format setting, which may be a format name, a display name or a
 * detect mode. The tests check per-format conversion, a clean-up for texts that miss their format,
 * refusal of impossible dates, locale words, and display-name round trips. They also check column
 * detection, the generic TDateFormatParser that converts only serial numbers, and creation by
 * class name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/UApp.h"
#include "dbf/core/UDBFDate.h"
#include "platform/UExceptions.h"
#include "platform/URttiUtil.h"
#include "values/UDateFormatDetector.h"
#include "values/UDateFormatParser.h"
#include "values/UDBFDateFormatParser.h"

namespace dalvera {
namespace {

// One conversion case. Setting is the second argument to ConvertText and may be a format name such
// as "hh24:mi:ss" or a display name such as "Excel Date". Expected is the exact text ConvertText
// must return.
struct TDateCase {
    const char* Setting;
    const char* Value;
    const char* Expected;
};

// Every layout reaches the DBF side as yyyy-mm-dd, yyyy-mm-dd hh:mm:ss or hh:mm:ss, so that
// day-first and month-first texts cannot be confused there.
TEST(DBFDateFormatParser, ConvertsEachFormatToTheDBFForm) {
    // Two-digit years split as these cases show: 68 becomes 2068 and 69 becomes 1969. Fractions of
    // seconds and zone offsets are dropped without shifting the clock, so "10:11:12+01:00" stays
    // 10:11:12. Excel serials round to whole seconds: 43831.1 is 2020-01-01 plus 0.1 day, which is
    // 8640 seconds or 02:24:00. A serial below 1, such as 0, gives a time of day only, and
    // 0.99999999999 rounds to 00:00:00. An empty value stays empty.
    const TDateCase cases[] = {
        {"yyyymmdd", "20200131", "2020-01-31"},
        {"yyyymm", "202001", "2020-01-01"},
        {"yyyy-mm", "2020-01", "2020-01-01"},
        {"yymmdd", "200131", "2020-01-31"},
        {"dd.mm.yyyy", "31.01.2020", "2020-01-31"},
        {"dd.mm.yyyy", "\"31.01.2020\"", "2020-01-31"},
        {"yyyy.mm.dd", "2020.1.31", "2020-01-31"},
        {"dd/mm/yyyy", "1/2/2020", "2020-02-01"},
        {"mm/dd/yyyy", "1/2/2020", "2020-01-02"},
        {"mm-dd-yy", "01-31-20", "2020-01-31"},
        {"dd/mm/yy", "31/01/20", "2020-01-31"},
        {"dd/mm/yy", "1/2/75", "1975-02-01"},
        {"dd.mm.yy", "31.12.68", "2068-12-31"},
        {"dd-mm-yy", "31-12-69", "1969-12-31"},
        {"yy.mm.dd", "20.01.31", "2020-01-31"},
        {"yy/mm/dd", "20/01/31", "2020-01-31"},
        {"dd.mm.yyyy.", "31.01.2020.", "2020-01-31"},
        {"dd.mm.yyyy. hh24:mi:ss", "31.01.2020. 10:11:12", "2020-01-31 10:11:12"},
        {"yyyy:mm:dd", "2020:01:31", "2020-01-31"},
        {"yyyy:mm:dd hh24:mi:ssTZR", "2020:01:31 10:11:12+01:00", "2020-01-31 10:11:12"},
        {"yyyymmdd hh24:mi:ss", "20200131 10:11:12", "2020-01-31 10:11:12"},
        {"yyyymmddhh24miss", "20200131101112", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi", "2020-01-31 9:05", "2020-01-31 09:05:00"},
        {"yyyy-mm-dd hh24:mi:ss.f", "2020-01-31 10:11:12.5", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi:ss.fffffffff", "2020-01-31 10:11:12.123456789", "2020-01-31 10:11:12"},
        {"yyyy-mm-ddThh24:mi:ss.fffZ", "2020-01-31T10:11:12.123Z", "2020-01-31 10:11:12"},
        {"yyyy-mm-ddThh24:mi:ssZ", "2020-01-31t10:11:12z", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-31 10:11:12+0100", "2020-01-31 10:11:12"},
        {"yyyy-mm-ddThh24:mi:ss.fffTZR", "2020-01-31T10:11:12.123-05:00", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2020-01-31 10:11:12.1234567 -08:00", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi:ss UTC", "2020-01-31 10:11:12 UTC", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-01-31-10.11.12.123456", "2020-01-31 10:11:12"},
        {"yyyy.mm.dd hh24:mi:ss.fff", "2020.01.31 10:11:12.123", "2020-01-31 10:11:12"},
        {"mm.dd.yyyy hh24.mi.ss", "01.31.2020 10.11.12", "2020-01-31 10:11:12"},
        {"dd.mm.yyyy hh24:mi:ss", "31.01.2020 10:11:12", "2020-01-31 10:11:12"},
        {"yyyy_mm_dd_hh24:mi:ss", "2020_01_31_10:11:12", "2020-01-31 10:11:12"},
        {"yyyy_mm_dd hh24_mi_ss", "2020_01_31 10_11_12", "2020-01-31 10:11:12"},
        {"dd-mm-yy hh24:mi", "31-01-20 10:11", "2020-01-31 10:11:00"},
        {"dd mon yyyy", "15 Jan 2020", "2020-01-15"},
        {"dd-mon-yy", "15-JAN-20", "2020-01-15"},
        {"dd mon yy", "5 oct 21", "2021-10-05"},
        {"mon dd, yyyy", "Oct 5, 2021", "2021-10-05"},
        {"mon dd, yy", "December 24, 99", "1999-12-24"},
        {"dd mon yyyy hh24:mi:ss:fff", "15 Jan 2020 10:11:12:123", "2020-01-15 10:11:12"},
        {"dd/mon/yyyy:hh24:mi:ss TZR", "10/Oct/2000:13:55:36 -0700", "2000-10-10 13:55:36"},
        {"dy, dd mon yyyy", "Tue, 15 Nov 1994", "1994-11-15"},
        {"dy, dd mon yyyy hh24:mi:ss TZR", "Tue, 15 Nov 1994 08:12:31 +0200", "1994-11-15 08:12:31"},
        {"dy mon dd hh24:mi:ss TZR yyyy", "Thu Jan 30 10:11:12 +0100 2020", "2020-01-30 10:11:12"},
        {"dy mon dd yyyy hh24:mi:ss GMTTZR", "Thu Jan 30 2020 10:11:12 GMT+0100", "2020-01-30 10:11:12"},
        {"mon dd yyyy hh:miAM", "Jan 31 2020 10:11PM", "2020-01-31 22:11:00"},
        {"mon dd yyyy hh:mi:ss:fffAM", "Jan 31 2020 12:11:12:123AM", "2020-01-31 00:11:12"},
        {"mm/dd/yy hh:mi:ss AM", "01/31/20 1:02:03 PM", "2020-01-31 13:02:03"},
        {"mm/dd/yyyy hh:mi:ss AM", "01/31/2020 12:05:00 pm", "2020-01-31 12:05:00"},
        {"yyyy-mm-dd AM hh:mi:ss", "2020-01-31 PM 3:04:05", "2020-01-31 15:04:05"},
        {"hh24:mi:ss", "7:05:09", "07:05:09"},
        {"hh24:mi:ss:fff", "07:05:09:123", "07:05:09"},
        {"hh24:mi:ss AM", "11:30:00 PM", "23:30:00"},
        {"ISODate", "ISODate(\"2020-01-31T10:11:12.123Z\")", "2020-01-31 10:11:12"},
        {"ISODate", "isodate(\"2020-01-31\")", "2020-01-31"},
        // A display name names its format.
        {"yyyy-mm-dd hh:mi:ss.nnn", "2020-01-31 10:11:12.123", "2020-01-31 10:11:12"},
        {"Excel Date", "43831", "2020-01-01"},
        {"Excel DateTime", "43831.5", "2020-01-01 12:00:00"},
        {"Excel DateTime", "43831.1", "2020-01-01 02:24:00"},  // not 02:23:59
        {"Excel Date", "43831.75", "2020-01-01 18:00:00"},
        {"Excel Time", "0.5", "12:00:00"},
        {"Excel Time", "0.99999999999", "00:00:00"},
        {"Excel Date", "0", "00:00:00"},  // below 1: a time of day
        {"yyyy-mm-dd", "", ""},
    };
    TDBFDateFormatParser parser;
    for (const auto& c : cases) {
        // ConvertText takes the value first and the format setting second.
        const std::string converted = parser.ConvertText(c.Value, c.Setting);
        EXPECT_EQ(converted, c.Expected) << c.Setting << " / " << c.Value;
        // The DBF side reads every dated result.
        TDBFDateTime read;
        // Only results with a dash at index 4 carry a date. Time-only results such as "07:05:09"
        // and the empty result are not handed to ParseDBFDateTime.
        if (converted.size() >= 10 && converted[4] == '-') {
            EXPECT_TRUE(ParseDBFDateTime(converted, read)) << converted;
        }
    }
}

// "Detect Per Record" ignores any fixed format and detects each value on its own, so a day-first
// and a month-first text both land on 2020-02-13. A value that detects as no date, such as "no
// date", comes back unchanged instead of throwing.
TEST(DBFDateFormatParser, DetectPerRecordUsesEachValuesOwnFormat) {
    TDBFDateFormatParser parser;
    const std::pair<const char*, const char*> cases[] = {
        {"13/02/2020", "2020-02-13"},  // day first
        {"02/13/2020", "2020-02-13"},  // month first
        {"20200131", "2020-01-31"},
        {"2020-01-31T10:11:12Z", "2020-01-31 10:11:12"},
        {"43831", "2020-01-01"},
        {"no date", "no date"},
    };
    for (const auto& [value, expected] : cases) {
        // The spelled-out setting and the kDetectPerRecord constant must behave the same for every
        // value.
        EXPECT_EQ(parser.ConvertText(value, "Detect Per Record"), expected) << value;
        EXPECT_EQ(parser.ConvertText(value, kDetectPerRecord), expected) << value;
    }
}

// Texts that do not match their format, or whose format is unknown, keep what the clean-up does
// not remove; the clean-up never eats parts of the date or time itself.
TEST(DBFDateFormatParser, CleansUpTextsThatDoNotMatchTheirFormat) {
    // The clean-up drops zone words, offsets and fractions, and the leading weekday. Month and
    // AM/PM words come out lower-cased, as in "jan 31 2020 10:11:12 PM". An offset is removed only
    // when it is well formed: "+05:30x" keeps the whole text, and the "-31" of a bare date is not
    // read as an offset. Separators such as "/" are not rewritten.
    const TDateCase cases[] = {
        {"no such format", "2020-01-31T10:11:12Z", "2020-01-31 10:11:12"},
        {"dd.mm.yyyy", "2020-01-31", "2020-01-31"},
        {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-31", "2020-01-31"},                       // "-31" is no offset
        {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-31 10:11:12 +05:30x", "2020-01-31 10:11:12 +05:30x"},
        {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-31 10:11:12 GMT+1", "2020-01-31 10:11:12"},
        {"yyyy-mm-ddThh24:mi:ssTZR", "2020-01-31T10:11:12 UTC", "2020-01-31 10:11:12"},
        {"yyyy-mm-dd hh24:mi:ss.fff", "2020-01-31 10:11:12", "2020-01-31 10:11:12"},     // keeps the seconds
        {"yyyy-mm-dd hh24:mi:ss.fff", "2020/01/31 10:11:12.123", "2020/01/31 10:11:12"},
        {"mon dd yyyy hh:mi:ss:fffAM", "Jan 31 2020 10:11:12:123 PM", "jan 31 2020 10:11:12 PM"},
        {"no such format", "OCT 15 2020", "OCT 15 2020"},                                 // no T inside words
        {"dy, dd mon yyyy", "Tue, 15 Nov 1994 extra", "15 nov 1994 extra"},
        {"dy mon dd yyyy hh24:mi:ss GMTTZR", "Thu Jan 30 2020 10:11:12 GMT", "jan 30 2020 10:11:12"},
    };
    TDBFDateFormatParser parser;
    for (const auto& c : cases) EXPECT_EQ(parser.ConvertText(c.Value, c.Setting), c.Expected) << c.Setting << " / " << c.Value;
}

// Each value matches its format's shape but names no real moment: 31 February, 29 February in
// 2019, year 0000, hour 24, hour 13 with PM, an unknown AM/PM word or month name, or a bad or
// negative serial.
TEST(DBFDateFormatParser, RefusesValuesThatNameNoRealDateOrTime) {
    const std::pair<const char*, const char*> cases[] = {
        {"dd/mm/yyyy", "31/02/2020"},
        {"yyyymmdd", "20190229"},
        {"yyyy-mm-dd", "0000-01-01"},
        {"hh24:mi:ss", "24:00:00"},
        {"mm/dd/yy hh:mi:ss AM", "01/31/20 13:02:03 PM"},
        {"mm/dd/yy hh:mi:ss AM", "01/31/20 1:02:03 XM"},
        {"dd mon yyyy", "15 Foo 2020"},
        {"Excel Date", "abc"},
        {"Excel Date", "-1"},
    };
    TDBFDateFormatParser parser;
    for (const auto& [setting, value] : cases) EXPECT_THROW(parser.ConvertText(value, setting), EConvertError) << value;
    // 2020 is a leap year, so 29 February passes where 2019's was refused.
    EXPECT_EQ(parser.ConvertText("20200229", "yyyymmdd"), "2020-02-29");  // a leap day

    // An Excel serial error names only the value. The pattern-format error below also names the
    // format, so both message forms are pinned.
    try {
        parser.ConvertText("9999999", "Excel Date");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'9999999' is not a valid date and time");
    }
    try {
        parser.ConvertText("31.02.2020 10:11:12", "dd.mm.yyyy hh:mi:ss");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'31.02.2020 10:11:12' is not a valid date and time in the format dd.mm.yyyy hh:mi:ss");
    }
}

// The ten-character form of "yyyy-mm-dd" is read without its pattern: every two-digit month and
// day must come out as under "yyyy/mm/dd", whose pattern has the same groups.
TEST(DBFDateFormatParser, IsoDatesReadAsTheirPatternReadsThem) {
    // The two patterns differ only in the separator, which is what lets the loop below compare the
    // dashed and slashed readings group for group.
    ASSERT_EQ(TDateFormatDetector::PatternOfFormat("yyyy-mm-dd"),
              R"(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])$)");
    ASSERT_EQ(TDateFormatDetector::PatternOfFormat("yyyy/mm/dd"),
              R"(^(\d{4})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])$)");
    TDBFDateFormatParser dashed, slashed;
    // Maps a refusal to the word "refused" and slashes to dashes, so a dashed and a slashed
    // reading compare equal exactly when both accept the same date or both refuse.
    const auto outcome = [](TDBFDateFormatParser& parser, const std::string& value, const char* format) {
        try {
            std::string converted = parser.ConvertText(value, format);
            std::replace(converted.begin(), converted.end(), '/', '-');
            return converted;
        } catch (const EConvertError&) {
            return std::string("refused");
        }
    };
    // Year 0000 is included so that the refusal of year zero is also checked against the slashed
    // reading.
    for (const std::string year : {"2020", "2021", "0000"}) {
        for (int month = 0; month < 100; ++month) {
            for (int day = 0; day < 100; ++day) {
                // Adding 100 and dropping the first digit zero-pads: month 7 gives "107", which
                // becomes "07". This covers every two-digit month and day from 00 to 99.
                const std::string mm = std::to_string(100 + month).substr(1), dd = std::to_string(100 + day).substr(1);
                const std::string value = year + "-" + mm + "-" + dd;
                ASSERT_EQ(outcome(dashed, value, "yyyy-mm-dd"), outcome(slashed, year + "/" + mm + "/" + dd, "yyyy/mm/dd"))
                    << value;
            }
        }
    }
    // Values outside the ten-character loop: a leap day, single-digit month and day, and a quoted
    // and space-padded text.
    EXPECT_EQ(dashed.ConvertText("2020-02-29", "yyyy-mm-dd"), "2020-02-29");
    EXPECT_EQ(dashed.ConvertText("2020-2-9", "yyyy-mm-dd"), "2020-02-09");
    EXPECT_EQ(dashed.ConvertText(" '2020-12-31' ", "yyyy-mm-dd"), "2020-12-31");
}

TEST(DBFDateFormatParser, LocalMonthAndAmPmWords) {
    // Twelve month names in January-to-December order, passed with the two AM/PM words to the
    // translator that the parser uses for "mon" and "AM" fields.
    TDateLocaleTranslator::TMonthNames months = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun",
                                                 "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    TDBFDateFormatParser parser(TDateLocaleTranslator(months, "vorm.", "nachm."));
    EXPECT_EQ(parser.ConvertText("15 M\xC3\xA4r 2020", "dd mon yyyy"), "2020-03-15");
    EXPECT_EQ(parser.ConvertText("1 Okt 2020", "dd mon yyyy"), "2020-10-01");
    // The second AM/PM word given to the translator acts as PM here, so 1:02:03 becomes 13:02:03.
    EXPECT_EQ(parser.ConvertText("01/31/2020 1:02:03 nachm.", "mm/dd/yyyy hh:mi:ss AM"), "2020-01-31 13:02:03");
    // Not matching its format: the clean-up still translates the words.
    EXPECT_EQ(parser.ConvertText("15. Dez 2020", "dd mon yyyy"), "15. dec 2020");
}

// DisplayName maps internal format names to the names shown to users, for example "hh24" to "hh"
// and "f" to "n". Names without such parts are returned unchanged.
TEST(DBFDateFormatParser, DisplayNamesAndChoices) {
    TDBFDateFormatParser parser;
    EXPECT_EQ(parser.DisplayName("yyyy-mm-dd hh24:mi:ss.ffffff"), "yyyy-mm-dd hh:mi:ss.nnnnnn");
    EXPECT_EQ(parser.DisplayName("dd.mm.yyyy"), "dd.mm.yyyy");

    const auto& choices = parser.FormatChoices();
    // The choices are one "Auto Detect" entry followed by one display name per known format.
    // Internal spellings such as "hh24" therefore do not appear.
    ASSERT_EQ(choices.size(), TDateFormatDetector::FormatNames().size() + 1);
    EXPECT_EQ(choices.front(), "Auto Detect");
    EXPECT_NE(std::find(choices.begin(), choices.end(), "yyyy-mm-dd hh:mi:ss.nnn"), choices.end());
    EXPECT_EQ(std::find(choices.begin(), choices.end(), "yyyy-mm-dd hh24:mi:ss"), choices.end());
    // Every choice leads back to its own format: no two formats share a display name.
    for (const std::string& format : TDateFormatDetector::FormatNames())
        EXPECT_EQ(parser.FormatOfDisplayName(parser.DisplayName(format)), format);

    // DetectDisplayFormat falls back to "yyyy-mm-dd hh:mi:ss" when nothing matches. DetectFormat
    // returns the internal name, or "Cannot Detect" when nothing matches.
    EXPECT_EQ(parser.DetectDisplayFormat("2020-01-31 10:11:12.123456"), "yyyy-mm-dd hh:mi:ss.nnnnnn");
    EXPECT_EQ(parser.DetectDisplayFormat("not a date"), "yyyy-mm-dd hh:mi:ss");
    EXPECT_EQ(parser.DetectFormat("2020-01-31 10:11:12.123"), "yyyy-mm-dd hh24:mi:ss.fff");
    EXPECT_EQ(parser.DetectFormat("not a date"), "Cannot Detect");
}

TEST(DBFDateFormatParser, ColumnDetectionUsesDisplayNames) {
    TDBFDateFormatParser parser;
    // Column 1 holds 13/02/2020, which can only be day-first, and the expected answer is
    // dd/mm/yyyy. Column 0 holds no dates. Column 2 is empty in the only row that has it and gets
    // a differently cased answer.
    const TSampleRows dayLast = {{"x", "01/02/2020"}, {"y", "13/02/2020"}, {"z", ""}};
    EXPECT_EQ(parser.DetectColumnFormat(dayLast, 1), "dd/mm/yyyy");
    EXPECT_EQ(parser.DetectColumnFormat(dayLast, 0), "Cannot Detect");
    EXPECT_EQ(parser.DetectColumnFormat(dayLast, 2), "CANNOT DETECT");
    // These are the same two dates as dayLast's column 1 in the opposite row order, and the
    // expected answer is different.
    EXPECT_EQ(parser.DetectColumnFormat({{"13/02/2020"}, {"01/02/2020"}}, 0), "mm/dd/yyyy");

    // The OrDefault variant passes over values such as "N/A". When no value yields a format,
    // including when there are no rows, it returns "yyyy-mm-dd hh:mi:ss".
    EXPECT_EQ(parser.DetectColumnFormatOrDefault({{"2020-01-31 10:11:12.123"}, {"N/A"}}, 0), "yyyy-mm-dd hh:mi:ss.nnn");
    EXPECT_EQ(parser.DetectColumnFormatOrDefault({{"n/a"}, {""}}, 0), "yyyy-mm-dd hh:mi:ss");
    EXPECT_EQ(parser.DetectColumnFormatOrDefault({}, 0), "yyyy-mm-dd hh:mi:ss");
}

// The base parser leaves pattern formats as written and converts only the Excel serial formats.
// 2958465.5 is the last accepted serial, noon on 9999-12-31, and 2958466 is refused.
TEST(DateFormatParser, GenericParserConvertsOnlySerialNumbers) {
    TDateFormatParser parser;
    EXPECT_EQ(parser.ConvertText("31.01.2020", "dd.mm.yyyy"), "31.01.2020");
    EXPECT_EQ(parser.ConvertText("2020-01-31T10:11:12Z", "yyyy-mm-ddThh24:mi:ssZ"), "2020-01-31T10:11:12Z");
    EXPECT_EQ(parser.ConvertText("43831", "Excel Date"), "2020-01-01");
    EXPECT_EQ(parser.ConvertText("0.25", "Excel Time"), "06:00:00");
    EXPECT_EQ(parser.ConvertText("2958465.5", "Excel DateTime"), "9999-12-31 12:00:00");
    EXPECT_THROW(parser.ConvertText("2958466", "Excel DateTime"), EConvertError);
    EXPECT_EQ(parser.DisplayName("yyyy-mm-dd hh24:mi:ss.fff"), "yyyy-mm-dd hh24:mi:ss.fff");
    // The base parser lists raw format names, with "hh24" and "TZR" kept, where the DBF parser
    // lists display names.
    EXPECT_EQ(parser.FormatChoices()[1], "dd/mon/yyyy:hh24:mi:ss TZR");
    EXPECT_EQ(parser.ClassName(), "TDateFormatParser");
}

TEST(DBFDateFormatParser, RegisteredForCreationByName) {
    // The classes must be registered before CreateAs can find the DBF parser by its qualified
    // name, so this call comes first.
    RegisterCoreClasses();
    auto parser = TRttiUtil::CreateAs<TDateFormatParser>("UDBFDateFormatParser.TDBFDateFormatParser", "TDateFormatParser");
    EXPECT_EQ(parser->ClassName(), "TDBFDateFormatParser");
    // The object created by name converts like a directly built DBF parser.
    EXPECT_EQ(parser->ConvertText("31.01.2020", "dd.mm.yyyy"), "2020-01-31");
}

}  // namespace
}  // namespace dalvera
