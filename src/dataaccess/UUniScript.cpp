#include "dataaccess/UUniScript.h"

#include "dataaccess/UUniQuery.h"
#include "platform/UStrUtil.h"

namespace dalvera {

std::vector<std::string> SplitScript(const std::string& script) {
    std::vector<std::string> statements;
    std::string current;
    auto flush = [&] {
        std::string s = Trim(current);
        if (!s.empty()) statements.push_back(std::move(s));
        current.clear();
    };
    const size_t n = script.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = script[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            for (; j < n; ++j) {
                if (script[j] != close) continue;
                if (close != ']' && j + 1 < n && script[j + 1] == close) {
                    ++j;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            current.append(script, i, (j < n ? j + 1 : n) - i);
            i = j < n ? j : n - 1;
        } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            const size_t end = script.find('\n', i);
            const size_t stop = end == std::string::npos ? n : end;
            current.append(script, i, stop - i);
            i = stop - 1;
        } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const size_t end = script.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            current.append(script, i, stop - i);
            i = stop - 1;
        } else if (c == ';') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    // A statement that is only a comment runs nothing.
    std::vector<std::string> real;
    for (std::string& s : statements) {
        std::string stripped;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, 2, "--") == 0) {
                const size_t end = s.find('\n', i);
                if (end == std::string::npos) break;
                i = end;
            } else if (s.compare(i, 2, "/*") == 0) {
                const size_t end = s.find("*/", i + 2);
                if (end == std::string::npos) break;
                i = end + 1;
            } else {
                stripped += s[i];
            }
        }
        if (!Trim(stripped).empty()) real.push_back(std::move(s));
    }
    return real;
}

int TUniScript::Execute() {
    int ran = 0;
    for (const std::string& statement : SplitScript(SQL)) {
        const std::string word = UpperCase(Trim(statement));
        if (word == "BEGIN" || word == "BEGIN TRANSACTION" || word == "START TRANSACTION") {
            FConnection.StartTransaction();
        } else if (word == "COMMIT" || word == "END" || word == "COMMIT TRANSACTION" || word == "END TRANSACTION") {
            FConnection.Commit();
        } else if (word == "ROLLBACK" || word == "ROLLBACK TRANSACTION") {
            FConnection.Rollback();
        } else {
            TUniQuery query(FConnection);
            query.SetSQL(statement);
            query.Execute();
        }
        ++ran;
    }
    return ran;
}

}  // namespace dalvera
