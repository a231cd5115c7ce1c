// The column type scan: the types it proposes per dialect for columns of values, and a table
// created with those types that takes the most extreme values and gives them back unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/UUniQuery.h"
#include "dataaccess/UUniScript.h"
#include "dbf/sql/UDBFUniProvider.h"
#include "destination/UColumnTypeScan.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"
#include "values/UDBFDateFormatParser.h"
#include "values/UNumberFormatParser.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// The order matches the four entries of each case's types array: dBase III, FoxPro 2, Visual
// FoxPro, dBase VII.
const TDBFFormat kDialects[] = {TDBFFormat::dfdBaseIII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro,
                                TDBFFormat::dfdBaseVII};

// A one-column scan: every value goes to column 0, and Propose returns one proposal per column for
// the given dialect.
std::vector<TColumnProposal> ProposeOne(const std::vector<std::string>& values, TDBFFormat format) {
    TColumnTypeScan scan(1);
    for (const std::string& v : values) scan.AddValue(0, v);
    return scan.Propose(format);
}

}  // namespace

// Each column's values and the type for dBase III, FoxPro 2, Visual FoxPro and dBase VII; a
// trailing "!" means the proposal carries a Note on why the column is text.
TEST(ColumnTypeScan, ProposesTypesThatHoldEveryValue) {
    // types[d] is the expected type for kDialects[d]. dateFormat is checked only where that type
    // is date, datetime or timestamp; for every other type the proposal's DateFormat must be
    // empty.
    struct TCase {
        const char* what;
        std::vector<std::string> values;
        const char* types[4];
        const char* dateFormat;
    };
    // 254 bytes still fits a char column and 255 bytes turns the column into memo, whichever value
    // of the column is longest.
    const std::string long254(254, 'x'), long255(255, 'x');
    const TCase cases[] = {
        // numbers
        {"mixed decimals", {"1.5", "22.125"}, {"numeric(6,3)", "numeric(6,3)", "numeric(6,3)", "numeric(6,3)"}, ""},
        {"negative decimals", {"-12.5", "3.25"}, {"numeric(6,2)", "numeric(6,2)", "numeric(6,2)", "numeric(6,2)"}, ""},
        {"zero and fractions below one", {"0", "0.5", "-0.25"}, {"numeric(5,2)", "numeric(5,2)", "numeric(5,2)", "numeric(5,2)"}, ""},
        {"the sign counts only where it stands", {"-5", "123"}, {"numeric(3,0)", "numeric(3,0)", "integer", "integer"}, ""},
        {"whole numbers with empty values", {"12", "-", "--", "N/A", "n/a", "", "null", " 7 "},
         {"numeric(2,0)", "numeric(2,0)", "integer", "integer"}, ""},
        {"32-bit limits", {"2147483647", "-2147483647"}, {"numeric(11,0)", "numeric(11,0)", "integer", "integer"}, ""},
        {"the smallest 32-bit number, which dBase VII refuses", {"-2147483648"},
         {"numeric(11,0)", "numeric(11,0)", "integer", "numeric(11,0)"}, ""},
        {"beyond 32 bits", {"2147483648"}, {"numeric(10,0)", "numeric(10,0)", "numeric(10,0)", "numeric(10,0)"}, ""},
        {"19 digits fit everywhere", {"1234567890123456789"},
         {"numeric(19,0)", "numeric(19,0)", "numeric(19,0)", "numeric(19,0)"}, ""},
        {"20 digits do not fit dBase III", {"12345678901234567890"},
         {"char(20)!", "numeric(20,0)", "numeric(20,0)", "numeric(20,0)"}, ""},
        {"too long for any dialect", {"1234567890123456789012345", "1"}, {"char(25)!", "char(25)!", "char(25)!", "char(25)!"}, ""},
        {"decimals widen past the limit", {"123456789012345678.5"}, {"char(20)!", "numeric(20,1)", "numeric(20,1)", "numeric(20,1)"}, ""},
        {"leading zeros", {"007", "12"}, {"char(3)", "char(3)", "char(3)", "char(3)"}, ""},
        {"negative leading zero", {"-01"}, {"char(3)", "char(3)", "char(3)", "char(3)"}, ""},
        {"plus sign", {"+5"}, {"char(2)", "char(2)", "char(2)", "char(2)"}, ""},
        {"exponent", {"1e5"}, {"char(3)", "char(3)", "char(3)", "char(3)"}, ""},
        {"thousands separator", {"1,000"}, {"char(5)", "char(5)", "char(5)", "char(5)"}, ""},
        {"point without decimals", {"5."}, {"char(2)", "char(2)", "char(2)", "char(2)"}, ""},
        {"decimals without integer part", {".5"}, {"char(2)", "char(2)", "char(2)", "char(2)"}, ""},
        {"0 and 1 are numbers", {"0", "1", "1"}, {"numeric(1,0)", "numeric(1,0)", "integer", "integer"}, ""},
        // dates
        {"ISO dates", {"2020-01-15", "1999-12-31", "-"}, {"date", "date", "date", "date"}, "yyyy-mm-dd"},
        {"dotted dates", {"15.01.2020", "01.02.2021"}, {"date", "date", "date", "date"}, "dd.mm.yyyy"},
        {"month words", {"Jan 15, 2020", "dec 1, 1999"}, {"date", "date", "date", "date"}, "mon dd, yyyy"},
        {"day and month unresolved: month first", {"01/02/2020", "03/04/2020"}, {"date", "date", "date", "date"}, "mm/dd/yyyy"},
        {"a later day above 12 resolves day first", {"01/02/2020", "13/02/2020", "05/06/2020"},
         {"date", "date", "date", "date"}, "dd/mm/yyyy"},
        {"a later month-first value resolves month first", {"01/02/2020", "02/13/2020"},
         {"date", "date", "date", "date"}, "mm/dd/yyyy"},
        {"no layout reads both", {"13/02/2020", "02/13/2020"}, {"char(10)", "char(10)", "char(10)", "char(10)"}, ""},
        {"an invalid date matching the pattern", {"2020-01-15", "2020-13-45"}, {"char(10)", "char(10)", "char(10)", "char(10)"}, ""},
        {"the 31st of February", {"31/02/2020"}, {"char(10)", "char(10)", "char(10)", "char(10)"}, ""},
        {"a leap day", {"29.02.2024"}, {"date", "date", "date", "date"}, "dd.mm.yyyy"},
        {"no leap day", {"29.02.2023"}, {"char(10)", "char(10)", "char(10)", "char(10)"}, ""},
        {"dates of digits only are numbers", {"20200115", "20201231"}, {"numeric(8,0)", "numeric(8,0)", "integer", "integer"}, ""},
        {"year and month only", {"2020-05"}, {"char(7)", "char(7)", "char(7)", "char(7)"}, ""},
        {"times alone", {"10:30:00"}, {"char(8)", "char(8)", "char(8)", "char(8)"}, ""},
        {"date-times with times", {"2020-01-15 10:30:00", "2020-01-16 00:00:00"},
         {"char(19)!", "char(19)!", "datetime", "timestamp"}, "yyyy-mm-dd hh24:mi:ss"},
        {"date-times at midnight only", {"2020-01-15 00:00:00", "2020-01-16 00:00:00"},
         {"date", "date", "date", "date"}, "yyyy-mm-dd hh24:mi:ss"},
        {"date-times with AM/PM", {"01/15/2020 01:30:00 PM"}, {"char(22)!", "char(22)!", "datetime", "timestamp"},
         "mm/dd/yyyy hh:mi:ss AM"},
        {"fractions of a second are not dropped", {"2020-01-15 10:30:00.123"},
         {"char(23)", "char(23)", "char(23)", "char(23)"}, ""},
        {"time zones are not dropped", {"2020-01-15T10:30:00Z"}, {"char(20)", "char(20)", "char(20)", "char(20)"}, ""},
        {"a date among texts", {"2020-01-15", "soon"}, {"char(10)", "char(10)", "char(10)", "char(10)"}, ""},
        // logical
        {"yes/no letters", {"Y", "N", "y"}, {"logical", "logical", "logical", "logical"}, ""},
        {"words with 1 and 0", {"true", "False", ".T.", "1", "0", "NO"}, {"logical", "logical", "logical", "logical"}, ""},
        {"Chinese yes and no", {"\xE6\x98\xAF", "\xE5\x90\xA6"}, {"logical", "logical", "logical", "logical"}, ""},
        {"logical with empty values", {"yes", "N/A", "", "null"}, {"logical", "logical", "logical", "logical"}, ""},
        {"a dash is no logical value", {"yes", "-"}, {"char(3)", "char(3)", "char(3)", "char(3)"}, ""},
        {"other words", {"yes", "maybe"}, {"char(5)", "char(5)", "char(5)", "char(5)"}, ""},
        // text
        {"no value at all", {"", "null", "(null)"}, {"char(1)", "char(1)", "char(1)", "char(1)"}, ""},
        {"dashes only are text", {"-", "--"}, {"char(2)", "char(2)", "char(2)", "char(2)"}, ""},
        {"254 bytes", {long254, "a"}, {"char(254)", "char(254)", "char(254)", "char(254)"}, ""},
        {"255 bytes", {"a", long255}, {"memo", "memo", "memo", "memo"}, ""},
        {"non-ASCII widths in bytes", {"Zo\xC3\xAB", "Stra\xC3\x9F" "e"}, {"char(7)", "char(7)", "char(7)", "char(7)"}, ""},
        {"CJK text", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}, {"char(9)", "char(9)", "char(9)", "char(9)"}, ""},
        {"blanks count in text", {"  ab  "}, {"char(6)", "char(6)", "char(6)", "char(6)"}, ""},
        {"numbers then text", {"12", "12a"}, {"char(3)", "char(3)", "char(3)", "char(3)"}, ""},
    };
    for (const TCase& c : cases) {
        for (std::size_t d = 0; d < 4; ++d) {
            const std::vector<TColumnProposal> p = ProposeOne(c.values, kDialects[d]);
            ASSERT_EQ(p.size(), 1u);
            std::string expected = c.types[d];
            // The "!" is stripped before comparing, so "char(20)!" expects Type "char(20)"
            // together with a non-empty Note, and a type without "!" expects an empty Note.
            const bool noted = !expected.empty() && expected.back() == '!';
            if (noted) expected.pop_back();
            const std::string where = std::string(c.what) + " in " + DBFFormatName(kDialects[d]);
            EXPECT_EQ(p[0].Type, expected) << where;
            EXPECT_EQ(!p[0].Note.empty(), noted) << where << ": " << p[0].Note;
            // In "date-times with times" dBase III gets char(19) while the case still names a
            // format, so that dialect must report no DateFormat at all.
            const bool dated = expected == "date" || expected == "datetime" || expected == "timestamp";
            EXPECT_EQ(p[0].DateFormat, dated ? c.dateFormat : "") << where;
        }
    }
}

// The notes name the dialect and what did not fit, for the log.
TEST(ColumnTypeScan, NotesSayWhyAColumnIsText) {
    // 25 digits are too wide for dBase III, so the note must name both the width 25 and the
    // dialect.
    const auto wide = ProposeOne({"1234567890123456789012345"}, TDBFFormat::dfdBaseIII);
    EXPECT_NE(wide[0].Note.find("25"), std::string::npos) << wide[0].Note;
    EXPECT_NE(wide[0].Note.find("dBase III"), std::string::npos) << wide[0].Note;
    const auto timed = ProposeOne({"2020-01-15 10:30:00"}, TDBFFormat::dfFoxPro2);
    EXPECT_NE(timed[0].Note.find("FoxPro 2"), std::string::npos) << timed[0].Note;
}

// Columns are scanned apart, and values of columns beyond the scan are ignored.
TEST(ColumnTypeScan, KeepsColumnsApart) {
    // The scan is sized for three columns. The rows hold text in column 2, a leap day in column 1
    // and signed whole numbers in column 0.
    TColumnTypeScan scan(3);
    const char* rows[][3] = {{"1", "2020-01-15", "abc"}, {"22", "2020-02-29", "Y"}, {"-3", "", "null"}};
    for (const auto& row : rows)
        for (std::size_t i = 0; i < 3; ++i) scan.AddValue(i, row[i]);
    // Index 3 lies beyond the three scanned columns; it must neither fail nor add a fourth
    // proposal.
    scan.AddValue(3, "ignored");
    const auto p = scan.Propose(TDBFFormat::dfFoxPro2);
    ASSERT_EQ(p.size(), 3u);
    // "1", "22" and "-3" are each at most two characters long, giving numeric(2,0). In column 2,
    // "null" counts as an empty value, so "abc" sets the width to char(3) rather than 4.
    EXPECT_EQ(p[0].Type, "numeric(2,0)");
    EXPECT_EQ(p[1].Type, "date");
    EXPECT_EQ(p[2].Type, "char(3)");
}

namespace {

// The live records of a table as dbfread reads them: values separated by "|", records by "\n";
// numbers as Python writes them, dates in ISO form, logicals T and F, null ~.
std::string ReadWithDbfread(const std::string& path) {
    // The script goes to the shell inside single quotes, so it uses only double quotes. A null
    // value prints as "~", a logical as T or F, and the _NullFlags column of tables with nullable
    // fields is left out.
    const std::string script =
        "import sys, datetime, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True, encoding=\"cp1252\")\n"
        "def s(v):\n"
        "    if v is None: return \"~\"\n"
        "    if isinstance(v, bool): return \"T\" if v else \"F\"\n"
        "    if isinstance(v, float): return repr(v)\n"
        "    if isinstance(v, datetime.datetime): return v.strftime(\"%Y-%m-%d %H:%M:%S\")\n"
        "    return str(v)\n"
        "for r in t.records: print(\"|\".join(s(v) for k, v in r.items() if k != \"_NullFlags\"))\n";
    // Standard error is merged into the output, so an error raised by dbfread shows up in the
    // failed comparison instead of being lost.
    return RunCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' 2>&1");
}

// An SQL string literal with its single quotes doubled: it's becomes 'it''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out.append(c == '\'' ? "''" : std::string(1, c));
    return out + "'";
}

}  // namespace

// A table created with the proposed types takes the widest, longest and most extreme values of
// their columns, converted as the loader converts them, and an independent reader gets them back.
TEST(ColumnTypeScan, ProposedTypesHoldTheValuesInARealTable) {
    // Without the Python dbfread module there is no independent reader, so the test is skipped
    // rather than failed.
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is missing";
    struct TColumnData {
        const char* name;
        std::vector<std::string> values;
    };
    const std::string longText(300, 'm');
    // Each column holds its extremes. BIG has 20 digits, giving numeric(20,0) except char(20) in
    // dBase III. INT holds the 32-bit limits without -2147483648, so every dialect that proposes
    // integer takes it. M holds 300 bytes, past the 254 a char column can take.
    const std::vector<TColumnData> columns = {
        {"NUM", {"1.5", "22.125", "-0.5"}},
        {"BIG", {"12345678901234567890", "-1", "0"}},
        {"INT", {"-2147483647", "2147483647", "0"}},
        {"D", {"31.12.1999", "01.01.2000", "29.02.2024"}},
        {"DT", {"2020-01-15 10:30:45", "1999-12-31 23:59:59", "2000-01-01 00:00:00"}},
        {"L", {"yes", "N", "T"}},
        {"TXT", {"Stra\xC3\x9F" "e", "x", "it's"}},
        {"M", {longText, "b", "c"}},
    };
    // What the L column's "yes", "N" and "T" must read back as, row by row.
    const std::string expectedLogical[] = {"T", "F", "T"};
    // The DBF provider is registered before any TUniConnection{"DBF"} below is opened.
    TDAProvider::Register(std::make_unique<TDBFUniProvider>());
    for (const TDBFFormat format : {TDBFFormat::dfdBaseIII, TDBFFormat::dfFoxPro2, TDBFFormat::dfVisualFoxPro,
                                    TDBFFormat::dfdBaseVII}) {
        const std::string dialect = DBFFormatName(format);
        // One scan per dialect, fed row by row across all columns, just as a loader would feed it.
        TColumnTypeScan scan(columns.size());
        for (std::size_t row = 0; row < 3; ++row)
            for (std::size_t i = 0; i < columns.size(); ++i) scan.AddValue(i, columns[i].values[row]);
        const std::vector<TColumnProposal> proposals = scan.Propose(format);

        TTempDir dir;
        TUniConnection db{"DBF"};
        db.Database = dir.Path();
        db.SetOption("Direct", "True");
        db.SetOption("DBFFormat", dialect);
        db.Open();
        // The table is created with exactly the proposed types, for example "NUM numeric(6,3)" for
        // 1.5, 22.125 and -0.5.
        std::string create = "CREATE TABLE T (";
        for (std::size_t i = 0; i < columns.size(); ++i)
            create.append(i ? ", " : "").append(columns[i].name).append(" ").append(proposals[i].Type);
        TUniScript script(db);
        script.SQL = create + ")";
        ASSERT_NO_THROW(script.Execute()) << dialect << ": " << script.SQL;

        // The date parser is what turns each value into the form the insert takes, using the
        // format the scan proposed.
        TDBFDateFormatParser dates;
        const TNumberFormatParser numbers;
        std::string expected;
        std::string expectedByEngine;  // dBase VII: logicals as 1 and 0, BIG left out (read below)
        for (std::size_t row = 0; row < 3; ++row) {
            std::string insert = "INSERT INTO T VALUES (";
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const std::string& v = columns[i].values[row];
                const TColumnProposal& p = proposals[i];
                std::string literal;
                // An integer column takes its text unquoted. A logical column takes 1 or 0 from
                // BooleanValue. A dated column takes the value converted with the proposed format,
                // in quotes. Everything else is quoted as written, so a number like BIG's 20
                // digits never passes through a double.
                if (p.Type == "integer") literal = v;
                else if (p.Type == "logical") literal = numbers.BooleanValue(v) ? "1" : "0";
                else if (!p.DateFormat.empty()) literal = Quoted(dates.ConvertText(v, p.DateFormat));
                else literal = Quoted(v);  // text, and numbers as their exact text
                insert.append(i ? ", " : "").append(literal);
                // What the table must give back: the value as written, a logical as T or F, a date
                // in ISO form.
                std::string back = v;
                // A datetime or text value is expected back exactly as written: the DT values
                // already have the layout the Python script prints, and in dBase III they are
                // char(19) text anyway.
                if (p.Type == "logical") back = expectedLogical[row];
                else if (p.Type == "date") back = dates.ConvertText(v, p.DateFormat);
                expected.append(i ? "|" : "").append(back);
                // BIG is left out of the engine's expectation, and its logicals are 1 and 0.
                // Because BIG is column 1, NUM is still followed by "|" and INT.
                if (std::string(columns[i].name) != "BIG")
                    expectedByEngine.append(i ? "|" : "").append(p.Type == "logical" ? (back == "T" ? "1" : "0") : back);
            }
            // Each record ends in "\n", as both dbfread's print and the engine loop below produce.
            expected += "\n";
            expectedByEngine += "\n";
            script.SQL = insert + ")";
            ASSERT_NO_THROW(script.Execute()) << dialect << ": " << script.SQL;
        }
        db.Close();
        // This branch covers dBase VII only; a second connection reads the closed table back.
        if (format == TDBFFormat::dfdBaseVII) {
            // dbfread cannot read dBase VII headers: the engine reads the table back instead.
            TUniConnection again{"DBF"};
            again.Database = dir.Path();
            again.SetOption("Direct", "True");
            again.SetOption("DBFFormat", dialect);
            again.Open();
            TUniQuery q(again);
            // The engine reads a numeric field through a double, which cannot show 20 digits: the
            // stored digits are looked for in the file instead.
            q.SetSQL("SELECT NUM, INT, D, DT, L, TXT, M FROM T");
            std::string rows;
            for (q.Open(); !q.Eof(); q.Next()) {
                for (int i = 0; i < q.FieldCount(); ++i)
                    rows.append(i ? "|" : "").append(q.IsNull(i) ? "~" : q.AsText(i));
                rows += "\n";
            }
            EXPECT_EQ(rows, expectedByEngine) << dialect;
            // The 20 digits of BIG must appear in the raw file bytes, which shows they were stored
            // exactly even though the engine cannot show them.
            EXPECT_NE(ReadFile(dir.File("T.DBF")).find("12345678901234567890"), std::string::npos);
        } else {
            // The other dialects are checked against dbfread, decoding as cp1252, including the
            // memo text and the doubled quote that came back as it's.
            EXPECT_EQ(ReadWithDbfread(dir.File("T.DBF")), expected) << dialect;
        }
    }
}
