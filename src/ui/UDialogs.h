// The one way window code shows messages and asks questions, so that tests can answer them.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace dalvera {

class TDialogs {
public:
    virtual ~TDialogs() = default;
    virtual void ShowError(QWidget* parent, const std::string& message, const std::string& details) = 0;
    virtual void ShowMessage(QWidget* parent, const std::string& message) = 0;

    // The dialogs in use: message boxes unless a test installed its own.
    static TDialogs& Current();
    // Installs dialogs (a test's); an empty pointer goes back to message boxes.
    static void Install(std::unique_ptr<TDialogs> dialogs);
};

}  // namespace dalvera
