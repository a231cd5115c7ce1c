// The DDL lexer and recogniser on statement text: CREATE TABLE / INDEX, DROP, PACK, ZAP,
// REINDEX, ALTER TABLE and everything the recogniser hands on to SQLite. Recognition errors are
// the expected outcome for a malformed statement; any other exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "dbf/sql/UDBFDirectCommand.h"
#include "dbf/sql/UDBFParser.h"
#include "platform/UExceptions.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

void CheckTokens(const std::string& sql) {
    const TDBFParser lexer(sql);
    std::size_t covered = 0;
    for (std::size_t i = 0; i < lexer.Count(); ++i) {
        const TDBFToken& token = lexer.At(i);
        // Tokens come in statement order, each is the statement's text at its offset.
        if (token.pos < covered || token.pos > sql.size() || sql.compare(token.pos, token.text.size(), token.text) != 0)
            Fail("token " + std::to_string(i) + " \"" + token.text + "\" is not the text at offset " +
                 std::to_string(token.pos));
        covered = token.pos + token.text.size();
        if (i > 0) lexer.TextBetween(i - 1, i);
    }
    lexer.At(lexer.Count());
    if (lexer.Count() > 1) lexer.TextBetween(lexer.Count() - 1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);

    // An unterminated quoted name or text is a lexical error.
    try {
        CheckTokens(sql);
    } catch (const EDalveraError&) {
    }

    TDBFDirectCommand command;
    try {
        command.Recognize(sql);
    } catch (const EDalveraError&) {
    }
    return 0;
}
