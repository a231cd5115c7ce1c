// The reference documentation against the lists the program reads: every session key and every
// command-line parameter must be documented, and the key tables must name no key the loader does
// not read, so that the documents cannot drift from the code in either direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "app/UCmdLineProcessor.h"
#include "platform/UStrUtil.h"
#include "session/USessionKeys.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

std::string SourceFile(const std::string& relative) {
    return ReadFile(std::string(DALVERA_SOURCE_DIR) + "/" + relative);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether text names the parameter as "name=", with no letter, digit or "_" right before it (so
// that "sql=" is not found inside "dest_sql=").
bool NamesParameter(const std::string& text, const std::string& name) {
    const std::string written = name + "=";
    for (size_t at = text.find(written); at != std::string::npos; at = text.find(written, at + 1))
        if (at == 0 || !IsWordChar(text[at - 1])) return true;
    return false;
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string t = Trim(row);
    if (t.size() < 2 || t.front() != '|') return cells;
    t = t.substr(1, t.size() - (t.back() == '|' ? 2 : 1));
    // "\|" inside a cell is a vertical bar of the text, not a cell border.
    std::string cell;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (t[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += t[i];
        }
    }
    cells.push_back(Trim(cell));
    return cells;
}

// "`Name`" gives Name; any other cell gives "".
std::string CodeName(const std::string& cell) {
    if (cell.size() < 3 || cell.front() != '`') return {};
    const size_t close = cell.find('`', 1);
    return close == std::string::npos ? std::string() : cell.substr(1, close - 1);
}

// The key rows of the document: the first cell of each row of a table whose header starts with
// "Key", by the section of the "## The [Section] section" heading above it; and the rows of the
// table of older keys (header "Older key"), older name → the cell after it.
struct TDocumentedKeys {
    std::map<std::string, std::vector<std::string>> BySection;
    std::map<std::string, std::string> Older;  // older name → text of the newer-key cell
};

TDocumentedKeys ReadKeyTables(const std::string& markdown) {
    TDocumentedKeys keys;
    std::string section;
    enum { None, KeyTable, OlderTable } table = None;
    bool separatorSeen = false;
    for (const std::string& line : SplitLines(markdown)) {
        if (line.rfind("## ", 0) == 0) {
            section.clear();
            const size_t open = line.find("["), close = line.find("]");
            if (line.rfind("## The [", 0) == 0 && close != std::string::npos)
                section = line.substr(open + 1, close - open - 1);
        }
        const std::vector<std::string> cells = Cells(line);
        if (cells.empty()) {
            table = None;
            continue;
        }
        if (table == None) {
            table = cells[0] == "Key" ? KeyTable : cells[0] == "Older key" ? OlderTable : None;
            separatorSeen = false;
            continue;
        }
        if (!separatorSeen) {
            separatorSeen = true;  // the |---| line
            continue;
        }
        const std::string name = CodeName(cells[0]);
        if (table == KeyTable) keys.BySection[section].push_back(name.empty() ? cells[0] : name);
        if (table == OlderTable && cells.size() > 1) keys.Older[name.empty() ? cells[0] : name] = cells[1];
    }
    return keys;
}

}  // namespace

TEST(ReferenceDocs, EverySessionKeyIsInTheKeyTableOfItsSection) {
    const TDocumentedKeys doc = ReadKeyTables(SourceFile("docs/session-files.md"));
    for (const TSessionKey& key : SessionKeys()) {
        SCOPED_TRACE(std::string(key.Section) + "." + key.Name);
        if (key.NewerName == nullptr) {
            const auto it = doc.BySection.find(key.Section);
            ASSERT_NE(it, doc.BySection.end()) << "no key table under \"## The [" << key.Section << "] section\"";
            EXPECT_EQ(std::count(it->second.begin(), it->second.end(), key.Name), 1)
                << "documented once in the key tables of its section";
        } else {
            const auto it = doc.Older.find(key.Name);
            ASSERT_NE(it, doc.Older.end()) << "missing from the table of older keys";
            EXPECT_EQ(CodeName(it->second), key.NewerName) << "the newer name given for it";
        }
    }
}

TEST(ReferenceDocs, TheKeyTablesNameOnlyKeysTheLoaderReads) {
    const TDocumentedKeys doc = ReadKeyTables(SourceFile("docs/session-files.md"));
    ASSERT_FALSE(doc.BySection.empty());
    for (const auto& [section, names] : doc.BySection) {
        for (const std::string& name : names) {
            const TSessionKey* key = FindSessionKey(section, name);
            EXPECT_TRUE(key != nullptr && key->Name == std::string(name) && key->NewerName == nullptr)
                << "[" << section << "] " << name << " is no current key of that section (exact spelling)";
        }
    }
    for (const auto& [older, newer] : doc.Older) {
        const TSessionKey* key = FindSessionKey(kSessionSection, older);
        EXPECT_TRUE(key != nullptr && key->Name == older && key->NewerName != nullptr)
            << older << " is no older key of [" << kSessionSection << "]";
    }
}

TEST(ReferenceDocs, EveryCommandLineParameterIsDocumented) {
    const std::string manual = SourceFile("docs/dalvera.1");
    const std::string readme = SourceFile("README.md");
    const std::string session = SourceFile("docs/session-files.md");
    for (const std::string& name : CommandLineParameterNames()) {
        SCOPED_TRACE(name);
        // The manual page writes a parameter in bold: \fBname=\fR.
        EXPECT_NE(manual.find("\\fB" + name + "="), std::string::npos) << "no entry in docs/dalvera.1";
        EXPECT_TRUE(NamesParameter(readme, name) || NamesParameter(session, name))
            << "named neither in README.md nor in docs/session-files.md";
    }
    // The reverse: every parameter the manual page gives an entry is one the program reads.
    size_t entries = 0;
    for (size_t at = manual.find(".TP\n\\fB"); at != std::string::npos; at = manual.find(".TP\n\\fB", at + 1)) {
        const size_t start = at + 7, eq = manual.find('=', start), eol = manual.find('\n', start);
        if (eq == std::string::npos || eq > eol) continue;
        const std::string name = manual.substr(start, eq - start);
        ++entries;
        bool known = false;
        for (const std::string& p : CommandLineParameterNames()) known = known || p == name;
        EXPECT_TRUE(known) << "docs/dalvera.1 documents " << name << ", which the program does not read";
    }
    EXPECT_EQ(entries, CommandLineParameterNames().size());
}

TEST(ReferenceDocs, TheManualPageFormatsWithoutWarnings) {
    if (RunCommand("command -v groff").empty())
        GTEST_SKIP() << "groff is not installed (scripts/install-deps installs it)";
    const std::string page = std::string(DALVERA_SOURCE_DIR) + "/docs/dalvera.1";
    const std::string warnings = RunCommand("groff -man -Tutf8 -ww '" + page + "' 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "");
    const std::string text = RunCommand("groff -man -Tutf8 -P-cbou '" + page + "' 2>/dev/null");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "ENVIRONMENT", "EXAMPLES",
                                "SEE ALSO"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
}
