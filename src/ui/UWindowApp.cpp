#include "ui/UWindowApp.h"

#include <QThread>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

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

// What a user without a display reads instead of Qt's abort: one line, then exit code 2.
constexpr const char* kNoDisplayText =
    "dalvera: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set or cannot be "
    "reached); to run unattended give name=value parameters, for example dalvera session=FILE "
    "logfile=FILE, and see dalvera --help\n";

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether the platform Qt will pick has what it needs: the X11 and Wayland platforms need their
// display variable; the others (offscreen, minimal, vnc, linuxfb, eglfs) need none.
bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string_view name = platform != nullptr ? platform : "";
    name = name.substr(0, name.find(':'));  // "xcb:option=..." carries options after a colon
    if (name.empty()) return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
    if (name == "xcb") return EnvironmentSet("DISPLAY");
    if (name.substr(0, 7) == "wayland") return EnvironmentSet("WAYLAND_DISPLAY");
    return true;
}

QtMessageHandler gPreviousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>>& HeldMessages() {
    static std::vector<std::pair<QtMsgType, QString>> messages;
    return messages;
}

// While the application object starts, Qt's messages are held back: a display variable that
// names an unreachable display ends in Qt's fatal "no Qt platform plugin could be initialized",
// which then gets the same one line and exit code as a missing display, without the warnings
// before it. A start that succeeds passes the held messages on.
void HoldStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        if (message.contains(QStringLiteral("platform plugin"))) {
            std::fputs(kNoDisplayText, stderr);
            std::_Exit(kExitCannotStart);
        }
        if (gPreviousHandler != nullptr) gPreviousHandler(type, context, message);
        return;
    }
    HeldMessages().emplace_back(type, message);
}

void ReleaseStartMessages() {
    qInstallMessageHandler(gPreviousHandler);
    for (const auto& [type, message] : HeldMessages())
        if (gPreviousHandler != nullptr) gPreviousHandler(type, QMessageLogContext(), message);
    HeldMessages().clear();
}

}  // namespace

void ShowCollectedErrors(const std::string& message, const std::string& details) {
    auto show = [message, details] { TDialogs::Current().ShowError(QApplication::activeWindow(), message, details); };
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (QThread::currentThread() == app->thread()) show();
    else QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

void RegisterWindowMode(int& argc, char** argv) {
    TExceptionStat::SetErrorWindow(&ShowCollectedErrors);
    TMorrant::SetWindowRunner([&argc, argv](TMorrant& app) {
        if (!DisplayAvailable()) {
            std::fputs(kNoDisplayText, stderr);
            return kExitCannotStart;
        }
        gPreviousHandler = qInstallMessageHandler(HoldStartMessages);
        TDalveraApplication application(argc, argv);
        ReleaseStartMessages();
        QApplication::setApplicationName(QStringLiteral("Dalvera"));
        TMainForm mainForm(app.DestFactory());
        mainForm.show();
        return application.exec() == 0 ? kExitSuccess : kExitCannotStart;
    });
}

}  // namespace dalvera
