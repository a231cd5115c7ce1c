// Runs a saved one-file session through the wizard's convert page, offscreen, as a user does from
// "Load Session - Import From File" and "Next" on the summary page, and prints how long the run
// took and the longest time the window's event loop went without running (its responsiveness):
//   wizard_run SESSION.ldr DBF_FOLDER DBF_FORMAT
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/UApp.h"
#include "destination/UDBObjectFactory.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/UWizardPages.h"

using namespace dalvera;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: wizard_run SESSION.ldr DBF_FOLDER DBF_FORMAT\n", stderr);
        return 2;
    }
    RegisterCoreClasses();
    TDBObjectFactory dest("Dbf");
    dest.LogonFromParams([&](const std::string& name) -> std::string {
        if (name == "dbf_database") return argv[2];
        if (name == "dbf_format") return argv[3];
        return {};
    });
    TDBConvertObjectFactory convert;
    convert.SetDBFactory(&dest);
    PublishDestFactories(&dest, &convert);
    int status = 0;
    {
        T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &dest);
        if (!wizard.LoadSession(argv[1])) return 1;
        wizard.show();
        QApplication::processEvents();

        QElapsedTimer clock, sinceTick;
        qint64 longestStall = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.restart());
        });
        clock.start();
        sinceTick.start();
        tick.start();
        wizard.SummaryPage()->findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
        wizard.WaitForRun();
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        tick.stop();
        const auto& results = wizard.Configuration().Run().Results();
        const long long rows = results.empty() ? 0 : results.front().Converted;
        std::printf("wizard %.3f s, %lld rows, longest event-loop stall %lld ms\n", seconds, rows,
                    static_cast<long long>(longestStall));
        status = results.empty() || results.front().Status != TItemStatus::Success ? 1 : 0;
    }
    PublishDestFactories(nullptr, nullptr);
    return status;
}
