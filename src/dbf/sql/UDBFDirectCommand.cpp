/*
 * Recognizes and runs the statements that change table files directly instead of through SQLite:
 * CREATE and DROP TABLE, CREATE [UNIQUE] and DROP INDEX, PACK, ZAP, REINDEX and ALTER TABLE.
 * Recognize looks at the first word and parses the rest into the command's table name, column and
 * index definitions and flags, resetting the command when parsing fails. Execute checks the table
 * name and finds the file through TDBFDatabase. It opens a handler of its own for the action and
 * withdraws the registered table so the handler can use the files. It then runs the action, closes
 * the handler and, except after DROP, declares the table again unless the connection mode is
 * cmUnsafe. Recognize must run before Execute; a command with no action does nothing.
 */
#include "dbf/sql/UDBFDirectCommand.h"

#include <algorithm>
#include <memory>

#include "dbf/table/UDBFDBase.h"
#include "dbf/sql/UDBFDatabase.h"
#include "dbf/dialects/UDBFFileClass.h"
#include "dbf/core/UDBFErrors.h"
#include "dbf/table/UDBFFormatDetect.h"
#include "dbf/core/UDBFLayout.h"
#include "dbf/sql/UDBFParser.h"
#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"

namespace dalvera {

namespace {

using TK = TDBFTokenKind;

// Always throws, so callers may use it as the last step of a branch; the end token gets its own
// message because its text is not meaningful to show.
[[noreturn]] void Unexpected(const TDBFToken& t) {
    if (t.kind == TK::tkEnd) throw EDBFError("Unexpected end of statement");
    throw EDBFError("Unexpected token " + t.text);
}

// A table, index or column name at token i: a word, a quoted identifier or a bracketed name.
// A keyword of the dialect is no name unless quoted. Moves i past it; false (i unchanged) when
// there is none.
bool ReadName(const TDBFParser& p, std::size_t& i, std::string& name) {
    // Bare words are taken as written and quoted identifiers by their unquoted value; an empty
    // quoted identifier is no name.
    const TDBFToken& t = p.At(i);
    if (t.kind == TK::tkIdent && t.keyword == kwNone) {
        name = t.text;
        ++i;
        return true;
    }
    if (t.kind == TK::tkQuotedIdent && !t.value.empty()) {
        name = t.value;
        ++i;
        return true;
    }
    // A bracketed name may span several tokens, for example "[order date]"; the name is the text
    // between token i and the closing bracket, trimmed.
    if (t.IsSymbol('[')) {
        std::size_t close = i + 1;
        while (p.At(close).kind != TK::tkEnd && !p.At(close).IsSymbol(']')) ++close;
        // Both a missing "]" and empty brackets "[]" leave i unchanged and report no name.
        if (p.At(close).kind == TK::tkEnd || close == i + 1) return false;
        name = Trim(p.TextBetween(i, close));
        i = close + 1;
        return !name.empty();
    }
    return false;
}

// The statement must end at token i (a closing ";" is allowed).
void ExpectEnd(const TDBFParser& p, std::size_t i) {
    // At most one ";" is accepted, and nothing may follow it.
    if (p.At(i).IsSymbol(';')) ++i;
    if (p.At(i).kind != TK::tkEnd) Unexpected(p.At(i));
}

void Expect(const TDBFParser& p, std::size_t& i, char symbol) {
    if (!p.At(i).IsSymbol(symbol)) Unexpected(p.At(i));
    ++i;
}

// The index of the ")" that closes the "(" at token open; raises when there is none.
std::size_t MatchingParen(const TDBFParser& p, std::size_t open) {
    // Depth counts nested parentheses from token open, so in "( a ( b ) c )" the inner ")" brings
    // depth to 1 and only the last one returns.
    int depth = 0;
    for (std::size_t k = open; p.At(k).kind != TK::tkEnd; ++k) {
        if (p.At(k).IsSymbol('(')) ++depth;
        if (p.At(k).IsSymbol(')') && --depth == 0) return k;
    }
    throw EDBFError("Unexpected end of statement");
}

// Tokens [from, to) joined as written, without separators.
std::string JoinTokens(const TDBFParser& p, std::size_t from, std::size_t to) {
    std::string out;
    // Token texts are joined without spaces, so "( 10 , 2 )" gives "(10,2)" and an index key "a +
    // b" gives "a+b".
    for (std::size_t k = from; k < to; ++k) out += p.At(k).text;
    return out;
}

// A literal or a signed number at token i, as written; moves i past it.
std::string ReadValue(const TDBFParser& p, std::size_t& i) {
    const TDBFToken& t = p.At(i);
    // A sign is only part of the value when a number follows it directly: "- 5" gives "-5", while
    // "-x" falls through and is refused as a symbol.
    if ((t.IsSymbol('-') || t.IsSymbol('+')) && p.At(i + 1).kind == TK::tkNumber) {
        i += 2;
        return t.text + p.At(i - 1).text;
    }
    // A parenthesized value such as a DEFAULT expression "(1 + 2)" is kept whole as "(1+2)",
    // nested parentheses included.
    if (t.IsSymbol('(')) {
        const std::size_t close = MatchingParen(p, i);
        std::string text = JoinTokens(p, i, close + 1);
        i = close + 1;
        return text;
    }
    // Any other symbol or the end of the statement is no value; words, strings and numbers are
    // returned as their token text.
    if (t.kind == TK::tkEnd || t.kind == TK::tkSymbol) Unexpected(t);
    ++i;
    return t.text;
}

int NumberOrMinusOne(const std::string& text) {
    long long v = 0;
    // Only whole numbers from 0 to 1000000 count; text that is no number, a negative number or a
    // larger one gives -1, as does an empty part such as the length in "CHAR()".
    return TryStrToInt(Trim(text), v) && v >= 0 && v <= 1000000 ? static_cast<int>(v) : -1;
}

// Splits a type text such as "NUMERIC(10,2)" into the column's type word, length and scale.
void SplitTypeText(const std::string& typeText, TDBFColumnDef& c) {
    // With no "(" the whole text is the type word and length and scale stay -1; "CHAR(20)" gives
    // length 20 and scale -1, "NUMERIC(10,2)" gives 10 and 2.
    const std::size_t open = typeText.find('(');
    c.typeName = Trim(typeText.substr(0, open));
    c.length = -1;
    c.scale = -1;
    if (open == std::string::npos) return;
    std::string inside = typeText.substr(open + 1);
    // A missing ")" is tolerated: "NUMERIC(10,2" still gives 10 and 2.
    if (!inside.empty() && inside.back() == ')') inside.pop_back();
    const std::size_t comma = inside.find(',');
    c.length = NumberOrMinusOne(inside.substr(0, comma));
    if (comma != std::string::npos) c.scale = NumberOrMinusOne(inside.substr(comma + 1));
}

bool EndsColumnType(const TDBFToken& t) {
    // The type of a column ends at a separator or at the first word that starts a column option,
    // so "VARCHAR(20) NOT NULL" gives the type text "VARCHAR(20)".
    return t.kind == TK::tkEnd || t.IsSymbol(',') || t.IsSymbol(')') || t.Is(kwNot) || t.Is(kwNull) ||
           t.Is(kwPrimary) || t.Is(kwUnique) || t.Is(kwDefault) || t.Is(kwCheck) || t.Is(kwForeign) ||
           t.IsWord("AUTOINCREMENT");
}

TDBFIndexDef Constraint(TDBFConstraintKind kind, const std::string& table, const TDBFMembers& m,
                        std::vector<int> fieldNos, std::vector<bool> descending) {
    // Indexed by the kind's number, so the order of the constraint kinds decides which prefix each
    // gets.
    static const char* const kPrefix[] = {"pk_", "u_", "c_", "fk_"};
    TDBFIndexDef d;
    d.kind = kind;
    // Primary keys and unique constraints become tags of the production index.
    d.notProduction = kind != TDBFConstraintKind::ckPrimaryKey && kind != TDBFConstraintKind::ckUnique;
    // A primary key is named after the table alone, for example "pk_orders"; other kinds add each
    // column, so a unique constraint on Code and Name of Orders becomes "u_orders_code_name".
    d.name = kPrefix[static_cast<int>(kind)] + LowerCase(table);
    // Skipping the columns for a primary key also keeps the placeholder -1 that ALTER passes from
    // being used as a column index.
    if (kind != TDBFConstraintKind::ckPrimaryKey)
        for (int f : fieldNos) d.name.append("_").append(LowerCase(m.columns[static_cast<std::size_t>(f)].name));
    d.fieldNos = std::move(fieldNos);
    d.descending = std::move(descending);
    return d;
}

// Names are compared without regard to letter case; an unknown name raises, so a table-level
// constraint can only name columns declared before it.
int ColumnNo(const TDBFMembers& m, const std::string& name) {
    for (std::size_t c = 0; c < m.columns.size(); ++c)
        if (SameText(m.columns[c].name, name)) return static_cast<int>(c);
    throw EDBFError("Field " + name + " not found");
}

// "(" name [ASC|DESC] {"," name [ASC|DESC]} ")" naming columns of m.
void ReadColumnList(const TDBFParser& p, std::size_t& i, const TDBFMembers& m, std::vector<int>& fieldNos,
                    std::vector<bool>& descending) {
    // Each entry adds one field number and one descending flag, so both vectors stay the same
    // length; a name with neither ASC nor DESC is ascending.
    Expect(p, i, '(');
    for (;;) {
        std::string name;
        if (!ReadName(p, i, name)) Unexpected(p.At(i));
        fieldNos.push_back(ColumnNo(m, name));
        bool desc = false;
        if (p.At(i).IsWord("ASC")) {
            ++i;
        } else if (p.At(i).IsWord("DESC")) {
            desc = true;
            ++i;
        }
        descending.push_back(desc);
        if (p.At(i).IsSymbol(')')) break;
        Expect(p, i, ',');
    }
    // Moves past the closing ")".
    ++i;
}

// A table name must name a file in the folder: no path, no "..".
void CheckTableName(const std::string& name) {
    // Runs on every action before any file is touched; an embedded NUL is refused too, since it
    // would cut the name short when passed on as a C string.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw EDBFError("Invalid table name \"" + name + "\"");
}

// The handler the action works with: its own, exclusive (DROP: shared), with the connection's code
// page and identifier case (DROP: original) and no tolerance of damaged data.
std::unique_ptr<TDBFDBase> ActionHandler(const TDBFDatabase& db, const std::string& tableName, const std::string& file,
                                         bool forDrop) {
    const TDBFConnectionOptions& o = db.Options();
    // With automatic format detection the existing file decides the dialect; a new table, which
    // has no file yet, keeps dfAuto for NewDBFHandler.
    TDBFFormat format = o.Format;
    if (format == TDBFFormat::dfAuto && !file.empty()) format = DetectDBFFormat(file);
    // A new table's file always ends in ".dbf", also when its name holds a dot, or the folder
    // would not know it as a table.
    std::string fileName = file.empty() ? tableName : ExtractFileName(file);
    // Examples: "orders" becomes "orders.DBF"; an existing file keeps its own file name.
    if (file.empty() && !EndsText(".dbf", fileName)) fileName += ".DBF";
    auto h = NewDBFHandler(db.Folder(), fileName, format);
    TDBFOptions& ho = h->Options();
    // The handler's options start from their defaults and take only these connection settings, so
    // no other handler option of the connection reaches the action.
    ho = TDBFOptions{};
    ho.codePage = o.Handler.codePage;
    ho.ansiCodePage = o.Handler.ansiCodePage;
    ho.appendBatchRecords = o.Handler.appendBatchRecords;
    ho.fileSizeLimit = o.Handler.fileSizeLimit;
    // DROP opens the file shared and with original identifier case; every other action opens it
    // exclusive with the connection's case.
    ho.identifierCase = forDrop ? TDBFIdentifierCase::icOriginal : o.Handler.identifierCase;
    ho.connectMode = forDrop ? TDBFConnectMode::cmShared : TDBFConnectMode::cmExclusive;
    return h;
}

// The definition as the handler takes it. The handler makes every column with the autoincrement
// flag a generating field, but values are generated only for columns typed AUTOINC: the flag that
// an INTEGER primary key gets stays in the parsed definition.
TDBFMembers HandlerMembers(const TDBFMembers& m) {
    // Works on a copy, so the parsed definition in the command keeps its flags.
    TDBFMembers out = m;
    for (TDBFColumnDef& c : out.columns)
        if (!SameText(c.typeName, "AUTOINC")) c.autoIncrement = false;
    return out;
}

bool HasProductionIndex(const TDBFDBase& h) {
    // Both an index file extension for the dialect and the production-index flag in the table
    // header are needed.
    return !h.GetIndexExt().empty() && (h.HeaderByte(dbf::hFlags) & dbf::kFlagProductionIndex) != 0;
}

}  // namespace

// Assigning a default-constructed command clears every field, so nothing from an earlier statement
// survives.
void TDBFDirectCommand::Reset() { *this = TDBFDirectCommand(); }

bool TDBFDirectCommand::Recognize(const std::string& sql) {
    Reset();
    // The first word decides; the rest is read only for a table action.
    const TDBFParser head(sql, 1);
    if (head.At(0).kind != TK::tkIdent) return false;
    const int first = head.At(0).keyword;
    if (first != kwCreate && first != kwDrop && first != kwPack && first != kwZap && first != kwReindex &&
        first != kwAlter)
        return false;
    const TDBFParser p(sql);
    std::size_t i = 1;
    try {
        switch (first) {
            case kwCreate:
            case kwDrop: {
                const bool create = first == kwCreate;
                if (create && p.At(1).Is(kwUnique) && p.At(2).Is(kwIndex)) ++i;
                if (p.At(i).Is(kwIndex)) {
                    FTableAction = create ? TDBFTableAction::taCreateIndex : TDBFTableAction::taDropIndex;
                    RecognizeIndex(p, i + 1);
                    if (i == 2) FMembers.indexes.front().kind = TDBFConstraintKind::ckUnique;
                    return true;
                }
                if (!p.At(i).Is(kwTable)) Unexpected(p.At(i));
                ++i;
                // "DROP TABLE" or "CREATE TABLE" with nothing after it is reported as no table
                // action, with no action set yet.
                if (p.At(i).kind == TK::tkEnd) return false;
                if (create) {
                    FTableAction = TDBFTableAction::taCreate;
                    ParseCreateTable(p, i);
                    return true;
                }
                FTableAction = TDBFTableAction::taDrop;
                // IF EXISTS is recognized by word, so both words must follow TABLE directly.
                if (p.At(i).IsWord("IF") && p.At(i + 1).IsWord("EXISTS")) {
                    FIfExists = true;
                    i += 2;
                }
                if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
                ExpectEnd(p, i);
                return true;
            }
            case kwPack: {
                FTableAction = TDBFTableAction::taPack;
                // MEMO or DBF before the name packs only that file.
                if (p.At(1).Is(kwMemo) || p.At(1).Is(kwDbf)) {
                    (p.At(1).Is(kwMemo) ? FPackMemo : FPackDbf) = true;
                    ++i;
                } else {
                    FPackMemo = FPackDbf = true;
                }
                if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
                ExpectEnd(p, i);
                return true;
            }
            case kwZap:
            case kwReindex:
                FTableAction = first == kwZap ? TDBFTableAction::taZap : TDBFTableAction::taReindex;
                if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
                ExpectEnd(p, i);
                return true;
            default:
                // Only ALTER reaches this branch, since the first-word check let through no other
                // keyword.
                FTableAction = TDBFTableAction::taAlter;
                RecognizeAlter(p);
                return true;
        }
    } catch (...) {
        // Clears whatever was parsed before the error, so a failed Recognize leaves a command with
        // no action that Execute ignores.
        Reset();
        throw;
    }
}

void TDBFDirectCommand::RecognizeIndex(const TDBFParser& p, std::size_t i) {
    TDBFIndexDef index;
    // Form: CREATE [UNIQUE] INDEX name ON table (key), or DROP INDEX name ON table.
    if (!ReadName(p, i, index.name)) throw EDBFError("IndexName expected");
    // The end directly after the index name gets the message for the missing table rather than the
    // generic one.
    if (p.At(i).kind == TK::tkEnd) throw EDBFError("TableName expected");
    if (!p.At(i).Is(kwOn)) Unexpected(p.At(i));
    ++i;
    if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
    if (FTableAction == TDBFTableAction::taCreateIndex) {
        if (!p.At(i).IsSymbol('(')) throw EDBFError("Invalid index expression");
        std::size_t close = 0;
        try {
            close = MatchingParen(p, i);
        } catch (const EDBFError&) {
            throw EDBFError("Invalid index expression");
        }
        // Empty parentheses are refused; a missing ")" is reported as an invalid index expression,
        // not as an unexpected end.
        if (close == i + 1) throw EDBFError("Invalid index expression");
        FIndexKey = JoinTokens(p, i + 1, close);
        // A key that is one field, written plain, quoted or in brackets, names that field.
        std::size_t k = i + 1;
        std::string field;
        // "(Code)", "(\"Code\")" and "([Code])" give the field Code; "(UPPER(Code))" or "(Code,
        // Name)" leave FIndexField empty, which ExecuteIndex refuses.
        if (ReadName(p, k, field) && k == close) FIndexField = field;
        TDBFColumnDef key;
        // The key text is kept as a column entry so the definition carries it.
        key.name = FIndexKey;
        FMembers.columns.push_back(key);
        i = close + 1;
    }
    FMembers.indexes.push_back(index);
    ExpectEnd(p, i);
}

void TDBFDirectCommand::RecognizeAlter(const TDBFParser& p) {
    // Form: ALTER [TABLE] t ADD|ALTER|DROP [COLUMN] c, followed by type, length and options except
    // for DROP.
    std::size_t i = 1;
    if (p.At(i).Is(kwTable)) ++i;
    if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
    const TDBFToken& op = p.At(i);
    if (op.Is(kwAdd)) FAlterOperation = TAlterOperation::aoAddField;
    else if (op.Is(kwAlter)) FAlterOperation = TAlterOperation::aoAlterField;
    else if (op.Is(kwDrop)) FAlterOperation = TAlterOperation::aoDropField;
    else Unexpected(op);
    ++i;
    if (p.At(i).Is(kwColumn)) ++i;
    TDBFColumnDef c;
    if (!ReadName(p, i, c.name)) throw EDBFError("ColumnName expected");
    // -1 means no length or scale was given.
    c.length = c.scale = -1;
    if (FAlterOperation == TAlterOperation::aoDropField) {
        FMembers.columns.push_back(c);
        ExpectEnd(p, i);
        return;
    }
    const TDBFToken& type = p.At(i);
    if (type.kind != TK::tkIdent) Unexpected(type);
    c.typeName = type.text;
    ++i;
    // Unlike CREATE TABLE, the length and scale here must be plain numbers: "(10,2)" is read as
    // two number tokens.
    if (p.At(i).IsSymbol('(')) {
        ++i;
        if (p.At(i).kind != TK::tkNumber) Unexpected(p.At(i));
        c.length = NumberOrMinusOne(p.At(i++).text);
        if (p.At(i).IsSymbol(',')) {
            ++i;
            if (p.At(i).kind != TK::tkNumber) Unexpected(p.At(i));
            c.scale = NumberOrMinusOne(p.At(i++).text);
        }
        Expect(p, i, ')');
    }
    bool primary = false, unique = false;
    while (p.At(i).kind != TK::tkEnd && !p.At(i).IsSymbol(';')) {
        const TDBFToken& t = p.At(i++);
        if (t.Is(kwNot)) {
            if (!p.At(i).Is(kwNull))
                throw EDBFError("\"NULL\" expected after \"NOT\" instead of \"" + p.At(i).text + "\"");
            ++i;
            c.notNull = true;
        } else if (t.Is(kwNull)) {
            c.notNull = false;
            // An explicit NULL also records the default "NULL".
            c.defaultValue = "NULL";
        } else if (t.Is(kwPrimary)) {
            // The token after PRIMARY is taken as KEY without checking it.
            if (p.At(i).kind != TK::tkEnd) ++i;  // KEY
            primary = true;
            // An INT or INTEGER primary key becomes an AUTOINC field; any other type keeps its
            // type.
            if (SameText(c.typeName, "INT") || SameText(c.typeName, "INTEGER")) {
                c.typeName = "AUTOINC";
                c.autoIncrement = true;
            }
        } else if (t.Is(kwUnique)) {
            unique = true;
        } else if (t.Is(kwDefault)) {
            c.defaultValue = ReadValue(p, i);
        } else if (t.Is(kwNextValue) || t.Is(kwStep)) {
            // NEXTVALUE and STEP values are read only to move past them; they are not kept.
            ReadValue(p, i);
        }
        // Any other word after the type is skipped.
    }
    if (SameText(c.typeName, "AUTOINC")) c.autoIncrement = true;
    FMembers.columns.push_back(c);
    // The column numbers are the field's number in the table, known when the action runs.
    if (primary) FMembers.indexes.push_back(Constraint(TDBFConstraintKind::ckPrimaryKey, FTableName, FMembers, {-1}, {false}));
    if (unique) FMembers.indexes.push_back(Constraint(TDBFConstraintKind::ckUnique, FTableName, FMembers, {0}, {false}));
}

void TDBFDirectCommand::ParseCreateTable(const TDBFParser& p, std::size_t i) {
    // IF NOT EXISTS must follow TABLE directly and sets the same flag that DROP uses for IF
    // EXISTS.
    if (p.At(i).IsWord("IF") && p.At(i + 1).Is(kwNot) && p.At(i + 2).IsWord("EXISTS")) {
        FIfExists = true;
        i += 3;
    }
    if (!ReadName(p, i, FTableName)) throw EDBFError("TableName expected");
    Expect(p, i, '(');
    // Constraints wait until all columns are read, so the autoincrement rule and the primary key
    // count can look at the whole table.
    struct TPending {
        TDBFConstraintKind kind;
        std::vector<int> fieldNos;
        std::vector<bool> descending;
        bool tableLevel;
    };
    std::vector<TPending> constraints;
    for (;;) {
        const TDBFToken& t = p.At(i);
        if (t.IsWord("CONSTRAINT")) {
            ++i;
            // Reading it checks that a name follows CONSTRAINT.
            std::string ignored;  // the name is always made up from the table name
            if (!ReadName(p, i, ignored)) Unexpected(p.At(i));
        }
        const TDBFToken& head = p.At(i);
        if (head.Is(kwPrimary) || head.Is(kwUnique) || head.Is(kwForeign)) {
            TPending c{head.Is(kwPrimary) ? TDBFConstraintKind::ckPrimaryKey
                                          : head.Is(kwUnique) ? TDBFConstraintKind::ckUnique : TDBFConstraintKind::ckForeignKey,
                       {}, {}, true};
            ++i;
            // PRIMARY and FOREIGN need KEY; UNIQUE takes it optionally.
            if (c.kind != TDBFConstraintKind::ckUnique && !p.At(i).IsWord("KEY")) Unexpected(p.At(i));
            if (p.At(i).IsWord("KEY")) ++i;
            ReadColumnList(p, i, FMembers, c.fieldNos, c.descending);
            if (c.kind == TDBFConstraintKind::ckForeignKey) {
                // REFERENCES table [(columns)] and its ON DELETE / ON UPDATE actions are not kept.
                while (p.At(i).kind != TK::tkEnd && !p.At(i).IsSymbol(',') && !p.At(i).IsSymbol(')')) {
                    // Jumps to the closing ")" of a referenced column list so that its commas do
                    // not end the constraint; the ++i then moves past it.
                    if (p.At(i).IsSymbol('(')) i = MatchingParen(p, i);
                    ++i;
                }
            }
            constraints.push_back(std::move(c));
        } else if (head.Is(kwCheck)) {
            ++i;
            if (!p.At(i).IsSymbol('(')) Unexpected(p.At(i));
            const std::size_t close = MatchingParen(p, i);
            TPending c{TDBFConstraintKind::ckCheck, {}, {}, true};
            // Every distinct column whose name appears in the CHECK expression is recorded once,
            // in order of first use; names that are no column, such as functions, are ignored.
            for (std::size_t k = i + 1; k < close; ++k) {
                if (!p.At(k).IsName()) continue;
                for (std::size_t col = 0; col < FMembers.columns.size(); ++col)
                    if (SameText(FMembers.columns[col].name, p.At(k).value) &&
                        std::find(c.fieldNos.begin(), c.fieldNos.end(), static_cast<int>(col)) == c.fieldNos.end()) {
                        c.fieldNos.push_back(static_cast<int>(col));
                        c.descending.push_back(false);
                    }
            }
            constraints.push_back(std::move(c));
            i = close + 1;
        } else {
            TDBFColumnDef c;
            if (!ReadName(p, i, c.name)) Unexpected(p.At(i));
            // The column's number is its position among the columns so far, used by its own
            // PRIMARY KEY or UNIQUE option.
            const int colNo = static_cast<int>(FMembers.columns.size());
            std::string typeText;
            while (!EndsColumnType(p.At(i))) {
                // A parenthesized part is joined on directly, so "VARCHAR(20)" becomes
                // "VARCHAR(20)"; separate words are joined with one space, as in "DOUBLE
                // PRECISION".
                if (p.At(i).IsSymbol('(')) {
                    const std::size_t close = MatchingParen(p, i);
                    typeText += JoinTokens(p, i, close + 1);
                    i = close + 1;
                    continue;
                }
                // A number or string outside parentheses cannot be part of a type.
                if (p.At(i).kind != TK::tkIdent) Unexpected(p.At(i));
                if (!typeText.empty()) typeText += ' ';
                typeText += p.At(i++).text;
            }
            if (typeText.empty()) throw EDBFError("Field " + c.name + " has no type");
            SplitTypeText(typeText, c);
            if (SameText(Trim(typeText), "AUTOINC")) c.autoIncrement = true;
            // Reaching the end of the statement here raises, since the end token matches no
            // option.
            while (!p.At(i).IsSymbol(',') && !p.At(i).IsSymbol(')')) {
                const TDBFToken& w = p.At(i++);
                if (w.Is(kwNot)) {
                    if (!p.At(i).Is(kwNull))
                        throw EDBFError("\"NULL\" expected after \"NOT\" instead of \"" + p.At(i).text + "\"");
                    ++i;
                    c.notNull = true;
                } else if (w.Is(kwNull)) {
                    c.notNull = false;
                } else if (w.Is(kwPrimary) || w.Is(kwUnique)) {
                    const bool pk = w.Is(kwPrimary);
                    if (pk && !p.At(i).IsWord("KEY")) Unexpected(p.At(i));
                    if (p.At(i).IsWord("KEY")) ++i;
                    bool desc = false;
                    // ASC or DESC after the key sets the order of that column in the index.
                    if (p.At(i).IsWord("ASC")) ++i;
                    else if (p.At(i).IsWord("DESC")) desc = (++i, true);
                    // The INTEGER test ignores letter case here; the table-level rule below
                    // compares the type word exactly.
                    if (pk && SameText(Trim(typeText), "INTEGER")) c.autoIncrement = true;
                    constraints.push_back({pk ? TDBFConstraintKind::ckPrimaryKey : TDBFConstraintKind::ckUnique,
                                           {colNo}, {desc}, false});
                } else if (w.Is(kwDefault)) {
                    c.defaultValue = ReadValue(p, i);
                } else if (w.Is(kwCheck)) {
                    if (!p.At(i).IsSymbol('(')) Unexpected(p.At(i));
                    // A column CHECK is skipped whole and not kept as a constraint.
                    i = MatchingParen(p, i) + 1;
                } else if (w.Is(kwCollate)) {
                    std::string ignored;
                    if (!ReadName(p, i, ignored)) Unexpected(p.At(i));
                } else if (w.IsWord("REFERENCES")) {
                    std::string ignored;
                    if (!ReadName(p, i, ignored)) Unexpected(p.At(i));
                    if (p.At(i).IsSymbol('(')) i = MatchingParen(p, i) + 1;
                } else if (!w.IsWord("AUTOINCREMENT")) {
                    Unexpected(w);
                }
            }
            FMembers.columns.push_back(std::move(c));
        }
        if (p.At(i).IsSymbol(')')) break;
        Expect(p, i, ',');
    }
    // i is at the ")" that closes the column list, so only an optional ";" may follow it.
    ExpectEnd(p, i + 1);
    // A CREATE TABLE that declares only constraints is refused here.
    if (FMembers.columns.empty()) throw EDBFError("Table " + FTableName + " needs at least one field");
    int primaryKeys = 0;
    for (const TPending& c : constraints) {
        if (c.kind != TDBFConstraintKind::ckPrimaryKey) continue;
        if (++primaryKeys > 1) throw EDBFError("Table " + FTableName + " has more than one primary key");
        // A table-level key on one column typed "integer" (in lower case) marks it autoincrement.
        if (c.tableLevel && c.fieldNos.size() == 1 &&
            FMembers.columns[static_cast<std::size_t>(c.fieldNos[0])].typeName == "integer")
            FMembers.columns[static_cast<std::size_t>(c.fieldNos[0])].autoIncrement = true;
    }
    // Constraints become index definitions in the order written, after all columns are known.
    for (TPending& c : constraints)
        FMembers.indexes.push_back(Constraint(c.kind, FTableName, FMembers, std::move(c.fieldNos), std::move(c.descending)));
}

// ---- execution ---------------------------------------------------------------------------------

void TDBFDirectCommand::Execute(TDBFDatabase& database) {
    // Nothing recognized, for example after a failed Recognize, means nothing is done; the name is
    // only checked for a real action.
    if (FTableAction == TDBFTableAction::taNone) return;
    CheckTableName(FTableName);
    switch (FTableAction) {
        case TDBFTableAction::taNone: return;
        case TDBFTableAction::taCreate: ExecuteCreate(database); return;
        case TDBFTableAction::taDrop: ExecuteDrop(database); return;
        case TDBFTableAction::taCreateIndex:
        case TDBFTableAction::taDropIndex: ExecuteIndex(database); return;
        // Pack, zap, reindex and alter share one path.
        default: ExecuteRebuild(database); return;
    }
}

void TDBFDirectCommand::ExecuteCreate(TDBFDatabase& database) {
    // An existing file counts whether or not the folder knows it, whatever its letter case.
    if (!database.TableFile(FTableName).empty()) {
        if (FIfExists) return;
        throw EDBFError("Table \"" + FTableName + "\" already exists");
    }
    database.Unregister(FTableName, true);  // an entry whose file went away
    {
        // The scope closes the creating handler, and so lets go of the new file, before the table
        // is declared.
        std::unique_ptr<TDBFDBase> h = ActionHandler(database, FTableName, {}, false);
        h->CreateTable(HandlerMembers(FMembers));
        h->Close();
    }
    // Under cmUnsafe the new table is not declared here.
    if (database.Options().Handler.connectMode != TDBFConnectMode::cmUnsafe) database.Acquire(FTableName);
}

void TDBFDirectCommand::ExecuteDrop(TDBFDatabase& database) {
    const std::string file = database.TableFile(FTableName);
    if (file.empty()) {
        if (FIfExists) return;
        throw EDBFError("Table \"" + FTableName + "\" not found");
    }
    // The handler is made from the file path before the entry is forgotten; Unregister first
    // closes the registered handler, writing its pending appends, and only then is the file
    // dropped.
    std::unique_ptr<TDBFDBase> h = ActionHandler(database, FTableName, file, true);
    database.Unregister(FTableName, true);
    h->DropTable();
}

void TDBFDirectCommand::ExecuteRebuild(TDBFDatabase& database) {
    const std::string file = database.TableFile(FTableName);
    if (file.empty()) throw EDBFError("Table \"" + FTableName + "\" not found");
    std::unique_ptr<TDBFDBase> h = ActionHandler(database, FTableName, file, false);
    // The entry is kept so that Acquire can declare the same table again after the action.
    database.Unregister(FTableName, false);
    // Prepare runs only after Unregister has closed the registered table's handler.
    h->Prepare();
    switch (FTableAction) {
        case TDBFTableAction::taPack: h->PackTable(FPackMemo, FPackDbf); break;
        case TDBFTableAction::taZap: h->ZapTable(); break;
        case TDBFTableAction::taReindex: h->ReindexTable(); break;
        default: {
            TDBFMembers m = HandlerMembers(FMembers);
            // A constraint's column is the field's number in the table: the new one goes last.
            int fieldNo = 0;
            if (FAlterOperation == TAlterOperation::aoAddField) {
                // With three user fields and one system field the new field's number is 3: it goes
                // last, counted without system fields.
                for (int f = 0; f < h->GetFieldCount(); ++f) fieldNo += h->IsSystemField(f) ? 0 : 1;
            } else if (FAlterOperation == TAlterOperation::aoAlterField) {
                // DROP keeps field number 0, which its definitions do not use.
                fieldNo = h->GetFieldNo(m.columns.front().name);
            }
            // Each constraint of an ALTER covers the one field being added or changed.
            for (TDBFIndexDef& d : m.indexes) d.fieldNos.assign(1, fieldNo);
            if (FAlterOperation == TAlterOperation::aoAddField) h->AlterTableAddField(m);
            else if (FAlterOperation == TAlterOperation::aoDropField) h->AlterTableDropField(m);
            else h->AlterTableAlterField(m);
            break;
        }
    }
    h->Close();
    if (database.Options().Handler.connectMode != TDBFConnectMode::cmUnsafe) database.Acquire(FTableName);
}

void TDBFDirectCommand::ExecuteIndex(TDBFDatabase& database) {
    const bool create = FTableAction == TDBFTableAction::taCreateIndex;
    const std::string file = database.TableFile(FTableName);
    if (file.empty()) {
        if (create) throw EDBFError("Table " + FTableName + " not found");
        throw EDBFError("Table \"" + FTableName + "\" not found");
    }
    std::unique_ptr<TDBFDBase> h = ActionHandler(database, FTableName, file, false);
    // Every check below runs before Unregister, so a refused index leaves the table declared as it
    // was.
    h->Prepare();
    const std::string& index = FMembers.indexes.front().name;
    TDBFMembers m;
    m.indexes.push_back(FMembers.indexes.front());
    if (create) {
        if (FIndexField.empty())
            throw EDBFError("Index key " + FIndexKey +
                            " is not a field name: keys of several fields and key expressions are not supported yet");
        const int fieldNo = h->GetFieldNo(FIndexField);
        if (fieldNo < 0 || h->IsSystemField(fieldNo)) throw EDBFError("Field " + FIndexKey + " not found");
        if (h->GetIndexExt().empty()) throw EDBFError("CREAETE INDEX is not supported");
        // The index covers the one named field and becomes a tag of the production index, whatever
        // the parsed constraint set.
        m.indexes.front().fieldNos.assign(1, fieldNo);
        m.indexes.front().notProduction = false;
    } else if (!HasProductionIndex(*h)) {
        throw EDBFError("Index " + index + " not found");
    }
    // The registered table lets go of the files while the index changes.
    database.Unregister(FTableName, false);
    if (create)
        h->AlterTableCreateIndex(m);
    else
        h->AlterTableDropIndex(m);
    h->Close();
    // The table is declared again so that SQL sees it with its changed index.
    if (database.Options().Handler.connectMode != TDBFConnectMode::cmUnsafe) database.Acquire(FTableName);
}

}  // namespace dalvera
