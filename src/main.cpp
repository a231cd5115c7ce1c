// The entry point: start-up registrations and settings, then the application object's run.
#include <cstdio>

#include "app/UApp.h"
#include "platform/ULog.h"
#include "platform/USettings.h"

#ifdef DALVERA_WITH_QT
#include "ui/UWindowApp.h"
#endif

int main(int argc, char** argv) {
    using namespace dalvera;
    SetCommandLine(argc, argv);
    TDebugHelper::Instance();
    RegisterCoreClasses();
    LoadAppSettings();
#ifdef DALVERA_WITH_QT
    RegisterWindowMode(argc, argv);
#endif
    int exitCode = kExitCannotStart;
    try {
        TDalvera& app = TDalvera::Instance();
        app.Run();
        exitCode = app.ExitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dalvera: %s\n", e.what());
    }
    TApp::DestroyInstance();
    return exitCode;
}
