// Key expressions of index tags: the lexer, the node tree and the calculator that evaluates a
// tree against a record.
//
// Grammar (lowest binding first): comparison "=", then "+" "-", then "*" "/", then unary "-"
// and "+", then constants ('text', "text", 12, 1.5), field names (identifiers joined by '.'),
// function calls NAME(arg, ...) and groups ( ... ). Operators of one level bind left to right.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/expr/UDBFFunctions.h"
#include "dbf/core/UDBFValue.h"

namespace dalvera {

enum class TDBFExpressionType : std::uint8_t {
    etNone, etRoot, etGroup, etGroupEnd, etField, etConstant, etOperation, etFunction, etComma
};

// Deeper trees (and deeper nesting of groups and calls) are refused when parsed, so that
// evaluating and freeing a tree never runs deep recursion.
inline constexpr int kDBFMaxExpressionDepth = 200;

// One token of an expression. Type is etField for names, etConstant for texts and numbers,
// etOperation for operators, etGroup for "(", etGroupEnd for ")" and etComma for ",".
struct TDBFExpressionToken {
    TDBFExpressionType Type = TDBFExpressionType::etNone;
    std::string Text;             // names and operators as written; texts without quotes
    TDBFValue Value;              // constants
    std::size_t Pos = 0;          // 1-based character offset in the expression
};

// Splits an expression into tokens; throws EDBFError on a character that starts no token or
// an unterminated text.
std::vector<TDBFExpressionToken> TokenizeDBFExpression(std::string_view text);

// The fields of the record an expression is evaluated against.
class TDBFFieldSource {
public:
    virtual ~TDBFFieldSource() = default;
    // The field's number, -1 when the table has no such field. Names compare without case.
    virtual int FieldIndex(std::string_view name) const = 0;
    virtual TDBFResultType FieldResultType(int fieldNo) const = 0;
    virtual TDBFValue FieldValue(int fieldNo) const = 0;
};

struct TDBFExpression {
    TDBFExpression* Parent = nullptr;
    std::string Text;                      // name, operator or constant as written
    TDBFExpressionType ExpressionType = TDBFExpressionType::etNone;
    char ExpressionSubType = 0;            // operations: '+', '-', '*', '/', '='
    TDBFResultType ResultType = TDBFResultType::rtNone;
    TDBFValue Value;                       // constants
    TDBFValue Result;                      // the last value computed
    std::unique_ptr<TDBFExpression> Left;  // operations; the root's expression
    std::unique_ptr<TDBFExpression> Right;
    std::vector<std::string> Fields;       // every field name used in this subtree, once each
    std::vector<std::unique_ptr<TDBFExpression>> Arguments;  // function arguments; a group's content
    const TDBFFunctionInfo* Function = nullptr;
    int FieldNo = -1;                      // fields (and a root that is a single field)
    int Depth = 1;                         // height of the subtree
};

class TDBFExpressionCalculator {
public:
    explicit TDBFExpressionCalculator(const TDBFFunctions& functions = TDBFFunctions::Default());

    // Builds the tree. With a source, field names are resolved to numbers and the result types
    // of fields are known. Throws EDBFError on a malformed expression.
    void Parse(std::string_view text, const TDBFFieldSource* source = nullptr);
    // Evaluates the tree against the source's current record. Throws EDBFDataError when an
    // operation or a function cannot take its operands.
    TDBFValue Evaluate(const TDBFFieldSource& source);

    const TDBFExpression* Root() const { return FRoot.get(); }
    // The key type of the expression and, for a single field, its number (else -1).
    TDBFResultType ResultType() const;
    int FieldNo() const;
    const std::vector<std::string>& Fields() const;

private:
    TDBFValue Eval(TDBFExpression& node, const TDBFFieldSource& source);

    const TDBFFunctions& FFunctions;
    std::unique_ptr<TDBFExpression> FRoot;
};

// "+", "-", "*", "/" and "=" on two values; null when either is null.
TDBFValue DBFOperate(char op, const TDBFValue& left, const TDBFValue& right);

}  // namespace dalvera
