// A DBF folder logged on and published as the destination, as the window run has it, with helpers
// to write source files and read tables back, for the wizard's tests.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "app/UApp.h"
#include "dataaccess/UUniConnection.h"
#include "dataaccess/UUniQuery.h"
#include "destination/UDBObjectFactory.h"
#include "support/UTestSupport.h"

namespace dalvera::test {

struct TWizardWorld {
    struct TRegistered {
        TRegistered() { RegisterCoreClasses(); }
    } registered;
    TScopedConfigHome home;
    TTempDir dir;
    TDBObjectFactory dest{"Dbf"};
    TDBConvertObjectFactory convert;

    explicit TWizardWorld(const std::string& format = "dfFoxPro2") {
        dest.LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return dir.Path();
            if (name == "dbf_format") return format;
            return {};
        });
        convert.SetDBFactory(&dest);
        PublishDestFactories(&dest, &convert);
    }
    ~TWizardWorld() { PublishDestFactories(nullptr, nullptr); }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = dir.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Every row of a query on a folder, values joined by "|".
    static std::vector<std::string> Rows(const std::string& folder, const std::string& sql) {
        TUniConnection connection("DBF");
        connection.Database = folder;
        connection.SetOption("Direct", "True");
        connection.Open();
        TUniQuery query(connection);
        query.SetSQL(sql);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) row += (i > 0 ? "|" : "") + query.AsText(i);
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> Rows(const std::string& sql) const { return Rows(dir.Path(), sql); }
};

}  // namespace dalvera::test
