// The session loader on session-file text, with this program's session factory and a destination
// folder of DBF tables holding one table, ORDERS. The text is loaded as a ".ldr" (one file) and
// as a ".ldm" (a folder) session, since the extension picks the kind when no keys do. Load
// errors the loader raises are the expected outcome for a bad session; anything else is a
// finding. The recent-file list a load updates lives in the scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "session/UConvertSession.h"
#include "session/USessionObjectFactory.h"

using namespace dalvera;
using namespace dalvera::fuzz;

namespace {

struct TWorld {
    TWorld() {
        const std::string root = TScratchFolder::Instance().Path();
        ::setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        ForceDirectories(root + "db");
        RegisterCoreClasses();
        db = std::make_unique<TDBObjectFactory>("Dbf");
        db->LogonFromParams([&](const std::string& name) -> std::string {
            if (name == "dbf_database") return root + "db";
            if (name == "dbf_format") return "dfdBaseIII";
            return {};
        });
        db->ExecuteSqlScript("CREATE TABLE ORDERS (ID numeric(10,0), NAME char(30), SHIPPED date)");
        convert.SetDBFactory(db.get());
        PublishDestFactories(db.get(), &convert);
    }
    ~TWorld() { PublishDestFactories(nullptr, nullptr); }

    std::unique_ptr<TDBObjectFactory> db;
    TDBConvertObjectFactory convert;
    TMorrantSessionObjectFactory sessions;
};

TWorld& World() {
    static TWorld world;
    return world;
}

void Load(const std::string& name, std::string_view text) {
    const std::string path = TScratchFolder::Instance().Write(name, text);
    std::unique_ptr<TConvertSession> session;
    const std::string copy = path + ".copy" + ExtractFileExt(path);
    try {
        session = CreateSessionFromFile(World().sessions, path);
        session->ItemCount();
        session->Description();
        session->IsEmpty();
        session->SaveModels(copy);
    } catch (const EDalveraError&) {
        return;
    }
    // What was loaded and saved loads back, and equal.
    try {
        std::unique_ptr<TConvertSession> again = CreateSessionFromFile(World().sessions, copy);
        if (!again->Equals(*session)) Fail("session " + name + " loads differently after being saved");
    } catch (const EDalveraError& e) {
        Fail("session " + name + " does not load after being saved: " + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Load("s.ldr", text);
    Load("s.ldm", text);
    return 0;
}
