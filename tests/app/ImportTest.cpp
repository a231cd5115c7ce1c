// import=FILE: a text file into a new or an existing DBF table in one command, through the built
// program, read back with python3-dbfread and compared with Python's csv module.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UStrUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Compares every record of the table with the rows of the CSV file, column i with field i:
// text right-trimmed, numbers as numbers, dates as ISO dates, logicals as words. Prints the
// fields as "NAME:TYPE:LENGTH:DECIMALS" on the first line, then "rows N" or the differences.
const char* const kCompareScript = R"PY(
import csv, datetime, sys, dbfread
csv_path, dbf_path = sys.argv[1], sys.argv[2]
table = dbfread.DBF(dbf_path, char_decode_errors='strict')
print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in table.fields))
with open(csv_path, newline='', encoding=sys.argv[3] if len(sys.argv) > 3 else 'utf-8') as f:
    rows = list(csv.reader(f))[1:]
records = list(table)
bad = 0
if len(rows) != len(records):
    print('count', len(rows), len(records)); bad += 1
for n, (row, rec) in enumerate(zip(rows, records), 1):
    for i, (text, field) in enumerate(zip(row, table.fields)):
        value = rec[field.name]
        if field.type in 'CMV':
            got, want = (value or '').rstrip(), text.rstrip()
        elif field.type == 'D':
            got, want = (value.isoformat() if value else ''), text
        elif field.type in 'T@':
            got = value.strftime('%Y-%m-%d %H:%M:%S') if value else ''
            want = text.replace('T', ' ')
        elif field.type == 'L':
            got = '' if value is None else str(value)
            want = '' if text.strip() == '' else str(text.strip().lower() in ('y', 'yes', 't', 'true', '.t.', '1'))
        else:
            got = '' if value is None else repr(float(value))
            want = '' if text.strip() == '' else repr(float(text))
        if got != want:
            bad += 1
            if bad < 10: print('row', n, field.name, repr(want), repr(got))
print('rows', len(records) if bad == 0 else 'differ')
)PY";

// Writes kCompareScript into a temporary folder that lives only for this call and runs it with
// python3 on the CSV, the table and the encoding the CSV is read with. Stderr is merged into the
// returned text, so a Python traceback, such as a strict decoding error from dbfread, ends up in
// the result and fails any equality check made on it.
std::string Compare(const std::string& csv, const std::string& dbf, const std::string& encoding = "utf-8") {
    TTempDir dir;
    WriteFile(dir.File("compare.py"), kCompareScript);
    return RunCommand("/usr/bin/python3 " + dir.File("compare.py") + " '" + csv + "' '" + dbf + "' " + encoding +
                      " 2>&1");
}

// Prints each record on its own line with the values joined by "|", None as empty and every value
// right-trimmed, in field order and record order. A test can then check a whole table against one
// literal string. Numbers keep Python's str form, so a float field shows as "9.0".
std::string Rows(const std::string& dbf) {
    TTempDir dir;
    WriteFile(dir.File("rows.py"),
              "import dbfread, sys\n"
              "for r in dbfread.DBF(sys.argv[1]):\n"
              "    print('|'.join('' if v is None else str(v).rstrip() for v in r.values()))\n");
    return RunCommand("/usr/bin/python3 " + dir.File("rows.py") + " " + dbf + " 2>&1");
}

// Builds the failure message for a run: the exit code, then stdout, then stderr.
std::string Out(const TRunResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err; }

}  // namespace

// Imports one CSV into a new table in two formats and checks the exact field list. The expected
// names show how headers become field names: "Unit Price" gives UNIT_PRICE, "Zürich Größe" is
// folded and cut to 10 characters as ZURICH_GRO, and "Customer Number" would cut to CUSTOMER_N
// like "Customer Name", so it becomes CUSTOM_001. ORDER_001 likewise comes from "Orders.Order"
// meeting "order". The table name SALES_2020 comes from the file name.
TEST(Import, NewTableHoldsEveryValueInEachDialect) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    const std::string csv = dir.File("Sales 2020.csv");
    // A 300-character value, for which both expected field lists give NOTE the memo type M.
    const std::string longText(300, 'x');
    WriteFile(csv,
              "Id,Unit Price,Code,Ordered,Stamp,Paid,Nothing,Note,Zürich Größe,Customer Name,Customer Number,order,memo,"
              "Orders.Order\n"
              "1,12.5,007,2020-01-31,2020-01-31 10:20:30,yes,,short,äöü,Ann,1,a,m,o\n"
              "-22,-0.125,010,2021-12-01,2021-12-01 00:00:00,no,,\"with, comma\",x,Bob,2,b,m,o\n"
              "333,100,123,,2022-06-15 23:59:59,,,\"" + longText + "\",y,Cy,3,c,m,o\n");
    // One format to import into and the field line the compare script must print for it.
    struct TCase {
        const char* format;
        const char* fields;  // as the compare script prints them
    };
    // Widths follow the data: "-22" and "333" give N:3, "100" written with the three decimals of
    // "-0.125" gives "100.000", which is N:7:3, and "007" keeps CODE as text so its leading zeros
    // survive. The empty column NOTHING still gets C:1.
    const TCase cases[] = {
        {"dfdBaseIII",
         "ID:N:3:0 UNIT_PRICE:N:7:3 CODE:C:3:0 ORDERED:D:8:0 STAMP:C:19:0 PAID:L:1:0 NOTHING:C:1:0 NOTE:M:10:0 "
         "ZURICH_GRO:C:6:0 CUSTOMER_N:C:3:0 CUSTOM_001:N:1:0 ORDER:C:1:0 MEMO:C:1:0 ORDER_001:C:1:0"},
        {"dfVisualFoxPro",
         "ID:I:4:0 UNIT_PRICE:N:7:3 CODE:C:3:0 ORDERED:D:8:0 STAMP:T:8:0 PAID:L:1:0 NOTHING:C:1:0 NOTE:M:4:0 "
         "ZURICH_GRO:C:6:0 CUSTOMER_N:C:3:0 CUSTOM_001:I:4:0 ORDER:C:1:0 MEMO:C:1:0 ORDER_001:C:1:0 _NullFlags:0:2:0"},
    };
    for (const TCase& c : cases) {
        // Each format gets its own folder, because both runs create SALES_2020.DBF.
        const std::string db = dir.File(c.format);
        std::filesystem::create_directory(db);
        const TRunResult r = RunDalvera({"import=" + csv, "dbf_database=" + db, std::string("dbf_format=") + c.format,
                                         "logfile=" + dir.File(std::string(c.format) + ".log")});
        // The run's own log is appended to the failure message so an import error is visible.
        ASSERT_EQ(r.exitCode, 0) << Out(r) << ReadFile(dir.File(std::string(c.format) + ".log"));
        const std::string table = db + "/SALES_2020.DBF";
        ASSERT_TRUE(std::filesystem::exists(table)) << Out(r);
        const std::string compared = Compare(csv, table);
        // The script prints "differ" and the mismatches instead of "rows 3" if any value
        // disagrees, so this one comparison covers both the fields and every value.
        EXPECT_EQ(compared, std::string(c.fields) + "\nrows 3\n") << c.format;
    }
    // The column of date-times is text in dBase III, and the log says why.
    EXPECT_NE(ReadFile(dir.File("dfdBaseIII.log")).find("Stamp"), std::string::npos);
}

// The file uses ";" as its delimiter, "1,5" as an amount and dd.mm.yyyy dates. The expected rows
// show that "1,5" stays text, because a float field would read back as "1.5".
TEST(Import, SavedSessionRepeatsTheImport) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    const std::string csv = dir.File("orders.txt");
    WriteFile(csv, "no;customer;amount;ordered\n1;Ann;1,5;31.01.2020\n2;Bob;20;01.02.2020\n");
    std::filesystem::create_directory(dir.File("a"));
    std::filesystem::create_directory(dir.File("b"));
    // The first run writes into folder a and saves its settings to orders.ldr.
    const TRunResult first = RunDalvera({"import=" + csv, "dbf_database=" + dir.File("a"), "dbf_format=dfFoxPro2",
                                         "table=ORD", "index=customer", "save_session=" + dir.File("orders.ldr")});
    ASSERT_EQ(first.exitCode, 0) << Out(first);
    const std::string session = ReadFile(dir.File("orders.ldr"));
    // The session records the delimiter that was detected and the date format chosen for ORDERED.
    EXPECT_NE(session.find("SourceDelimiter=;"), std::string::npos) << session;
    EXPECT_NE(session.find("ORDERED#date#dd.mm.yyyy#"), std::string::npos) << session;
    // The same session against another folder loads the same rows; the table is made there first.
    const TRunResult again = RunDalvera({"import=" + csv, "dbf_database=" + dir.File("b"), "dbf_format=dfFoxPro2",
                                         "table=ORD", "index=customer"});
    ASSERT_EQ(again.exitCode, 0) << Out(again);
    // Only the session is given, so folder, format, table and index all come from the file. The
    // rows expected in a show that this run adds both records to a second time.
    const TRunResult rerun = RunDalvera({"session=" + dir.File("orders.ldr")});
    ASSERT_EQ(rerun.exitCode, 0) << Out(rerun);
    const std::string rowsA = Rows(dir.File("a/ORD.DBF"));
    EXPECT_EQ(rowsA, "1|Ann|1,5|2020-01-31\n2|Bob|20|2020-02-01\n1|Ann|1,5|2020-01-31\n2|Bob|20|2020-02-01\n");
    // Folder b was loaded once by the explicit run, so doubling its rows must equal folder a.
    EXPECT_EQ(Rows(dir.File("b/ORD.DBF")) + Rows(dir.File("b/ORD.DBF")), rowsA);
    EXPECT_TRUE(std::filesystem::exists(dir.File("a/ORD.CDX")));  // index=customer made a tag
}

// A table made beforehand through an SQL script is loaded from a CSV whose headers differ in case
// and spacing. The columns are matched by name, not by position.
TEST(Import, ExistingTableMapsColumnsByName) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    TTempDir dir;
    const std::string db = dir.File("db");
    std::filesystem::create_directory(db);
    WriteFile(dir.File("make.sql"),
              "CREATE TABLE PRICES (UNIT_PRICE NUMERIC(8,2), ITEM CHAR(10), KEPT CHAR(5));\n"
              "INSERT INTO PRICES (UNIT_PRICE, ITEM, KEPT) VALUES (9, 'old', 'k');\n");
    // Creates PRICES with one record through dest_sql, so the import meets a table that already
    // holds data.
    ASSERT_EQ(RunDalvera({"dest_sql=" + dir.File("make.sql"), "dbf_database=" + db, "dbf_format=dfdBaseIV"}).exitCode, 0);
    const std::string csv = dir.File("prices.csv");
    WriteFile(csv, "Item,Colour,Unit Price\npen,red,1.25\nink,blue,3\n");
    const TRunResult r = RunDalvera({"import=" + csv, "dbf_database=" + db, "dbf_format=dfdBaseIV", "table=prices"});
    EXPECT_EQ(r.exitCode, 0) << Out(r);
    // An unmatched column and an unfilled field are warnings on stderr; the exit code stays 0.
    EXPECT_NE(r.err.find("column Colour has no field in the table PRICES"), std::string::npos) << Out(r);
    EXPECT_NE(r.err.find("field KEPT of the table PRICES gets no column"), std::string::npos) << Out(r);
    // The values appear in the table's field order (UNIT_PRICE, ITEM, KEPT), and the imported
    // records leave KEPT empty.
    EXPECT_EQ(Rows(db + "/PRICES.DBF"), "9.0|old|k\n1.25|pen|\n3.0|ink|\n");

    // Upsert twice by a key: the second run changes the records the first one added.
    const std::string keyed = dir.File("keyed.csv");
    WriteFile(keyed, "item,unit_price\npen,2\nnib,4\n");
    // The first run changes pen from 1.25 to 2 and adds nib. The second run finds both by item and
    // only rewrites them, so nib appears once and the record count stays at four.
    for (int run = 0; run < 2; ++run) {
        const TRunResult u = RunDalvera({"import=" + keyed, "dbf_database=" + db, "dbf_format=dfdBaseIV",
                                         "table=PRICES", "load_type=upsert", "update_key=item"});
        EXPECT_EQ(u.exitCode, 0) << Out(u);
    }
    EXPECT_EQ(Rows(db + "/PRICES.DBF"), "9.0|old|k\n2.0|pen|\n3.0|ink|\n4.0|nib|\n");

    // Nothing in common: nothing is written, exit 2.
    const std::string other = dir.File("other.csv");
    WriteFile(other, "a,b\n1,2\n");
    // A byte snapshot, so the failed run can be shown to leave the file exactly as it was.
    const std::string before = ReadFile(db + "/PRICES.DBF");
    const TRunResult none = RunDalvera({"import=" + other, "dbf_database=" + db, "dbf_format=dfdBaseIV", "table=PRICES"});
    EXPECT_EQ(none.exitCode, 2) << Out(none);
    EXPECT_NE(none.err.find("have no name in common"), std::string::npos) << Out(none);
    EXPECT_EQ(ReadFile(db + "/PRICES.DBF"), before);
}

// Each bad parameter set must end with exit 2 and its message on stderr, and no table file may
// appear.
TEST(Import, ParameterMistakesStopBeforeAnyWrite) {
    TTempDir dir;
    const std::string csv = dir.File("a.csv");
    WriteFile(csv, "x\n1\n");
    struct TCase {
        std::vector<std::string> args;
        const char* message;
    };
    // The temporary folder itself is the database, so any table a case wrongly created would show
    // up in the scan below.
    const std::string db = "dbf_database=" + dir.Path();
    const TCase cases[] = {
        {{"import=" + dir.File("missing.csv"), db, "dbf_format=dfdBaseIII"}, "not exists"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "load_type=merge"}, "is not one of append, replace, update, upsert"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "load_type=update"}, "needs update_key=FIELD"},
        {{"import=" + csv, db}, "needs dbf_database=FOLDER and dbf_format=NAME"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "save_session=" + dir.File("s.txt")}, "ends in .ldr"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "table=my-table"}, "can not contain char"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "index=nosuch"}, "index field nosuch is not a column"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "logfile=" + csv}, "is the file to import"},
        {{"import=" + csv, db, "dbf_format=dfdBaseIII", "logfile=" + dir.File("a.dbf")}, "is a file of the table A"},
    };
    for (const TCase& c : cases) {
        const TRunResult r = RunDalvera(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << Out(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Out(r);
    }
    // Extensions are lowercased before the check, so a table written as A.DBF is still caught.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(LowerCase(entry.path().extension().string()), ".dbf") << entry.path();
    EXPECT_EQ(ReadFile(csv), "x\n1\n");
}

// Uses the release lists installed with distro-info-data as real-world input. The test skips as
// soon as one file is missing. Each table is named after its CSV file in upper case, and its
// RELEASE column must come out as a date field.
TEST(Import, DebianReleaseTables) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    for (const char* name : {"debian", "ubuntu"}) {
        const std::string csv = std::string("/usr/share/distro-info/") + name + ".csv";
        if (!std::filesystem::exists(csv)) GTEST_SKIP() << csv << " is missing (distro-info-data)";
        for (const char* format : {"dfdBaseIII", "dfVisualFoxPro"}) {
            TTempDir db;
            const TRunResult r = RunDalvera({"import=" + csv, "dbf_database=" + db.Path(), std::string("dbf_format=") + format});
            ASSERT_EQ(r.exitCode, 0) << name << " " << format << "\n" << Out(r);
            const std::string compared = Compare(csv, db.File(UpperCase(name) + ".DBF"));
            // A result without "\nrows " means the script failed before its last line.
            EXPECT_NE(compared.find("\nrows "), std::string::npos) << compared;
            EXPECT_EQ(compared.find("differ"), std::string::npos) << name << " " << format << "\n" << compared;
            EXPECT_NE(compared.find("RELEASE:D:8:0"), std::string::npos) << compared;  // dates are dates
        }
    }
}

// Decides whether the first line is a header. The expected rows show that a header line is not
// stored as a record, and that "N/A" is read as an empty value.
TEST(Import, FirstLineIsDataUnlessItNamesColumns) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    struct TCase {
        const char* text;
        const char* rows;
    };
    const TCase cases[] = {
        {"Ann,7\nBob,8\n", "Ann|7\nBob|8\n"},          // a number in the first line: data
        {"Ann,N/A\nBob,5\n", "Ann|\nBob|5\n"},         // an empty-value word: data
        {"Ann,Cy\nBob,Dee\n", "Ann|Cy\nBob|Dee\n"},    // nothing tells: data
        {"who,qty\nBob,5\n", "Bob|5\n"},               // names over a number column: a header
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        WriteFile(dir.File("t.csv"), c.text);
        // The table name T comes from t.csv, which is why Rows reads T.DBF.
        const TRunResult r = RunDalvera({"import=" + dir.File("t.csv"), "dbf_database=" + dir.Path(), "dbf_format=dfFoxPro2"});
        ASSERT_EQ(r.exitCode, 0) << c.text << Out(r);
        EXPECT_EQ(Rows(dir.File("T.DBF")), c.rows) << c.text;
    }
}

#include "app/UImportCommand.h"

// Calls ImportFileEncoding directly. A UTF-8 byte-order mark wins even over invalid bytes after
// it, and FF FE gives "Unicode".
TEST(Import, EncodingFromTheWholeFile) {
    TTempDir dir;
    struct TCase {
        std::string bytes;
        const char* encoding;
    };
    // 200000 bytes of plain ASCII, so the deciding byte lies far past the first lines.
    const std::string plain(200000, 'a');
    const TCase cases[] = {
        {"name\nZ\xC3\xBCrich\n", "UTF-8"},
        {plain + "\nZ\xFCrich\n", "Ansi"},  // a Latin-1 byte far past the first lines
        {plain + "\xC3", "Ansi"},           // a sequence cut off at the end
        {"\xEF\xBB\xBFname\n", "UTF-8"},
        {"\xEF\xBB\xBFZ\xFCrich\n", "UTF-8"},  // the byte-order mark decides
        {std::string("\xFF\xFEn\0a\0", 6), "Unicode"},
    };
    for (const TCase& c : cases) {
        WriteFile(dir.File("f.csv"), c.bytes);
        // The failure message shows the last 20 bytes, where the deciding byte sits in the long
        // cases.
        EXPECT_EQ(ImportFileEncoding(dir.File("f.csv")), c.encoding) << c.bytes.substr(c.bytes.size() > 20 ? c.bytes.size() - 20 : 0);
    }
}

// Every one of the 10000 records counts toward the types. "12.125" at record 9001 plus the widest
// integer 10000 gives "10000.000", so N:9:3. "soon" at record 5001 turns D into text as wide as
// "2020-01-02" (C:10). The 40 x's at record 9999 widen W to C:40.
TEST(Import, EveryRecordOfALongFileDecidesTheTypes) {
    if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (scripts/install-deps installs it)";
    // The values that change a column's type sit far apart, in different blocks of the scan.
    TTempDir dir;
    std::string text = "n,d,w\n";
    for (int i = 1; i <= 10000; ++i) {
        const std::string n = i == 9001 ? "12.125" : std::to_string(i);
        const std::string d = i == 5001 ? "soon" : "2020-01-02";
        const std::string w = i == 9999 ? std::string(40, 'x') : "y";
        text += n + "," + d + "," + w + "\n";
    }
    WriteFile(dir.File("long.csv"), text);
    const TRunResult r = RunDalvera({"import=" + dir.File("long.csv"), "dbf_database=" + dir.Path(), "dbf_format=dfFoxPro2"});
    ASSERT_EQ(r.exitCode, 0) << Out(r);
    const std::string compared = Compare(dir.File("long.csv"), dir.File("LONG.DBF"));
    EXPECT_EQ(compared, "N:N:9:3 D:C:10:0 W:C:40:0\nrows 10000\n");
}

// Neither new nor new/dbf exists before the run. The import creates both, writes A.DBF there and
// reports the creation on stderr.
TEST(Import, MakesTheFolderOfANewTable) {
    TTempDir dir;
    WriteFile(dir.File("a.csv"), "id,name\n1,Ann\n");
    const std::string folder = dir.File("new/dbf");
    const TRunResult r = RunDalvera({"import=" + dir.File("a.csv"), "dbf_database=" + folder, "dbf_format=dfdBaseIII"});
    EXPECT_EQ(r.exitCode, 0) << Out(r);
    EXPECT_TRUE(std::filesystem::exists(folder + "/A.DBF")) << Out(r);
    EXPECT_NE(r.err.find("did not exist; the import created it"), std::string::npos) << Out(r);
}
