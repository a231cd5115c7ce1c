// Tables the handler writes read back identically in other DBF readers: python3-dbfread,
// python3-dbf and GDAL's ogrinfo. Each check is skipped, with a message, when its peer is missing.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "UDBFTestUtil.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

using namespace dalvera::test;

// The shell reports a missing ogrinfo as a nonzero exit status, which makes the ogrinfo check
// skip.
bool HaveOgrinfo() { return std::system("ogrinfo --version >/dev/null 2>&1") == 0; }

// One row in text form; an empty string writes an empty field, which Expected shows as ~.
struct TRow {
    std::string name, amount, count, day, flag;
};

// Amount, count and flag as the readers print them (dbfread_dump.py forms).
std::string Expected(const TRow& r, char sep) {
    // Integral values print without a fraction ("-12" gives -12, "0.0" gives 0); others print in
    // to_chars' shortest round-trip form, so "-0.75" stays -0.75; an empty value gives ~.
    auto num = [](const std::string& s) {
        if (s.empty()) return std::string("~");
        const double d = std::stod(s);
        if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
    };
    // Name, amount, count, day and flag in column order, joined by sep; an empty day or flag also
    // becomes ~.
    std::string line = r.name;
    line += sep + num(r.amount) + sep + num(r.count) + sep + (r.day.empty() ? "~" : r.day) + sep +
            (r.flag.empty() ? "~" : r.flag);
    return line;
}

// The Latin-1 ANSI code page matches the cp1252 argument passed to the dbfread dump.
void WriteTable(const std::string& folder, const std::string& name, const std::vector<TRow>& rows) {
    TDBFDBase t(folder, name);
    t.Options().codePage = TDBFCodePage::dpWindowsANSILatin1;
    t.CreateTable(Members({Col("NAME", "CHAR", 20), Col("AMOUNT", "NUMERIC", 12, 2), Col("COUNT", "NUMERIC", 8),
                           Col("DAY", "DATE"), Col("FLAG", "LOGICAL")}));
    for (const TRow& r : rows) t.InsertRecord(Texts({r.name, r.amount, r.count, r.day, r.flag}));
    t.Close();
}

// The second row holds non-ASCII text and negative values, the third is empty throughout, and the
// last fills each field to the brim: 20 characters in C(20), 123456789.99 in N(12,2), 99999999 in
// N(8), and a leap day.
std::vector<TRow> SmallRows() {
    return {{"Ann", "12.5", "3", "2000-01-01", "T"},
            {"Z\xC3\xBC"
             "rich \xE2\x82\xAC",
             "-0.75", "-12", "1999-12-31", "F"},
            {"", "", "", "", ""},
            {"twenty characters!!!", "123456789.99", "99999999", "2024-02-29", "T"}};
}

TEST(DBFCrossCheck, DbfreadReadsWhatTheHandlerWrites) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    std::vector<TRow> big;
    // Row i has amount i/4 plus a quarter step (i = 5 gives "1.25") and count i - 50000. The day
    // is empty when i is a multiple of 7; otherwise it cycles 1..28, zero-padded below 10. The
    // flag is F when i is a multiple of 3.
    for (int i = 0; i < 100000; ++i)
        big.push_back({"Row " + std::to_string(i), std::to_string(i / 4) + "." + std::to_string(i % 4 * 25),
                       std::to_string(i - 50000), i % 7 ? "2001-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) : "",
                       i % 3 ? "T" : "F"});
    // Both tables go through the same dump, and SCOPED_TRACE names the one that fails.
    for (const auto& [name, rows] : {std::pair{std::string("small"), SmallRows()}, std::pair{std::string("big"), big}}) {
        SCOPED_TRACE(name);
        WriteTable(dir.Path(), name, rows);
        // The dump prints one line per record with fields separated by \x1f, the separator
        // Expected is given.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(DALVERA_SOURCE_DIR) +
                                    "/tests/dbf/dbfread_dump.py' '" + dir.File(name + ".DBF") + "' cp1252");
        std::string expected;
        for (const TRow& r : rows) expected += Expected(r, '\x1f') + "\n";
        // Comparing sizes first keeps a mismatch readable; the equality check prints only the
        // first 300 characters of the output.
        EXPECT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected) << out.substr(0, 300);
    }
}

TEST(DBFCrossCheck, PythonDbfReadsWhatTheHandlerWrites) {
    if (!HavePython("dbf")) GTEST_SKIP() << "python3-dbf is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    WriteTable(dir.Path(), "t", SmallRows());
    // The script strips each value, prints None as ~ and joins the fields with |.
    const std::string script =
        "import dbf, sys\n"
        "t = dbf.Table(sys.argv[1]); t.open()\n"
        "for r in t:\n"
        "    v = [str(x).strip() if x is not None else '~' for x in r]\n"
        "    print('|'.join(v))\n";
    WriteFile(dir.File("read.py"), script);
    const std::string out = RunCommand("/usr/bin/python3 '" + dir.File("read.py") + "' '" + dir.File("t.DBF") + "' 2>&1");
    // python3-dbf prints numbers as floats or ints by declared decimals and dates as yyyy-mm-dd,
    // empty values as its own null forms; spell out what it must show.
    const std::string expected =
        "Ann|12.5|3|2000-01-01|True\n"
        "Z\xC3\xBCrich \xE2\x82\xAC|-0.75|-12|1999-12-31|False\n"
        "|~|~|~|~\n"
        "twenty characters!!!|123456789.99|99999999|2024-02-29|True\n";
    EXPECT_EQ(out, expected);
}

TEST(DBFCrossCheck, OgrinfoReadsWhatTheHandlerWrites) {
    if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    std::vector<TRow> rows = SmallRows();
    // Filler rows bring the total to 100000, so the last filler is R99995 (i = 99995).
    for (int i = 0; i < 100000 - 4; ++i) rows.push_back({"R" + std::to_string(i), "1.25", "7", "2010-10-10", "T"});
    WriteTable(dir.Path(), "t", rows);
    // -so prints only the layer summary: the feature count and the field definitions.
    const std::string summary = RunCommand("ogrinfo -ro -al -so '" + dir.File("t.DBF") + "' 2>&1");
    EXPECT_NE(summary.find("Feature Count: 100000"), std::string::npos) << summary;
    EXPECT_NE(summary.find("NAME: String (20.0)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("AMOUNT: Real (12.2)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("DAY: Date (10.0)"), std::string::npos) << summary;
    // With -fid 1 ogrinfo prints the second SmallRows row, showing that feature ids count from 0.
    const std::string first = RunCommand("ogrinfo -ro -al -q -fid 1 '" + dir.File("t.DBF") + "' 2>&1");
    EXPECT_NE(first.find("NAME (String) = Z\xC3\xBCrich \xE2\x82\xAC"), std::string::npos) << first;
    EXPECT_NE(first.find("AMOUNT (Real) = -0.75"), std::string::npos) << first;
    EXPECT_NE(first.find("COUNT (Integer) = -12"), std::string::npos) << first;
    EXPECT_NE(first.find("DAY (Date) = 1999/12/31"), std::string::npos) << first;
    EXPECT_NE(first.find("FLAG (String) = F"), std::string::npos) << first;
    const std::string last = RunCommand("ogrinfo -ro -al -q -fid 99999 '" + dir.File("t.DBF") + "' 2>&1");
    EXPECT_NE(last.find("NAME (String) = R99995"), std::string::npos) << last;
}

}  // namespace
}  // namespace dalvera
