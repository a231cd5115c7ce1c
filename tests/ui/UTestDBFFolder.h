// A temporary DBF folder logged on through the core, with its catalogue and SQL executor, for
// the window tests that need real tables.
#pragma once

#include <string>

#include "app/UApp.h"
#include "destination/UDBLogon.h"
#include "destination/UUniDBDictionary.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

struct TDBFTestFolder {
    explicit TDBFTestFolder(const std::string& format = "dfVisualFoxPro") : Logon(Registered()), Executor(Logon.Connection()) {
        Logon.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return Dir.Path();
            if (name == "dbf_format") return format;
            return {};
        });
        Dictionary.SetConnection(&Logon.Connection());
    }
    static std::string Registered() {
        RegisterCoreClasses();
        return "Dbf";
    }

    TTempDir Dir;
    TDBLogon Logon;
    TUniSqlExecutor Executor;
    TDBFDBDictionary Dictionary;
};

}  // namespace dalvera::test
