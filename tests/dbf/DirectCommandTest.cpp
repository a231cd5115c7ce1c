// Recognition of table actions: which statements are actions, what they parse into, and the exact
// errors of malformed ones.
#include <gtest/gtest.h>

#include "dbf/sql/UDBFDirectCommand.h"
#include "dbf/sql/UDBFParser.h"

using namespace dalvera;

namespace {

// Indexed by static_cast<int>(TableAction()), so the order of these names must match the
// declaration order of TDBFTableAction; otherwise every case prints the wrong action name.
const char* const kActions[] = {"taNone", "taCreate", "taDrop", "taPack", "taZap", "taReindex", "taAlter",
                                "taCreateIndex", "taDropIndex"};
// Indexed by AlterOperation(). The first entry is empty, so actions other than ALTER add nothing
// after the table name. The other entries start with a space because they are appended straight
// after the name.
const char* const kAlter[] = {"", " add", " drop", " alter"};

// The recognised action in one line: action, table, alter operation, pack flags, then every column
// as name:type(length,scale) with its flags and default, then every constraint as name[fields].
std::string Describe(const std::string& sql) {
    // A new command is made for each statement, so no recognised state carries from one case into
    // the next.
    TDBFDirectCommand c;
    try {
        // A false result means the statement is not a table action and is left to SQLite; "sql" is
        // the marker the tables expect for that.
        if (!c.Recognize(sql)) return "sql";
    } catch (const std::exception& e) {
        // Malformed actions are reported by throwing, and the message text is compared exactly.
        // For example, "CREATE VIEW ..." yields "error: Unexpected token VIEW".
        return std::string("error: ") + e.what();
    }
    std::string out = kActions[static_cast<int>(c.TableAction())];
    out.append(" ").append(c.TableName()).append(kAlter[static_cast<int>(c.AlterOperation())]);
    // Pack flags are printed only for PACK. "PACK T" sets both flags and gives "taPack T dbf
    // memo", while "PACK MEMO T" sets only memo and gives "taPack T memo".
    if (c.TableAction() == TDBFTableAction::taPack) out.append(c.PackDbf() ? " dbf" : "").append(c.PackMemo() ? " memo" : "");
    if (c.IfExistsClause()) out += " if-exists";
    // A non-empty IndexKey marks an index statement. IndexField is filled only when the key is a
    // single column, so "(NAME, CITY)" and "(UPPER(NAME))" print field= with nothing after it.
    if (!c.IndexKey().empty()) out.append(" key=").append(c.IndexKey()).append(" field=").append(c.IndexField());
    for (const TDBFColumnDef& col : c.Members().columns) {
        // Columns are not printed for index statements, so the line shows only key, field and the
        // index name. The loop breaks because IndexKey cannot change while it runs.
        if (!c.IndexKey().empty()) break;
        out.append(" | ").append(col.name);
        // typeName is empty for DROP COLUMN, which prints just the name ("taAlter T drop | N").
        // Length and scale print -1 when the statement gives none, so CHAR(5) shows as (5,-1).
        if (!col.typeName.empty())
            out.append(":").append(col.typeName).append("(").append(std::to_string(col.length)).append(",").append(
                std::to_string(col.scale)).append(")");
        if (col.notNull) out += " notnull";
        if (col.autoIncrement) out += " autoinc";
        if (!col.defaultValue.empty()) out.append(" default=").append(col.defaultValue);
    }
    // Constraints print with field numbers that are positions in the column list. UNIQUE (Note, Id
    // DESC) over columns Id, Note, When gives [1,0 desc], and DROP INDEX, which has no fields,
    // gives IX[].
    for (const TDBFIndexDef& d : c.Members().indexes) {
        out.append(" | ").append(d.name).append("[");
        for (std::size_t k = 0; k < d.fieldNos.size(); ++k) {
            out.append(k ? "," : "").append(std::to_string(d.fieldNos[k]));
            // The bound check lets descending be shorter than fieldNos, or empty, without reading
            // past its end.
            if (k < d.descending.size() && d.descending[k]) out += " desc";
        }
        out += "]";
    }
    return out;
}

// One statement and the exact Describe() line it must produce.
struct TCase {
    const char* sql;
    const char* expected;
};

}  // namespace

TEST(DBFDirectCommand, RecognisesActionsAndReportsMalformedOnes) {
    const TCase cases[] = {
        // Not table actions: SQLite runs them.
        {"SELECT * FROM T", "sql"},
        {"insert into T values (1)", "sql"},
        {"DELETE FROM T", "sql"},
        {"TRUNCATE TABLE T", "sql"},
        {"CREATE TABLE", "sql"},
        {"'CREATE' TABLE T", "sql"},
        // CREATE and DROP only know TABLE and INDEX.
        {"CREATE VIEW V AS SELECT 1", "error: Unexpected token VIEW"},
        {"DROP TRIGGER X", "error: Unexpected token TRIGGER"},
        {"CREATE", "error: Unexpected end of statement"},
        {"-- a comment first\nDROP TABLE t;", "taDrop t"},
        {"drop table \"My Table\"", "taDrop My Table"},
        {"DROP TABLE IF EXISTS [Old One]", "taDrop Old One if-exists"},
        {"DROP TABLE T CASCADE", "error: Unexpected token CASCADE"},
        {"DROP TABLE MEMO", "error: TableName expected"},
        // PACK, ZAP, REINDEX.
        {"PACK T", "taPack T dbf memo"},
        {"PACK MEMO T", "taPack T memo"},
        {"PACK DBF \"T\"", "taPack T dbf"},
        {"PACK", "error: TableName expected"},
        {"ZAP orders", "taZap orders"},
        {"REINDEX [orders]", "taReindex orders"},
        {"ZAP", "error: TableName expected"},
        // Indexes.
        {"CREATE INDEX IX_NAME ON PEOPLE (NAME)", "taCreateIndex PEOPLE key=NAME field=NAME | IX_NAME[]"},
        {"CREATE UNIQUE INDEX \"ix\" ON PEOPLE ([NAME])", "taCreateIndex PEOPLE key=[NAME] field=NAME | ix[]"},
        {"CREATE INDEX IX ON PEOPLE (\"NAME\")", "taCreateIndex PEOPLE key=\"NAME\" field=NAME | IX[]"},
        {"CREATE INDEX IX ON PEOPLE (NAME, CITY)", "taCreateIndex PEOPLE key=NAME,CITY field= | IX[]"},
        {"CREATE INDEX IX ON PEOPLE (UPPER(NAME))", "taCreateIndex PEOPLE key=UPPER(NAME) field= | IX[]"},
        {"CREATE INDEX ON PEOPLE (NAME)", "error: IndexName expected"},
        {"CREATE INDEX (NAME)", "error: IndexName expected"},
        {"CREATE INDEX IX", "error: TableName expected"},
        {"CREATE INDEX IX ON", "error: TableName expected"},
        {"CREATE INDEX IX ON PEOPLE", "error: Invalid index expression"},
        {"CREATE INDEX IX ON PEOPLE NAME", "error: Invalid index expression"},
        {"CREATE INDEX IX ON PEOPLE (NAME", "error: Invalid index expression"},
        {"CREATE INDEX IX ON PEOPLE ()", "error: Invalid index expression"},
        {"DROP INDEX IX ON PEOPLE", "taDropIndex PEOPLE | IX[]"},
        // ALTER.
        {"ALTER TABLE T ADD COLUMN N NUMERIC(10,2)", "taAlter T add | N:NUMERIC(10,2)"},
        {"ALTER T ADD N CHAR(5) NOT NULL DEFAULT 'x'", "taAlter T add | N:CHAR(5,-1) notnull default='x'"},
        {"ALTER TABLE T ADD N DATE NOT NULL", "taAlter T add | N:DATE(-1,-1) notnull"},
        {"ALTER TABLE T ADD N CHAR(5) NULL", "taAlter T add | N:CHAR(5,-1) default=NULL"},
        {"ALTER TABLE T ADD N NUMERIC(5) DEFAULT -1 NEXTVALUE 5 STEP 2", "taAlter T add | N:NUMERIC(5,-1) default=-1"},
        {"ALTER TABLE T ADD ID INTEGER PRIMARY KEY", "taAlter T add | ID:AUTOINC(-1,-1) autoinc | pk_t[-1]"},
        {"ALTER TABLE T ALTER COLUMN N CHAR(30) UNIQUE", "taAlter T alter | N:CHAR(30,-1) | u_t_n[0]"},
        {"ALTER TABLE T DROP COLUMN N", "taAlter T drop | N"},
        {"ALTER TABLE T DROP N NOW", "error: Unexpected token NOW"},
        {"ALTER TABLE T ADD N CHAR(5) NOT FOO", "error: \"NULL\" expected after \"NOT\" instead of \"FOO\""},
        {"ALTER TABLE T ADD N CHAR NOT", "error: \"NULL\" expected after \"NOT\" instead of \"\""},
        {"ALTER TABLE T RENAME TO U", "error: Unexpected token RENAME"},
        {"ALTER TABLE T ADD COLUMN", "error: ColumnName expected"},
        {"ALTER TABLE T ADD N CHAR(X)", "error: Unexpected token X"},
        {"ALTER TABLE", "error: TableName expected"},
    };
    // Streaming the statement into the failure message lets a failing row identify itself among
    // the many cases.
    for (const TCase& c : cases) EXPECT_EQ(Describe(c.sql), c.expected) << c.sql;
}

TEST(DBFDirectCommand, ParsesCreateTable) {
    const TCase cases[] = {
        {"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME CHAR(20) NOT NULL)",
         "taCreate T | ID:INTEGER(-1,-1) autoinc | NAME:CHAR(20,-1) notnull | pk_t[0]"},
        {"CREATE TABLE T (ID AUTOINC PRIMARY KEY, NAME CHAR(20))",
         "taCreate T | ID:AUTOINC(-1,-1) autoinc | NAME:CHAR(20,-1) | pk_t[0]"},
        // A table-level key: the given name is not used; only "integer" in lower case autoincrements.
        {"CREATE TABLE PEOPLE (ID Integer, NAME VARCHAR(40), CONSTRAINT PK_PEOPLE PRIMARY KEY([ID]))",
         "taCreate PEOPLE | ID:Integer(-1,-1) | NAME:VARCHAR(40,-1) | pk_people[0]"},
        {"CREATE TABLE PEOPLE (ID integer, PRIMARY KEY (ID))", "taCreate PEOPLE | ID:integer(-1,-1) autoinc | pk_people[0]"},
        {"CREATE TABLE \"Orders\" ([Id] numeric (10, 2) default 0, `Note` memo, \"When\" date null, "
         "UNIQUE (Note, Id DESC), CHECK (Id > 0), FOREIGN KEY (When) REFERENCES X (D) ON DELETE CASCADE)",
         "taCreate Orders | Id:numeric(10,2) default=0 | Note:memo(-1,-1) | When:date(-1,-1) | u_orders_note_id[1,0 desc] "
         "| c_orders_id[0] | fk_orders_when[2]"},
        {"create table t (a double precision, b char(3) unique check (b <> 'x') collate nocase)",
         "taCreate t | a:double precision(-1,-1) | b:char(3,-1) | u_t_b[1]"},
        {"CREATE TABLE IF NOT EXISTS T (A CHAR(1))", "taCreate T if-exists | A:CHAR(1,-1)"},
        {"CREATE TABLE T (A CHAR(5), PRIMARY KEY (B))", "error: Field B not found"},
        {"CREATE TABLE T (A CHAR(5) NOT FOO)", "error: \"NULL\" expected after \"NOT\" instead of \"FOO\""},
        {"CREATE TABLE T (A CHAR(5), PRIMARY KEY (A), UNIQUE (A), PRIMARY KEY (A))", "error: Table T has more than one primary key"},
        {"CREATE TABLE T (A CHAR(5)) WITHOUT ROWID", "error: Unexpected token WITHOUT"},
        {"CREATE TABLE T (A)", "error: Field A has no type"},
        {"CREATE TABLE T (A CHAR(5)", "error: Unexpected end of statement"},
        {"CREATE TABLE T A CHAR(5)", "error: Unexpected token A"},
        {"CREATE TABLE T ('A' CHAR(5))", "error: Unexpected token 'A'"},
        {"CREATE TABLE T (A CHAR(5) DEFAULT 'it''s')", "taCreate T | A:CHAR(5,-1) default='it''s'"},
    };
    // Each CREATE TABLE case is checked the same way, with the statement attached to any failure.
    for (const TCase& c : cases) EXPECT_EQ(Describe(c.sql), c.expected) << c.sql;
}

TEST(DBFParser, SplitsTokensAndKnowsTheKeywords) {
    // The input mixes a bracketed name, a doubled double quote, a doubled single quote, an
    // exponent number, and both comment styles, so a single token list covers each lexer path.
    const TDBFParser p("select [a b], \"x\"\"y\", 'it''s', 1.5e3 /* c */ -- d\n pack");
    std::string kinds;
    // Kinds are printed as the integer values of their enum, so reordering TDBFToken's kind
    // enumeration changes the expected string.
    for (const TDBFToken& t : p.Tokens()) kinds += std::to_string(static_cast<int>(t.kind)) + ":" + t.value + " ";
    // The doubled quote inside each quoted token collapses to one character, brackets come out as
    // separate symbol tokens around the words, and both comments produce no tokens.
    EXPECT_EQ(kinds, "1:select 5:[ 1:a 1:b 5:] 5:, 2:x\"y 5:, 3:it's 5:, 4:1.5e3 1:pack ");
    // Because both comments are dropped, the last token is "pack", and it carries its keyword
    // code.
    EXPECT_EQ(p.Tokens().back().keyword, kwPack);
    // The numeric codes of these keywords are pinned, so inserting a keyword earlier in the list
    // would shift them. SELECT is not among the keywords and yields kwNone.
    EXPECT_EQ(TDBFParser::KeywordCode("nextvalue"), 1018);
    EXPECT_EQ(TDBFParser::KeywordCode("except"), 1028);
    EXPECT_EQ(TDBFParser::KeywordCode("SELECT"), kwNone);
    // An unterminated quoted string makes the constructor itself throw.
    EXPECT_THROW(TDBFParser("select 'open"), std::exception);
}
