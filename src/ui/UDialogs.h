// The one way window code talks to the user and the desktop outside its own windows: message
// boxes, questions, text prompts, file and folder choosers, opening a file with the desktop's
// program and starting another process. Tests install their own answers (tests/ui/UTestDialogs.h),
// so that no test ever blocks on a modal window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dalvera {

class TDialogs {
public:
    enum class TAnswer { Yes, No, Cancel };

    virtual ~TDialogs() = default;
    virtual void ShowError(QWidget* parent, const std::string& message, const std::string& details) = 0;
    virtual void ShowMessage(QWidget* parent, const std::string& message) = 0;
    // OK / Cancel: true for OK.
    virtual bool Confirm(QWidget* parent, const std::string& question) = 0;
    // Yes / No / Cancel (a closed box is Cancel).
    virtual TAnswer AskYesNoCancel(QWidget* parent, const std::string& question) = 0;
    // A line of text; nothing when the user cancels.
    virtual std::optional<std::string> PromptText(QWidget* parent, const std::string& title, const std::string& prompt,
                                                  const std::string& initial) = 0;
    // filter in the "Name (*.ext)|*.ext" form of the session and SQL file dialogs; defaultExt
    // without the dot. Nothing when the user cancels.
    virtual std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& title,
                                                      const std::string& filter, const std::string& defaultExt) = 0;
    virtual std::optional<std::string> ChooseSaveFile(QWidget* parent, const std::string& title,
                                                      const std::string& filter, const std::string& defaultExt) = 0;
    virtual std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title,
                                                    const std::string& start) = 0;
    // Opens the file with the desktop's program for it; false when that cannot be done.
    virtual bool OpenWithDesktop(const std::string& path) = 0;
    // Starts a program detached; false when it cannot be started.
    virtual bool StartProcess(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // The dialogs in use: the desktop's unless a test installed its own.
    static TDialogs& Current();
    // Installs dialogs (a test's); an empty pointer goes back to the desktop's.
    static void Install(std::unique_ptr<TDialogs> dialogs);
};

// "Name (*.ext)|*.ext|Other (*.x)|*.x" as a Qt name filter ("Name (*.ext);;Other (*.x)").
std::string QtNameFilter(const std::string& filter);

}  // namespace dalvera
