#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "values/UDateFormatDetector.h"
#include "values/UDateLocaleTranslator.h"

namespace dalvera {
namespace {

TEST(DateFormatDetector, SingleValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"01/02/2020", "mm/dd/yyyy"},
        {"13/02/2020", "dd/mm/yyyy"},
        {"20200102", "yyyymmdd"},
        {"20201302", "Cannot Detect"},  // month 13
        {"20200102030405", "yyyymmddhh24miss"},
        {"43831", "Excel Date"},
        {"43831.5", "Excel DateTime"},
        {"0.25", "Excel Time"},
        {"123456", "Cannot Detect"},
        {"2020-01-02T03:04:05Z", "yyyy-mm-ddThh24:mi:ssZ"},
        {"2020-01-02t03:04:05z", "yyyy-mm-ddThh24:mi:ssZ"},
        {"15-Jan-20", "dd-mon-yy"},
        {"15 Jan 2020", "dd mon yyyy"},
        {"  \"15 Jan 2020\"  ", "dd mon yyyy"},
        {"'2020-01-02'", "yyyy-mm-dd"},
        {"2020-01-02 03:04:05", "yyyy-mm-dd hh24:mi:ss"},
        {"2020-01-02 03:04:05.123", "yyyy-mm-dd hh24:mi:ss.fff"},
        {"2020-01-02 03:04:05.123456", "yyyy-mm-dd hh24:mi:ss.ffffff"},
        {"2020-01-02T03:04:05.123+01:00", "yyyy-mm-ddThh24:mi:ss.fffTZR"},
        {"10/Oct/2000:13:55:36 -0700", "dd/mon/yyyy:hh24:mi:ss TZR"},
        {"Tue, 15 Nov 1994 08:12:31 +0200", "dy, dd mon yyyy hh24:mi:ss TZR"},
        {"ISODate(\"2020-01-02\")", "ISODate"},
        {"12:30:45", "hh24:mi:ss"},
        {"01/02/20 1:02:03 PM", "mm/dd/yy hh:mi:ss AM"},
        {"2020-01-02 03:04:05 UTC", "yyyy-mm-dd hh24:mi:ss UTC"},
        {"hello", "Cannot Detect"},
        {"", "Cannot Detect"},
    };
    TDateFormatDetector detector;
    for (const auto& [value, format] : cases) EXPECT_EQ(detector.DetectValueFormat(value), format) << value;
}

TEST(DateFormatDetector, TableIsCompleteAndCompiles) {
    const auto& names = TDateFormatDetector::FormatNames();
    ASSERT_EQ(names.size(), 88u);
    EXPECT_EQ(names.front(), "dd/mon/yyyy:hh24:mi:ss TZR");
    EXPECT_EQ(names.back(), "Excel DateTime");
    EXPECT_EQ(TDateFormatDetector::PatternOfFormat("yyyymmdd"),
              R"(^(19|20)(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)");
    EXPECT_EQ(TDateFormatDetector::PatternOfFormat("nope"), "");

    const auto choices = FormatChoices([](const std::string& f) { return "<" + f + ">"; });
    ASSERT_EQ(choices.size(), 89u);
    EXPECT_EQ(choices[0], "Auto Detect");
    EXPECT_EQ(choices[1], "<dd/mon/yyyy:hh24:mi:ss TZR>");
}

TEST(DateFormatDetector, Columns) {
    TDateFormatDetector detector;
    const TSampleRows dayLast = {{"x", "01/02/2020"}, {"y", ""}, {"z", "13/02/2020"}, {"w", ""}};
    const TSampleRows monthLast = {{"x", "13/02/2020"}, {"y", "01/02/2020"}};
    EXPECT_EQ(detector.DetectColumnFormat(dayLast, 1), "dd/mm/yyyy");
    EXPECT_EQ(detector.DetectColumnFormat(monthLast, 1), "mm/dd/yyyy");
    EXPECT_EQ(detector.DetectColumnFormat(dayLast, 2), "CANNOT DETECT");
    EXPECT_EQ(detector.DetectColumnFormat({}, 0), "CANNOT DETECT");
    EXPECT_EQ(detector.DetectColumnFormat({{"", "a"}, {""}}, 0), "CANNOT DETECT");

    const auto shown = [](const std::string& f) { return "[" + f + "]"; };
    const TSampleRows na = {{"N/A"}, {""}, {"n/a"}};
    EXPECT_EQ(detector.DetectColumnFormatOrDefault(na, 0, shown), "[yyyy-mm-dd hh24:mi:ss]");
    EXPECT_EQ(detector.DetectColumnFormatOrDefault({{"20200102"}, {"N/A"}}, 0, shown), "[yyyymmdd]");
    EXPECT_EQ(detector.DetectColumnFormatOrDefault({{"20200102"}, {"junk"}}, 0, shown), "[yyyy-mm-dd hh24:mi:ss]");
    EXPECT_EQ(detector.DetectColumnFormatOrDefault({}, 0), "yyyy-mm-dd hh24:mi:ss");
}

TEST(DequoteText, Rules) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},         {"\"abc\"", "abc"},   {"\"a\"\"b\"", "a\"b"}, {"\"abc\"tail", "abc"},
        {"\"open", "\"open"},   {"\"ab\"\"", "ab\""}, {"\"", ""},             {"x\"y\"", "x\"y\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DequoteText(in, '"'), out) << in;
}

TEST(DateLocaleTranslator, EnglishAndLocalNames) {
    const TDateLocaleTranslator english;
    EXPECT_TRUE(english.HasLocalMonth("15-Mar-20"));
    EXPECT_FALSE(english.HasLocalMonth("15-03-20"));
    EXPECT_EQ(english.TranslateMonths("15-Mar-20"), "15-mar-20");
    EXPECT_TRUE(english.HasLocalAmPm("1:02 PM"));
    EXPECT_EQ(english.MonthNumber("Dec"), 12);
    EXPECT_EQ(english.MonthNumber("february"), 2);
    EXPECT_EQ(english.MonthNumber("07"), 7);
    EXPECT_EQ(english.MonthNumber("zzz"), 1);
    EXPECT_EQ(english.MonthNumber("zzz", 0), 0);

    const TDateLocaleTranslator german({"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
                                       "vorm.", "nachm.");
    EXPECT_EQ(german.TranslateMonths("3. M\xC3\xA4r 2020"), "3. mar 2020");
    EXPECT_EQ(german.MonthNumber("M\xC3\xA4r"), 3);
    EXPECT_EQ(german.MonthNumber("Okt"), 10);
    EXPECT_TRUE(german.HasLocalAmPm("10:00 nachm."));
    EXPECT_FALSE(german.HasLocalAmPm("10:00 PM"));
    EXPECT_EQ(german.TranslateAmPm("vorm. 1 vorm. nachm."), "AM 1 vorm. PM");
}

}  // namespace
}  // namespace dalvera
