#include "ui/UWindowApp.h"

#include <QApplication>

#include "app/UApp.h"
#include "platform/ULog.h"
#include "ui/UDialogs.h"
#include "ui/UMainForm.h"

namespace dalvera {

namespace {

// Exceptions that reach the event loop are logged, shown and then dropped, so that one failed
// command never ends the window run.
class TDalveraApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            HandleException(e.what());
        } catch (...) {
            HandleException("Unknown exception");
        }
        return false;
    }

private:
    static void HandleException(const std::string& message) {
        TLog::GetLogger().Error(message);
        if (TApp::Exists() && TApp::Instance().WindowMode())
            TDialogs::Current().ShowError(activeWindow(), message, TExceptionStat::Text());
        TExceptionStat::Clear();
    }
};

}  // namespace

void RegisterWindowMode(int& argc, char** argv) {
    TExceptionStat::SetErrorWindow([](const std::string& message, const std::string& details) {
        TDialogs::Current().ShowError(QApplication::activeWindow(), message, details);
    });
    TMorrant::SetWindowRunner([&argc, argv](TMorrant&) {
        TDalveraApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Dalvera"));
        TMainForm mainForm;
        mainForm.show();
        return application.exec() == 0 ? kExitSuccess : kExitCannotStart;
    });
}

}  // namespace dalvera
