// Key expressions: parsing, precedence, evaluation against a record, operator and parse errors,
// nesting limits; the function table; the same functions called from SQL.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "UDBFTestUtil.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/expr/UDBFExpression.h"
#include "dbf/expr/UDBFFunctionManager.h"
#include "dbf/expr/UDBFFunctions.h"
#include "dbf/table/UDBFDBaseFieldSource.h"
#include "support/UTestSupport.h"

namespace dalvera {
namespace {

// "null", "I:42", "F:12.5", "T:abc": one string per value, so tables of cases stay short.
std::string Describe(const TDBFValue& v) {
    // Room for any double printed with %.10g, plus the "F:" prefix.
    char buf[64];
    switch (v.kind) {
        case TDBFValueKind::vkNone: return "null";
        case TDBFValueKind::vkInteger: return "I:" + std::to_string(v.i);
        // %.10g keeps at most 10 significant digits and drops trailing zeros. So 2.0 prints as
        // "F:2", and 2^63 prints as "F:9.223372037e+18".
        case TDBFValueKind::vkFloat: std::snprintf(buf, sizeof buf, "F:%.10g", v.f); return buf;
        case TDBFValueKind::vkText: return "T:" + v.s;
        case TDBFValueKind::vkBlob: return "B:" + v.s;
    }
    // Reached only for a kind value outside the enumerators handled above.
    return "?";
}

constexpr double kDay20240229 = 45351;  // days since 1899-12-30
// The same day count for BORN, 1990-05-17.
constexpr double kDay19900517 = 33010;

// A record: NAME 'Smith', AGE 42, PRICE 12.5, BORN 1990-05-17, NOTE null.
class TTestRecord : public TDBFFieldSource {
public:
    // The looked-up name is upper-cased before comparing it against the upper-case FNames, so
    // "name" and "NAME" both find index 0. An unknown name returns -1, and the tests show such
    // fields evaluate to null ("MISSING + 1").
    int FieldIndex(std::string_view name) const override {
        for (std::size_t k = 0; k < FNames.size(); ++k)
            if (DBFUpperCase(name) == FNames[k]) return static_cast<int>(k);
        return -1;
    }
    // No bounds check: callers must pass a number obtained from FieldIndex.
    TDBFResultType FieldResultType(int no) const override { return FTypes[static_cast<std::size_t>(no)]; }
    TDBFValue FieldValue(int no) const override { return FValues[static_cast<std::size_t>(no)]; }

    // FNames, FTypes and FValues are parallel by position. The field numbers the tests assert (AGE
    // 1, PRICE 2, BORN 3) depend on this order.
    std::vector<std::string> FNames{"NAME", "AGE", "PRICE", "BORN", "NOTE"};
    std::vector<TDBFResultType> FTypes{TDBFResultType::rtString, TDBFResultType::rtInteger,
                                       TDBFResultType::rtFloat, TDBFResultType::rtDate, TDBFResultType::rtString};
    // BORN is a Float day count to match its rtDate type, and NOTE is null so that expressions
    // using it yield null.
    std::vector<TDBFValue> FValues{TDBFValue::Text("Smith"), TDBFValue::Integer(42), TDBFValue::Float(12.5),
                                   TDBFValue::Float(kDay19900517), TDBFValue::Null()};
};

// With resolveOnParse, Parse receives the record and looks fields up at once. With nullptr, lookup
// is deferred to Evaluate. EvaluatesAgainstRecord requires both paths to give the same result.
std::string Eval(const std::string& text, bool resolveOnParse = true) {
    TTestRecord rec;
    TDBFExpressionCalculator calc;
    calc.Parse(text, resolveOnParse ? &rec : nullptr);
    return Describe(calc.Evaluate(rec));
}

// Only EDBFError is caught, so any other exception escapes and fails the test. "no error" means
// the text parsed and evaluated.
std::string ErrorOf(const std::string& text) {
    try {
        Eval(text);
    } catch (const EDBFError& e) {
        return e.what();
    }
    return "no error";
}

TEST(DBFExpr, EvaluatesAgainstRecord) {
    // Cases pin precedence and associativity ("10 - 4 - 3" is 3). Division yields a float even for
    // whole results ("8 / 2 / 2" is F:2). Integer overflow at INT64_MAX + 1 falls over to a float.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME + 'x'", "T:Smithx"},
        {"\"a\" + 'b'", "T:ab"},
        {"1 + 2 * 3", "I:7"},
        {"2 * 3 + 1", "I:7"},
        {"(1 + 2) * 3", "I:9"},
        {"10 - 4 - 3", "I:3"},
        {"8 / 2 / 2", "F:2"},
        {"1 + 6 / 4", "F:2.5"},
        {"AGE * 2", "I:84"},
        {"PRICE + AGE", "F:54.5"},
        {"1.5 + .5", "F:2"},
        {"AGE = 42", "I:1"},
        {"'a' = 'b'", "I:0"},
        {"1 + 1 = 2", "I:1"},
        {"-AGE + 50", "I:8"},
        {"NOTE + 'x'", "null"},
        {"MISSING + 1", "null"},
        {"a.NAME", "T:Smith"},
        {"9223372036854775807 + 1", "F:9.223372037e+18"},
        {"DTOS(BORN) + NAME", "T:19900517Smith"},
        {"UPPER(SUBSTR(NAME, 2, 3))", "T:MIT"},
        {"STR(PRICE, 6, 1)", "T:  12.5"},
        {"PADC('ab', 5)", "T: ab  "},
        {"DTOS(NOTE)", "T:        "},
        {"IIF(AGE = 42, 'y', 'n')", "T:y"},
        {"upper(name)", "T:SMITH"},
        {"RECNO()", "null"},
    };
    // Each case runs twice, once with fields resolved at parse time and once at evaluation time,
    // and the results must agree.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Eval(text), expected) << text;
        EXPECT_EQ(Eval(text, false), expected) << text << " (fields resolved when evaluated)";
    }
}

TEST(DBFExpr, OperatorAndFunctionErrors) {
    // Type mismatches in operators and function arguments are raised during evaluation, as
    // EDBFError with these exact messages.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME + 1", "Invalid arguments for addition"},
        {"NAME - 'a'", "Invalid arguments for substraction"},
        {"NAME * 2", "Invalid arguments for multiplication"},
        {"NAME / 2", "Invalid arguments for division"},
        {"NAME = 1", "Invalid arguments for comparison"},
        {"AGE / 0", "Division by zero"},
        {"LEFT(AGE, 2)", "Invalid type of argument #1 for function LEFT"},
        {"SUBSTR(NAME, 'x')", "Invalid type of argument #2 for function SUBSTR"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ErrorOf(text), expected) << text;
}

TEST(DBFExpr, MalformedExpressionsFailClearly) {
    // Positions in these messages are 1-based character offsets. "(AGE + 1" reports position 9,
    // just past its last character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FOO(NAME)", "Unknown function FOO"},
        {"", "Empty expression"},
        {"   ", "Empty expression"},
        {"(AGE + 1", "Missing ')' at position 9 of the expression"},
        {"AGE +", "Unexpected end at position 6 of the expression"},
        {"'abc", "Unterminated text at position 1 of the expression"},
        {"AGE # 1", "Unexpected character '#' at position 5 of the expression"},
        {"AGE + ä", "Unexpected character 'ä' at position 7 of the expression"},
        {"AGE 1", "Unexpected '1' at position 5 of the expression"},
        {")", "Unexpected ')' at position 1 of the expression"},
        {"LEFT(NAME, )", "Unexpected ')' at position 12 of the expression"},
        {"UPPER(NAME, 1", "Missing ')' at position 14 of the expression"},
        {"UPPER(NAME 1)", "Expected ')' instead of '1' at position 12 of the expression"},
        {"LEFT(NAME)", "Invalid number of arguments for function LEFT"},
        {"DELETED(1)", "Invalid number of arguments for function DELETED"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ErrorOf(text), expected) << text;
}

TEST(DBFExpr, DeepNestingIsRefusedNotOverflowed) {
    // The limit must trigger before recursion reaches 100000 levels. The same 200-level message is
    // expected for parentheses, operator chains, unary minus and function calls.
    const std::string tooDeep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_EQ(ErrorOf(tooDeep), "Expression is nested too deeply (more than 200 levels)");
    std::string longChain = "1";
    for (int k = 0; k < 20000; ++k) longChain.append("+1");
    // A flat chain of 20000 additions also exceeds the limit, so each binary operator counts as
    // one level of nesting.
    EXPECT_EQ(ErrorOf(longChain), "Expression is nested too deeply (more than 200 levels)");
    EXPECT_EQ(ErrorOf(std::string(20000, '-') + "1"), "Expression is nested too deeply (more than 200 levels)");
    std::string calls;
    for (int k = 0; k < 100000; ++k) calls.append("UPPER(");
    calls.append("NAME");
    calls.append(std::string(100000, ')'));
    // 100000 nested UPPER( calls reach the same depth check through function arguments.
    EXPECT_EQ(ErrorOf(calls), "Expression is nested too deeply (more than 200 levels)");

    std::string chain = "1";
    for (int k = 0; k < 150; ++k) chain.append("+1");
    // 150 additions stay under the 200-level limit and evaluate to 1 plus 150 ones, which is 151.
    EXPECT_EQ(Eval(chain), "I:151");
    // Ninety levels of parentheses are accepted and yield AGE unchanged.
    EXPECT_EQ(Eval(std::string(90, '(') + "AGE" + std::string(90, ')')), "I:42");
}

// Random token soup: every text either evaluates or fails with the engine's own error.
TEST(DBFExpr, RandomTextsNeverCrash) {
    // The pieces include unbalanced quotes and parentheses, non-ASCII characters, a stray "#" and
    // an integer literal too large for 64 bits, so the lexer's error paths are hit often.
    const std::vector<std::string> pieces = {"NAME", "AGE", "PRICE", "BORN", "NOTE", "(", ")", ",", "+", "-",
                                             "*", "/", "=", "'a'", "\"", "'", "1", "2.5", ".", "0", "UPPER(",
                                             "SUBSTR(", "IIF(", "STR(", "PADC(", "DTOS(", "REPLICATE(", " ",
                                             "x.", "é", "#", "99999999999999999999"};
    // A fixed seed makes the 3000 texts the same on every run, so any failure can be reproduced.
    std::mt19937 rng(12345);
    TTestRecord rec;
    TDBFExpressionCalculator calc;
    int evaluated = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text has between 1 and 12 pieces.
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) text.append(pieces[rng() % pieces.size()]);
        try {
            // Odd rounds resolve fields at parse time, and even rounds resolve them at evaluation,
            // so both paths get random input.
            calc.Parse(text, round % 2 ? &rec : nullptr);
            calc.Evaluate(rec);
            ++evaluated;
        } catch (const EDBFError&) {
        } catch (const std::exception& e) {
            // EDBFError is the expected way to reject a text. Any other std::exception is counted
            // as a failure and reported with the text that caused it.
            ADD_FAILURE() << text << ": " << e.what();
        }
    }
    // At least 30 of the 3000 texts must evaluate, so the test fails if nearly everything is
    // rejected.
    EXPECT_GT(evaluated, 30);
}

TEST(DBFExpr, TreeRecordsFieldsTypesAndSingleField) {
    TTestRecord rec;
    TDBFExpressionCalculator calc;
    calc.Parse("AGE", &rec);
    // FieldNo gives the field index when the whole expression is one field, and -1 otherwise, as
    // checked further down.
    EXPECT_EQ(calc.FieldNo(), 1);
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtInteger);
    calc.Parse("BORN", &rec);
    EXPECT_EQ(calc.FieldNo(), 3);
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtDate);

    calc.Parse("UPPER(NAME) + DTOS(BORN) + NAME", &rec);
    EXPECT_EQ(calc.FieldNo(), -1);
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtString);
    // Fields lists each field once, in first-seen order: NAME appears twice but is listed once,
    // before BORN.
    EXPECT_EQ(calc.Fields(), (std::vector<std::string>{"NAME", "BORN"}));
    const TDBFExpression* root = calc.Root();
    // The root node is a wrapper whose Left child holds the real top expression.
    ASSERT_EQ(root->ExpressionType, TDBFExpressionType::etRoot);
    const TDBFExpression* top = root->Left.get();
    EXPECT_EQ(top->Parent, root);
    EXPECT_EQ(top->ExpressionType, TDBFExpressionType::etOperation);
    // The "+" operators group to the left. So the top node's Right is the final NAME, and its Left
    // holds UPPER(NAME) + DTOS(BORN), with fields NAME and BORN.
    EXPECT_EQ(top->Right->Fields, (std::vector<std::string>{"NAME"}));
    EXPECT_EQ(top->Left->Fields, (std::vector<std::string>{"NAME", "BORN"}));

    calc.Parse("AGE + PRICE * 2", &rec);
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtFloat);
    EXPECT_EQ(calc.Root()->Left->ExpressionSubType, '+');
    // "*" binds tighter, so it sits under the Right of the "+" node.
    EXPECT_EQ(calc.Root()->Left->Right->ExpressionSubType, '*');
    // The qualifier "x." is ignored for lookup, so the expression still resolves to PRICE, field
    // 2.
    calc.Parse("x.PRICE", &rec);
    EXPECT_EQ(calc.FieldNo(), 2);
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtFloat);
    calc.Parse("AGE = 1", &rec);
    // A comparison is typed rtBoolean, even though EvaluatesAgainstRecord shows its value as I:1.
    EXPECT_EQ(calc.ResultType(), TDBFResultType::rtBoolean);

    // The record changes between evaluations; the tree stays.
    calc.Parse("NAME + '!'", &rec);
    EXPECT_EQ(Describe(calc.Evaluate(rec)), "T:Smith!");
    // The parsed tree refers to fields by number and reads values on each Evaluate, so changing
    // the record changes the next result.
    rec.FValues[0] = TDBFValue::Text("Jones");
    EXPECT_EQ(Describe(calc.Evaluate(rec)), "T:Jones!");
}

TEST(DBFExpr, LexerTokens) {
    // "a.b" stays one field token, and quoted text drops its quotes and keeps its inner space.
    const auto tokens = TokenizeDBFExpression("a.b+ 'x y'*(1.5,2)");
    std::vector<std::string> texts;
    for (const auto& t : tokens) texts.push_back(t.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a.b", "+", "x y", "*", "(", "1.5", ",", "2", ")"}));
    EXPECT_EQ(tokens[0].Type, TDBFExpressionType::etField);
    EXPECT_EQ(Describe(tokens[2].Value), "T:x y");
    EXPECT_EQ(Describe(tokens[5].Value), "F:1.5");
    EXPECT_EQ(Describe(tokens[7].Value), "I:2");
    EXPECT_EQ(tokens[6].Type, TDBFExpressionType::etComma);
    EXPECT_EQ(tokens[8].Type, TDBFExpressionType::etGroupEnd);
}

TEST(DBFExpr, EvaluatesAgainstATableRecord) {
    using namespace dalvera::test;
    TTempDir dir;
    TDBFDBase t(dir.Path(), "people");
    // Members, Col, Texts and TTempDir come from the test support namespace; the table lives in a
    // temporary directory.
    t.CreateTable(Members({Col("NAME", "CHAR", 10), Col("AMOUNT", "NUMERIC", 10, 2), Col("QTY", "NUMERIC", 5),
                           Col("BORN", "DATE"), Col("ACTIVE", "LOGICAL")}));
    t.InsertRecord(Texts({"ann", "12.5", "3", "2000-01-31", "T"}));
    // The record is flushed, then First and ReadRecord load it, so the field source below reads
    // this row.
    t.Flush();
    t.First();
    ASSERT_TRUE(t.ReadRecord());

    // The source reads field values from the table's current record.
    TDBFDBaseFieldSource source(t);
    TDBFExpressionCalculator calc;
    // CHAR(10) values keep their padding ("ANN" plus seven spaces). NUMERIC with decimals types as
    // float and without decimals as integer. The date reads back as a day count, and the logical
    // value reads as I:1.
    const std::vector<std::tuple<std::string, TDBFResultType, std::string>> cases = {
        {"UPPER(NAME) + DTOS(BORN)", TDBFResultType::rtString, "T:ANN       20000131"},
        {"STR(AMOUNT, 8, 2)", TDBFResultType::rtString, "T:   12.50"},
        {"AMOUNT", TDBFResultType::rtFloat, "F:12.5"},
        {"QTY", TDBFResultType::rtInteger, "I:3"},
        {"BORN", TDBFResultType::rtDate, "F:36556"},
        {"ACTIVE", TDBFResultType::rtBoolean, "I:1"},
        {"IIF(ACTIVE, 'on', 'off')", TDBFResultType::rtString, "T:on"},
    };
    for (const auto& [text, type, expected] : cases) {
        calc.Parse(text, &source);
        EXPECT_EQ(calc.ResultType(), type) << text;
        EXPECT_EQ(Describe(calc.Evaluate(source)), expected) << text;
    }
    calc.Parse("QTY", &source);
    EXPECT_EQ(calc.FieldNo(), 2);

    // The field being written gives its new value.
    calc.Parse("TRIM(NAME) + '/' + STR(QTY, 2)", &source);
    // A pending value replaces field 0 for evaluation only, so "bob" is seen instead of the stored
    // "ann".
    source.SetPending(0, TDBFValue::Text("bob"));
    EXPECT_EQ(Describe(calc.Evaluate(source)), "T:bob/ 3");
    t.InsertRecord(Texts({"", "", "", "", ""}));
    t.Flush();
    // Record numbers here start at 0: SetRecno(0) gives back "ann", so 1 is the blank row just
    // inserted.
    t.SetRecno(1);
    ASSERT_TRUE(t.ReadRecord());
    calc.Parse("NAME + DTOS(BORN) + STR(QTY)", &source);
    // The pending "bob" is cleared first so that it does not leak into the blank record.
    source.ClearPending();
    // The blank CHAR(10) gives 10 spaces, DTOS of the blank date gives 8 spaces, and STR of QTY at
    // default width 10 gives nine spaces and 0.
    EXPECT_EQ(Describe(calc.Evaluate(source)), "T:" + std::string(10 + 8, ' ') + "         0");
    t.SetRecno(0);
    ASSERT_TRUE(t.ReadRecord());
    calc.Parse("TRIM(NAME) + '/' + STR(QTY, 2)", &source);
    source.SetPending(0, TDBFValue::Text("bob"));
    EXPECT_EQ(Describe(calc.Evaluate(source)), "T:bob/ 3");
    source.ClearPending();
    // Once pending values are cleared, the stored "ann" is read again.
    EXPECT_EQ(Describe(calc.Evaluate(source)), "T:ann/ 3");
}

// ---- the function table ----

TDBFValue T(const char* s) { return TDBFValue::Text(s); }
TDBFValue I(std::int64_t i) { return TDBFValue::Integer(i); }
TDBFValue F(double d) { return TDBFValue::Float(d); }
// One shared null value for the case tables.
const TDBFValue N = TDBFValue::Null();

struct TFuncCase {
    const char* name;
    std::vector<TDBFValue> args;
    // Compared against CallFunction's output.
    std::string expected;  // Describe() of the result, or "error: message"
};

// A name absent from the table returns "missing NAME" rather than crashing, so a gap in the
// function table shows up as a plain mismatch.
std::string CallFunction(const char* name, const std::vector<TDBFValue>& args) {
    const TDBFFunctions& table = TDBFFunctions::Default();
    const TDBFFunctionInfo* info = table.Find(name);
    if (!info) return std::string("missing ") + name;
    try {
        return Describe(table.Execute(*info, args));
    } catch (const EDBFError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(DBFFunc, EveryFunction) {
    // Notable rules here: ROUND goes half away from zero, and INT of 1e300 stays a float. STR
    // defaults to width 10 with no decimals and prints asterisks when too narrow. SUBSTR treats
    // start 0 as 1. Lengths and positions count characters, not UTF-8 bytes, and results are
    // capped at 65535 characters.
    const std::vector<TFuncCase> cases = {
        {"ABS", {I(-3)}, "I:3"}, {"ABS", {F(-2.5)}, "F:2.5"},
        {"ALLTRIM", {T("  a b  ")}, "T:a b"}, {"TRIM", {T("  a  ")}, "T:  a"},
        {"RTRIM", {T("a  ")}, "T:a"}, {"LTRIM", {T("  a  ")}, "T:a  "}, {"ALLTRIM", {T("   ")}, "T:"},
        {"CHR", {I(65)}, "T:A"}, {"CHR", {I(233)}, "T:é"}, {"CHR", {F(66)}, "T:B"},
        {"CHR", {I(-1)}, "error: Invalid character code for function CHR"},
        {"ASC", {T("é!")}, "I:233"}, {"ASC", {T("")}, "I:0"},
        {"INT", {F(-2.7)}, "I:-2"}, {"INT", {I(5)}, "I:5"}, {"FLOOR", {F(-2.5)}, "I:-3"},
        {"CEIL", {F(2.1)}, "I:3"}, {"ROUND", {F(2.5)}, "I:3"}, {"ROUND", {F(-2.5)}, "I:-3"},
        {"INT", {F(1e300)}, "F:1e+300"},
        {"SQRT", {I(16)}, "F:4"}, {"SQRT", {I(-1)}, "null"}, {"LOG", {I(1)}, "F:0"},
        {"LOG10", {I(1000)}, "F:3"}, {"LOG", {I(0)}, "null"},
        {"LEFT", {T("héllo"), I(2)}, "T:hé"}, {"LEFT", {T("abc"), I(-1)}, "T:"},
        {"LEFT", {T("abc"), I(4000000000000)}, "T:abc"},
        {"RIGHT", {T("héllo"), I(4)}, "T:éllo"}, {"RIGHT", {T("ab"), I(5)}, "T:ab"},
        {"RIGHT", {T("ab"), I(-5)}, "T:"},
        {"SUBSTR", {T("héllo"), I(2), I(3)}, "T:éll"}, {"SUBSTR", {T("hello"), I(4)}, "T:lo"},
        {"SUBSTR", {T("abc"), I(0), I(2)}, "T:ab"}, {"SUBSTR", {T("abc"), I(10)}, "T:"},
        {"SUBSTR", {T("abc"), I(2), I(-3)}, "T:"},
        {"LOWER", {T("ÀBÇ Ωσ")}, "T:àbç ωσ"}, {"UPPER", {T("straße é ж")}, "T:STRAßE É Ж"},
        {"PROPER", {T("hELLO éCOLE")}, "T:Hello École"},
        {"ISUPPER", {T("Éa")}, "I:1"}, {"ISUPPER", {T("a")}, "I:0"}, {"ISLOWER", {T("a")}, "I:1"},
        {"ISDIGIT", {T("5x")}, "I:1"}, {"ISALPHA", {T("1")}, "I:0"}, {"ISALPHA", {T("ñ")}, "I:1"},
        {"ISALPHA", {T("")}, "I:0"},
        {"LEN", {T("héllo")}, "I:5"}, {"LEN", {T("")}, "I:0"},
        // A byte that is not UTF-8 counts as one character and passes through unchanged.
        {"LEN", {T("a\xff\xc3")}, "I:3"}, {"UPPER", {T("a\xff" "b")}, "T:A\xff" "B"},
        {"RIGHT", {T("a\xe2\x82"), I(1)}, "T:\x82"},
        {"VAL", {T("42")}, "I:42"}, {"VAL", {T(" 4.5 ")}, "F:4.5"}, {"VAL", {T("abc")}, "null"},
        {"VAL", {I(7)}, "I:7"},
        {"STR", {F(12.5)}, "T:        13"}, {"STR", {F(12.5), I(6), I(1)}, "T:  12.5"},
        {"STR", {I(42)}, "T:        42"}, {"STR", {I(123456), I(3)}, "T:***"},
        {"STR", {F(3.14159), I(4), I(3)}, "T:3.14"}, {"STR", {I(5), I(4), I(0), T("0")}, "T:0005"},
        {"STR", {I(5), I(0)}, "T:         5"}, {"STR", {F(-1.5), I(6), I(1)}, "T:  -1.5"},
        {"STR", {I(7), I(99)}, "T:         7"},
        {"PADL", {T("ab"), I(5)}, "T:   ab"}, {"PADR", {T("ab"), I(5), T("*")}, "T:ab***"},
        {"PADC", {T("ab"), I(5)}, "T: ab  "}, {"PADC", {T("ab"), I(6), T("-")}, "T:--ab--"},
        {"PADC", {T("abcdef"), I(3)}, "T:abc"}, {"PADL", {T("é"), I(3), T("üx")}, "T:üüé"},
        {"PADR", {T("a"), I(-4)}, "T:"},
        {"AT", {T("b"), T("abcb"), I(1)}, "I:2"}, {"AT", {T("b"), T("abcb"), I(3)}, "I:4"},
        {"AT", {T("x"), T("abc"), I(1)}, "I:0"}, {"AT", {T("l"), T("héllo"), I(1)}, "I:3"},
        {"AT", {T("c"), T("abc")}, "I:3"}, {"AT", {T("c"), T("abc"), I(INT64_MAX)}, "I:0"},
        {"IIF", {I(1), T("a"), T("b")}, "T:a"}, {"IIF", {I(0), T("a"), T("b")}, "T:b"},
        {"IIF", {N, T("a"), T("b")}, "null"}, {"IIF", {I(0), T("a"), N}, "null"},
        {"MIN", {I(3), F(2.5)}, "F:2.5"}, {"MAX", {I(3), I(7)}, "I:7"},
        {"MOD", {I(7), I(3)}, "I:1"}, {"MOD", {I(7), I(0)}, "error: Division by zero in function MOD"},
        {"MOD", {I(INT64_MIN), I(-1)}, "I:0"},
        {"RECNO", {}, "null"}, {"STRIPF", {}, "null"}, {"DELETED", {}, "I:0"},
        {"REPLICATE", {T("ab"), I(3)}, "T:ababab"}, {"REPLICATE", {T("ab"), I(-2)}, "T:"},
        {"REPLICATE", {T("ab"), I(100000)}, "error: Result of function REPLICATE would exceed 65535 characters"},
        {"REPLICATE", {T("ab"), I(INT64_MAX)}, "error: Result of function REPLICATE would exceed 65535 characters"},
        {"SPACE", {I(3)}, "T:   "}, {"SPACE", {I(-1)}, "T:"},
        {"SPACE", {I(1000000000)}, "error: Result of function SPACE would exceed 65535 characters"},
        {"PADL", {T("a"), I(70000)}, "error: Result of function PADL would exceed 65535 characters"},
        {"DTOC", {F(kDay20240229)}, "T:2024-02-29"}, {"DTOC", {N}, "T:    -  -  "},
        {"DTOC", {T("2024-01-05")}, "T:2024-01-05"}, {"DTOC", {T("xyz")}, "T:    -  -  "},
        {"CTOD", {T("20240229")}, "F:45351"}, {"CTOD", {T("2024-02-29")}, "F:45351"},
        {"CTOD", {N}, "F:0"}, {"CTOD", {T("junk")}, "null"}, {"CTOD", {T("20241399")}, "null"},
        {"DTOS", {F(kDay20240229)}, "T:20240229"}, {"DTOS", {N}, "T:        "},
        {"DTOS", {T("xyz")}, "T:        "}, {"DTOS", {F(0)}, "T:        "}, {"DTOC", {I(0)}, "T:    -  -  "},
        {"TTOC", {F(kDay20240229 + 0.5)}, "T:12:00:00"}, {"TTOC", {F(0.75 + 1.0 / 86400)}, "T:18:00:01"},
        {"TTOD", {F(kDay20240229 + 0.75)}, "F:45351"},
        {"EMPTY", {N}, "I:1"}, {"EMPTY", {T("")}, "I:1"}, {"EMPTY", {T("  ")}, "I:1"},
        {"EMPTY", {I(0)}, "I:1"}, {"EMPTY", {F(0)}, "I:1"}, {"EMPTY", {T("a")}, "I:0"},
        {"EMPTY", {I(1)}, "I:0"},
        {"STRTRAN", {T("a-b-c"), T("-"), T("+")}, "T:a+b+c"}, {"STRTRAN", {T("a-b-c"), T("-")}, "T:abc"},
        {"STRTRAN", {T("a-b-c"), T("-"), T("+"), I(2)}, "T:a-b+c"},
        {"STRTRAN", {T("a-b-c"), T("-"), T("+"), I(1), I(1)}, "T:a+b-c"},
        {"STRTRAN", {T("abc"), T(""), T("x")}, "T:abc"},
        {"CHRTRAN", {T("abcabc"), T("ab"), T("x")}, "T:xcxc"}, {"CHRTRAN", {T("héllo"), T("é"), T("e")}, "T:hello"},
    };
    for (const auto& c : cases) {
        std::string args;
        // The arguments are printed with the failing function name, so a failing row can be
        // located.
        for (const auto& a : c.args) args.append(Describe(a)).append(" ");
        EXPECT_EQ(CallFunction(c.name, c.args), c.expected) << c.name << "(" << args << ")";
    }
}

TEST(DBFFunc, NullRules) {
    // Under caAll, any null argument makes the result null. caNone functions such as DTOS and
    // EMPTY receive the null and return their own value.
    const std::vector<TFuncCase> cases = {
        {"UPPER", {N}, "null"}, {"ABS", {N}, "null"}, {"STR", {N}, "null"},
        {"STR", {I(1), N}, "null"},                                            // caAll with more arguments
        {"LEFT", {N, I(2)}, "null"}, {"LEFT", {T("a"), N}, "null"},            // caAll
        {"SUBSTR", {T("abc"), I(1), N}, "null"}, {"PADL", {T("a"), I(3), N}, "null"},
        {"DTOS", {N}, "T:        "}, {"EMPTY", {N}, "I:1"},                    // caNone
    };
    for (const auto& c : cases) EXPECT_EQ(CallFunction(c.name, c.args), c.expected) << c.name;
}

TEST(DBFFunc, ArgumentKindAndCountErrors) {
    const std::vector<TFuncCase> cases = {
        {"UPPER", {I(5)}, "error: Invalid type of argument #1 for function UPPER"},
        {"LEFT", {T("a"), T("b")}, "error: Invalid type of argument #2 for function LEFT"},
        {"LEFT", {T("a"), F(1.5)}, "error: Invalid type of argument #2 for function LEFT"},
        {"ABS", {T("x")}, "error: Invalid type of argument #1 for function ABS"},
        {"IIF", {T("x"), I(1), I(2)}, "error: Invalid type of argument #1 for function IIF"},
        {"PADC", {T("a"), I(3), I(1)}, "error: Invalid type of argument #3 for function PADC"},
        {"TTOC", {T("12:00")}, "error: Invalid type of argument #1 for function TTOC"},
        {"LEFT", {T("a")}, "error: Invalid number of arguments for function LEFT"},
        {"RECNO", {I(1)}, "error: Invalid number of arguments for function RECNO"},
    };
    for (const auto& c : cases) EXPECT_EQ(CallFunction(c.name, c.args), c.expected) << c.name;
    // Find ignores case, so "alltrim" finds ALLTRIM.
    EXPECT_NE(TDBFFunctions::Default().Find("alltrim"), nullptr);
    EXPECT_EQ(TDBFFunctions::Default().Find("FOO"), nullptr);
}

TEST(DBFFunc, AddReplacesOrExtendsTable) {
    TDBFFunctions table;
    // A copy of UPPER's entry is added under a new name to a table that starts empty.
    TDBFFunctionInfo info = *TDBFFunctions::Default().Find("UPPER");
    info.Name = "shout";
    table.Add(info);
    ASSERT_NE(table.Find("SHOUT"), nullptr);
    // Lookup ignores case for added names too: "SHOUT" and "Shout" both find "shout".
    EXPECT_EQ(Describe(table.Execute(*table.Find("Shout"), {T("a")})), "T:A");
    table.Add(info);
    // Adding the same name again replaces the entry instead of adding a second one.
    EXPECT_EQ(table.Items().size(), 1u);

    TDBFExpressionCalculator calc(table);
    TTestRecord rec;
    calc.Parse("SHOUT(NAME)", &rec);
    EXPECT_EQ(Describe(calc.Evaluate(rec)), "T:SMITH");
    // A calculator built on this table knows only its functions, so UPPER is now an unknown
    // function.
    EXPECT_THROW(calc.Parse("UPPER(NAME)", &rec), EDBFError);
}

// ---- SQL ----

class DBFFuncSql : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh in-memory database per test; RegisterDBFFunctions installs the functions on that
        // connection only.
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        RegisterDBFFunctions(FDb);
    }
    void TearDown() override { sqlite3_close(FDb); }

    // The first column of the single row as Describe() text, or "error: " + SQLite's message.
    std::string Query(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(FDb);
        std::string out;
        const int rc = sqlite3_step(st);
        // Anything other than a row, including finishing with no row, is reported with the current
        // error message. Errors raised by the functions surface here.
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(st, 0)) {
                case SQLITE_INTEGER: out = Describe(I(sqlite3_column_int64(st, 0))); break;
                case SQLITE_FLOAT: out = Describe(F(sqlite3_column_double(st, 0))); break;
                case SQLITE_TEXT: out = "T:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); break;
                // Blobs and nulls both print as "null".
                default: out = "null";
            }
        } else {
            out = std::string("error: ") + sqlite3_errmsg(FDb);
        }
        // The statement is finalized on both the row and the error path.
        sqlite3_finalize(st);
        return out;
    }

    sqlite3* FDb = nullptr;
};

TEST_F(DBFFuncSql, FunctionsAreCallableFromSelect) {
    // A name given to both SQLite and these functions resolves to the registered function when
    // called with the registered argument counts. The MIN cases show the one-argument aggregate
    // still works.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT UPPER('héllo')", "T:HÉLLO"},
        {"SELECT PADC('ab', 5)", "T: ab  "},
        {"SELECT STR(12.5, 6, 1)", "T:  12.5"},
        {"SELECT STR(12.5)", "T:        13"},
        {"SELECT DTOS(NULL)", "T:        "},
        {"SELECT DTOS('2024-02-29')", "T:20240229"},
        // LEFT and RIGHT are join keywords in SQL: the calls quote the name.
        {"SELECT \"LEFT\"(NULL, 2)", "null"},
        {"SELECT \"RIGHT\"('héllo', 2)", "T:lo"},
        {"SELECT SUBSTR('héllo', 2, 3)", "T:éll"},
        {"SELECT SUBSTR('hello', 4)", "T:lo"},
        {"SELECT INT(2.7)", "I:2"},
        {"SELECT IIF(1 = 1, 'a', 'b')", "T:a"},
        {"SELECT RECNO()", "null"},
        {"SELECT STRIPF()", "null"},
        {"SELECT DELETED()", "I:0"},
        {"SELECT alltrim('  x  ') || '|'", "T:x|"},
        {"SELECT STRTRAN(x, '-', '+') FROM (SELECT 'a-b' AS x)", "T:a+b"},
        {"SELECT UPPER(5)", "error: Invalid type of argument #1 for function UPPER"},
        {"SELECT SPACE(100000)", "error: Result of function SPACE would exceed 65535 characters"},
        {"SELECT PADL('a')", "error: wrong number of arguments to function PADL()"},
        // Registering two-argument MIN leaves the aggregate alone.
        {"SELECT MIN(v) FROM (SELECT 3 AS v UNION ALL SELECT 1)", "I:1"},
        {"SELECT MIN(3, 2.5)", "F:2.5"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(Query(sql), expected) << sql;
}

TEST_F(DBFFuncSql, EveryArgumentCountIsRegistered) {
    // The manager keeps one description for each argument count from MinArgs to MaxArgs inclusive;
    // a function taking 1 to 3 arguments contributes three.
    const TDBFFunctionManager manager(TDBFFunctions::Default());
    std::size_t expected = 0;
    for (const auto& f : TDBFFunctions::Default().Items()) expected += static_cast<std::size_t>(f.MaxArgs() - f.MinArgs + 1);
    EXPECT_EQ(manager.Descriptions().size(), expected);
    for (const auto& d : manager.Descriptions()) {
        // The name is double-quoted so that LEFT and RIGHT parse as function calls.
        std::string sql = "SELECT \"" + d.Info->Name + "\"(";
        for (int k = 0; k < d.ArgCount; ++k) sql.append(k ? ", NULL" : "NULL");
        sql.append(")");
        const std::string result = Query(sql);
        // rfind(prefix, 0) tests whether the result starts with prefix. Only registration errors
        // fail here; type errors on NULL arguments are allowed.
        EXPECT_EQ(result.rfind("error: wrong number", 0), std::string::npos) << sql << " -> " << result;
        EXPECT_EQ(result.rfind("error: no such function", 0), std::string::npos) << sql << " -> " << result;
    }
}

}  // namespace
}  // namespace dalvera
