/*
 * Turns expression text into a tree and evaluates it against a field source. TokenizeDBFExpression
 * splits the text into tokens with 1-based positions. TParser then parses them by recursive
 * descent, with '=' binding loosest, then '+ -', then '* /', then unary signs. It infers each
 * node's result type from its operands and resolves field names against the optional source.
 * Finish links each child to its parent, merges field names upward and limits the height of the
 * tree. TDBFExpressionCalculator keeps the root from Parse, and Evaluate walks it; DBFOperate does
 * the operators and FFunctions runs the calls.
 */
#include "dbf/expr/UDBFExpression.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "dbf/core/UDBFErrors.h"

namespace dalvera {

namespace {

using ET = TDBFExpressionType;

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Always throws. The message ends with the 1-based position, for example "Unexpected 'b' at
// position 3 of the expression".
[[noreturn]] void Malformed(std::string what, std::size_t pos) {
    what.append(" at position ");
    what.append(std::to_string(pos));
    what.append(" of the expression");
    throw EDBFError(what);
}

// Text without '.' is tried as int64 first. Overflow (ERANGE) or leftover characters fall back to
// double. For example, "42" gives Integer 42, "99999999999999999999" gives Float 1e20, and "12."
// gives Float 12.
TDBFValue NumberConstant(const std::string& text) {
    if (text.find('.') == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end == text.c_str() + text.size()) return TDBFValue::Integer(v);
    }
    return TDBFValue::Float(std::strtod(text.c_str(), nullptr));
}

bool IsNumber(const TDBFValue& v) {
    return v.kind == TDBFValueKind::vkInteger || v.kind == TDBFValueKind::vkFloat;
}

double AsDouble(const TDBFValue& v) {
    return v.kind == TDBFValueKind::vkInteger ? static_cast<double>(v.i) : v.f;
}

// The field a name stands for: the whole name, else the part after the last '.' ("alias.field").
int ResolveField(const TDBFFieldSource& source, const std::string& name) {
    // The last dot decides the fallback: "t.price" tries "t.price" and then "price", and "a.b.c"
    // falls back to "c". Without a dot, an unknown name gives a negative number.
    int no = source.FieldIndex(name);
    const auto dot = name.rfind('.');
    if (no < 0 && dot != std::string::npos) no = source.FieldIndex(std::string_view(name).substr(dot + 1));
    return no;
}

// Dates count as numbers here, so a date can take part in arithmetic typing.
bool IsNumericType(TDBFResultType t) {
    return t == TDBFResultType::rtInteger || t == TDBFResultType::rtFloat || t == TDBFResultType::rtDate;
}

class TParser {
public:
    TParser(std::vector<TDBFExpressionToken> tokens, const TDBFFunctions& functions, const TDBFFieldSource* source)
        : FTokens(std::move(tokens)), FFunctions(functions), FSource(source) {}

    // Tokens left after the top comparison are an error. For example, "a b" fails at 'b'. When the
    // whole expression is one field, the root copies its FieldNo, so FieldNo() can report a
    // single-field expression.
    std::unique_ptr<TDBFExpression> ParseRoot(std::string_view text) {
        if (FTokens.empty()) throw EDBFError("Empty expression");
        auto top = Comparison();
        if (FPos < FTokens.size()) Malformed("Unexpected '" + FTokens[FPos].Text + "'", FTokens[FPos].Pos);
        auto root = std::make_unique<TDBFExpression>();
        root->ExpressionType = ET::etRoot;
        root->Text = std::string(text);
        root->ResultType = top->ResultType;
        if (top->ExpressionType == ET::etField) root->FieldNo = top->FieldNo;
        root->Left = std::move(top);
        Finish(*root);
        return root;
    }

private:
    const TDBFExpressionToken* Peek() const { return FPos < FTokens.size() ? &FTokens[FPos] : nullptr; }
    // Only the first character is compared, which is enough because operation tokens are always
    // one character.
    bool PeekOp(const char* ops) const {
        const TDBFExpressionToken* t = Peek();
        return t && t->Type == ET::etOperation && std::string_view(ops).find(t->Text[0]) != std::string_view::npos;
    }
    // Gives the 1-based position just past the last token, for "missing" errors. For "a +", the
    // '+' is at 3, so this gives 4.
    std::size_t EndPos() const { return FTokens.empty() ? 1 : FTokens.back().Pos + FTokens.back().Text.size(); }

    // Links children to the node, collects their fields and checks the height of the tree.
    void Finish(TDBFExpression& node) {
        // A node's depth is one more than its deepest child. Field names are merged without
        // duplicates, in order of first appearance. The check here limits the built tree, while
        // TNest limits recursion. A long chain such as "1+1+...+1" deepens the tree by one per
        // operator without ever nesting.
        int depth = 0;
        auto take = [&](TDBFExpression* child) {
            if (!child) return;
            child->Parent = &node;
            depth = std::max(depth, child->Depth);
            for (const auto& f : child->Fields)
                if (std::find(node.Fields.begin(), node.Fields.end(), f) == node.Fields.end()) node.Fields.push_back(f);
        };
        take(node.Left.get());
        take(node.Right.get());
        for (auto& a : node.Arguments) take(a.get());
        node.Depth = depth + 1;
        if (node.Depth > kDBFMaxExpressionDepth)
            throw EDBFError("Expression is nested too deeply (more than " +
                            std::to_string(kDBFMaxExpressionDepth) + " levels)");
    }

    // Counts live calls of Unary. The destructor lowers the count on every exit, including
    // exceptions, so deeply nested parentheses or signs throw before the recursion grows without
    // bound.
    struct TNest {
        explicit TNest(int& n) : FN(n) {
            if (++FN > kDBFMaxExpressionDepth)
                throw EDBFError("Expression is nested too deeply (more than " +
                                std::to_string(kDBFMaxExpressionDepth) + " levels)");
        }
        ~TNest() { --FN; }
        int& FN;
    };

    // Result types: '=' is boolean; string + string is a string; date - date is a float; date with
    // a number is a date; integer with integer is an integer for + - *; other numeric pairs are
    // floats, and '/' is always a float. Any other mix leaves the type unset, and DBFOperate
    // rejects it when evaluated.
    std::unique_ptr<TDBFExpression> Binary(std::unique_ptr<TDBFExpression> left, const TDBFExpressionToken& op,
                                           std::unique_ptr<TDBFExpression> right) {
        auto node = std::make_unique<TDBFExpression>();
        node->ExpressionType = ET::etOperation;
        node->Text = op.Text;
        node->ExpressionSubType = op.Text[0];
        const TDBFResultType l = left->ResultType, r = right->ResultType;
        using R = TDBFResultType;
        switch (node->ExpressionSubType) {
            case '=': node->ResultType = R::rtBoolean; break;
            case '+':
            case '-':
                if (l == R::rtString && r == R::rtString) node->ResultType = R::rtString;
                else if (l == R::rtDate && r == R::rtDate) node->ResultType = R::rtFloat;
                else if (l == R::rtDate || r == R::rtDate) node->ResultType = R::rtDate;
                else if (l == R::rtInteger && r == R::rtInteger) node->ResultType = R::rtInteger;
                else if (IsNumericType(l) && IsNumericType(r)) node->ResultType = R::rtFloat;
                break;
            case '*':
                if (l == R::rtInteger && r == R::rtInteger) node->ResultType = R::rtInteger;
                else if (IsNumericType(l) && IsNumericType(r)) node->ResultType = R::rtFloat;
                break;
            default:
                if (IsNumericType(l) && IsNumericType(r)) node->ResultType = R::rtFloat;
                break;
        }
        node->Left = std::move(left);
        node->Right = std::move(right);
        Finish(*node);
        return node;
    }

    // Operators of one level associate to the left, so "a=b=c" compares (a=b) with c. The same
    // holds for the two levels below.
    std::unique_ptr<TDBFExpression> Comparison() {
        auto left = Additive();
        while (PeekOp("=")) {
            const TDBFExpressionToken& op = FTokens[FPos++];
            left = Binary(std::move(left), op, Additive());
        }
        return left;
    }

    std::unique_ptr<TDBFExpression> Additive() {
        auto left = Term();
        while (PeekOp("+-")) {
            const TDBFExpressionToken& op = FTokens[FPos++];
            left = Binary(std::move(left), op, Term());
        }
        return left;
    }

    std::unique_ptr<TDBFExpression> Term() {
        auto left = Unary();
        while (PeekOp("*/")) {
            const TDBFExpressionToken& op = FTokens[FPos++];
            left = Binary(std::move(left), op, Unary());
        }
        return left;
    }

    // A leading '+' is dropped. '-' becomes a subtraction from the constant 0, so "-5" evaluates
    // to Integer -5 and "--3" to 0-(0-3).
    std::unique_ptr<TDBFExpression> Unary() {
        TNest nest(FNesting);
        if (PeekOp("+-")) {
            const TDBFExpressionToken& op = FTokens[FPos++];
            auto operand = Unary();
            if (op.Text == "+") return operand;
            // -x is 0 - x.
            auto zero = std::make_unique<TDBFExpression>();
            zero->ExpressionType = ET::etConstant;
            zero->Text.assign(1, '0');  // not = "0": GCC 12 takes that for an overlapping copy (-Wrestrict)
            zero->Value = TDBFValue::Integer(0);
            zero->ResultType = TDBFResultType::rtInteger;
            return Binary(std::move(zero), op, std::move(operand));
        }
        return Primary();
    }

    // A constant's type comes from its value: text is a string, integer is an integer and anything
    // else is a float. A name directly followed by '(' is a function call. A parenthesised group
    // takes the type of its inner comparison.
    std::unique_ptr<TDBFExpression> Primary() {
        const TDBFExpressionToken* t = Peek();
        if (!t) Malformed("Unexpected end", EndPos());
        auto node = std::make_unique<TDBFExpression>();
        node->Text = t->Text;
        switch (t->Type) {
            case ET::etConstant:
                ++FPos;
                node->ExpressionType = ET::etConstant;
                node->Value = t->Value;
                node->ResultType = t->Value.kind == TDBFValueKind::vkText      ? TDBFResultType::rtString
                                   : t->Value.kind == TDBFValueKind::vkInteger ? TDBFResultType::rtInteger
                                                                               : TDBFResultType::rtFloat;
                break;
            case ET::etField: {
                ++FPos;
                const TDBFExpressionToken* next = Peek();
                if (next && next->Type == ET::etGroup) {
                    Call(*node, *t);
                    break;
                }
                node->ExpressionType = ET::etField;
                node->Fields.push_back(t->Text);
                // Without a source, or when the name is unknown, the field stays unresolved here.
                // Eval then looks it up by name in every evaluation.
                if (FSource) {
                    node->FieldNo = ResolveField(*FSource, t->Text);
                    if (node->FieldNo >= 0) node->ResultType = FSource->FieldResultType(node->FieldNo);
                }
                return node;  // Fields already holds the name; nothing below to collect
            }
            case ET::etGroup: {
                ++FPos;
                node->ExpressionType = ET::etGroup;
                node->Arguments.push_back(Comparison());
                Expect(ET::etGroupEnd, "')'");
                node->ResultType = node->Arguments[0]->ResultType;
                break;
            }
            default: Malformed("Unexpected '" + t->Text + "'", t->Pos);
        }
        Finish(*node);
        return node;
    }

    void Call(TDBFExpression& node, const TDBFExpressionToken& name) {
        const TDBFFunctionInfo* info = FFunctions.Find(name.Text);
        if (!info) throw EDBFError("Unknown function " + name.Text);
        // Skips the "(" the caller has already seen. "F()" takes the empty branch below and has no
        // arguments.
        ++FPos;  // "("
        node.ExpressionType = ET::etFunction;
        node.Function = info;
        if (const TDBFExpressionToken* t = Peek(); t && t->Type == ET::etGroupEnd) {
            ++FPos;
        } else {
            while (true) {
                node.Arguments.push_back(Comparison());
                const TDBFExpressionToken* sep = Peek();
                if (sep && sep->Type == ET::etComma) {
                    ++FPos;
                    continue;
                }
                Expect(ET::etGroupEnd, "')'");
                break;
            }
        }
        const int count = static_cast<int>(node.Arguments.size());
        // MaxArgs is checked as well as MinArgs, so extra arguments fail as an error rather than
        // being ignored.
        if (count < info->MinArgs || count > info->MaxArgs())
            throw EDBFError("Invalid number of arguments for function " + info->Name);
        node.ResultType = info->ResultType;
        // IIF takes the type of its second argument. VAL, ABS, MIN and MAX become integer when
        // every argument is integer, otherwise they keep the function's declared type.
        if (info->Name == "IIF") node.ResultType = node.Arguments[1]->ResultType;
        if (info->Name == "VAL" || info->Name == "ABS" || info->Name == "MIN" || info->Name == "MAX") {
            bool allInt = true;
            for (const auto& a : node.Arguments) allInt = allInt && a->ResultType == TDBFResultType::rtInteger;
            if (allInt) node.ResultType = TDBFResultType::rtInteger;
        }
    }

    void Expect(ET type, const char* what) {
        const TDBFExpressionToken* t = Peek();
        if (!t) Malformed(std::string("Missing ") + what, EndPos());
        if (t->Type != type) Malformed(std::string("Expected ") + what + " instead of '" + t->Text + "'", t->Pos);
        ++FPos;
    }

    std::vector<TDBFExpressionToken> FTokens;
    const TDBFFunctions& FFunctions;
    const TDBFFieldSource* FSource;
    std::size_t FPos = 0;
    int FNesting = 0;
};

// The builtins return true on overflow. The callers then drop the wrapped result and compute in
// double instead. For example, INT64_MAX + 1 gives Float 9.223372036854775808e18.
bool AddOverflows(std::int64_t a, std::int64_t b, std::int64_t& r) { return __builtin_add_overflow(a, b, &r); }
bool SubOverflows(std::int64_t a, std::int64_t b, std::int64_t& r) { return __builtin_sub_overflow(a, b, &r); }
bool MulOverflows(std::int64_t a, std::int64_t b, std::int64_t& r) { return __builtin_mul_overflow(a, b, &r); }

}  // namespace

// Whitespace separates tokens and produces none. Pos is 1-based, so error messages can point at
// the character.
std::vector<TDBFExpressionToken> TokenizeDBFExpression(std::string_view text) {
    std::vector<TDBFExpressionToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        TDBFExpressionToken t;
        t.Pos = i + 1;
        if (IsNameStart(c)) {
            // Identifiers joined across '.' ("alias.field") form one name.
            std::size_t j = i;
            while (true) {
                while (j < text.size() && IsNameChar(text[j])) ++j;
                // A dot joins only when a name start follows it. "t.price" is one token, but in
                // "t. price" the stray '.' falls to the unexpected-character error.
                if (j + 1 < text.size() && text[j] == '.' && IsNameStart(text[j + 1])) ++j;
                else break;
            }
            t.Type = ET::etField;
            t.Text = std::string(text.substr(i, j - i));
            i = j;
        } else if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            std::size_t j = i;
            while (j < text.size() && IsDigit(text[j])) ++j;
            if (j < text.size() && text[j] == '.') {
                ++j;
                while (j < text.size() && IsDigit(text[j])) ++j;
            }
            t.Type = ET::etConstant;
            t.Text = std::string(text.substr(i, j - i));
            t.Value = NumberConstant(t.Text);
            i = j;
        } else if (c == '\'' || c == '"') {
            // Text ends at the next quote of the same kind. There is no escape, so the other kind
            // of quote may appear inside.
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) Malformed("Unterminated text", i + 1);
            t.Type = ET::etConstant;
            t.Text = std::string(text.substr(i + 1, close - i - 1));
            t.Value = TDBFValue::Text(t.Text);
            i = close + 1;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '=') {
            t.Type = ET::etOperation;
            t.Text = std::string(1, c);
            ++i;
        } else if (c == '(' || c == ')' || c == ',') {
            t.Type = c == '(' ? ET::etGroup : c == ')' ? ET::etGroupEnd : ET::etComma;
            t.Text = std::string(1, c);
            ++i;
        } else {
            // The whole UTF-8 character, for a readable message.
            std::size_t j = i + 1;
            while (j < text.size() && j < i + 4 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
            std::string what = "Unexpected character '";
            what.append(text.substr(i, j - i));
            what.append("'");
            Malformed(what, i + 1);
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// A vkNone operand makes the result null, but an empty text is still an operand. Text can only be
// added to text or compared with it. Blobs are rejected by every operator.
TDBFValue DBFOperate(char op, const TDBFValue& l, const TDBFValue& r) {
    if (l.kind == TDBFValueKind::vkNone || r.kind == TDBFValueKind::vkNone) return TDBFValue::Null();
    const bool numbers = IsNumber(l) && IsNumber(r);
    const bool ints = l.kind == TDBFValueKind::vkInteger && r.kind == TDBFValueKind::vkInteger;
    const bool texts = l.kind == TDBFValueKind::vkText && r.kind == TDBFValueKind::vkText;
    std::int64_t i = 0;
    switch (op) {
        case '+':
            if (texts) {
                std::string s = l.s;
                s.append(r.s);
                return TDBFValue::Text(std::move(s));
            }
            if (!numbers) throw EDBFDataError("Invalid arguments for addition");
            if (ints && !AddOverflows(l.i, r.i, i)) return TDBFValue::Integer(i);
            return TDBFValue::Float(AsDouble(l) + AsDouble(r));
        case '-':
            if (!numbers) throw EDBFDataError("Invalid arguments for substraction");
            if (ints && !SubOverflows(l.i, r.i, i)) return TDBFValue::Integer(i);
            return TDBFValue::Float(AsDouble(l) - AsDouble(r));
        case '*':
            if (!numbers) throw EDBFDataError("Invalid arguments for multiplication");
            if (ints && !MulOverflows(l.i, r.i, i)) return TDBFValue::Integer(i);
            return TDBFValue::Float(AsDouble(l) * AsDouble(r));
        // Division always gives a float, so 7/2 gives 3.5. A zero divisor throws instead of
        // producing infinity.
        case '/':
            if (!numbers) throw EDBFDataError("Invalid arguments for division");
            if (AsDouble(r) == 0) throw EDBFDataError("Division by zero");
            return TDBFValue::Float(AsDouble(l) / AsDouble(r));
        // Equality gives Integer 1 or 0. Integer 1 compared with Float 1.0 goes through double and
        // gives 1.
        case '=':
            if (texts) return TDBFValue::Integer(l.s == r.s ? 1 : 0);
            if (!numbers) throw EDBFDataError("Invalid arguments for comparison");
            if (ints) return TDBFValue::Integer(l.i == r.i ? 1 : 0);
            return TDBFValue::Integer(AsDouble(l) == AsDouble(r) ? 1 : 0);
        default: break;
    }
    throw EDBFDataError(std::string("Unknown operator ") + op);
}

TDBFExpressionCalculator::TDBFExpressionCalculator(const TDBFFunctions& functions) : FFunctions(functions) {}

void TDBFExpressionCalculator::Parse(std::string_view text, const TDBFFieldSource* source) {
    // The old tree is dropped first. A failed parse then leaves no tree, and Evaluate reports that
    // there is nothing to evaluate.
    FRoot.reset();
    TParser parser(TokenizeDBFExpression(text), FFunctions, source);
    FRoot = parser.ParseRoot(text);
}

// Before any successful Parse this gives rtNone, and FieldNo below gives -1.
TDBFResultType TDBFExpressionCalculator::ResultType() const {
    return FRoot ? FRoot->ResultType : TDBFResultType::rtNone;
}

int TDBFExpressionCalculator::FieldNo() const { return FRoot ? FRoot->FieldNo : -1; }

const std::vector<std::string>& TDBFExpressionCalculator::Fields() const {
    // The static empty list keeps the returned reference valid when there is no tree.
    static const std::vector<std::string> none;
    return FRoot ? FRoot->Fields : none;
}

TDBFValue TDBFExpressionCalculator::Evaluate(const TDBFFieldSource& source) {
    if (!FRoot) throw EDBFError("No expression to evaluate");
    return Eval(*FRoot, source);
}

// Each node stores its last Result. Both sides of an operator and every function argument are
// evaluated before use, so IIF evaluates both branches. A field that resolves to no number
// evaluates to null, not to an error.
TDBFValue TDBFExpressionCalculator::Eval(TDBFExpression& node, const TDBFFieldSource& source) {
    switch (node.ExpressionType) {
        case ET::etRoot: node.Result = Eval(*node.Left, source); break;
        case ET::etConstant: node.Result = node.Value; break;
        case ET::etField: {
            const int no = node.FieldNo >= 0 ? node.FieldNo : ResolveField(source, node.Text);
            node.Result = no >= 0 ? source.FieldValue(no) : TDBFValue::Null();
            break;
        }
        case ET::etGroup: node.Result = Eval(*node.Arguments[0], source); break;
        case ET::etOperation: {
            const TDBFValue l = Eval(*node.Left, source);
            const TDBFValue r = Eval(*node.Right, source);
            node.Result = DBFOperate(node.ExpressionSubType, l, r);
            break;
        }
        case ET::etFunction: {
            std::vector<TDBFValue> args;
            args.reserve(node.Arguments.size());
            for (auto& a : node.Arguments) args.push_back(Eval(*a, source));
            node.Result = FFunctions.Execute(*node.Function, args);
            break;
        }
        default: throw EDBFError("Invalid expression node");
    }
    return node.Result;
}

}  // namespace dalvera
