// Scripted answers for the window code's dialogs: every message and question is recorded, and
// each question takes the next answer queued for its kind. A question with no answer queued is a
// test failure and is answered as if the user cancelled, so that no test ever blocks.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/UDialogs.h"

namespace dalvera::test {

class TTestDialogs : public TDialogs {
public:
    // "error: " / "message: " / "confirm: " / "ask: " / "prompt: " / "open: " / "save: " / "folder: "
    // followed by the text, in the order shown.
    std::vector<std::string> Shown;
    std::deque<bool> Confirms;
    std::deque<TAnswer> Answers;
    std::deque<std::optional<std::string>> Texts;
    std::deque<std::optional<std::string>> OpenFiles;
    std::deque<std::optional<std::string>> SaveFiles;
    std::deque<std::optional<std::string>> Folders;
    std::vector<std::string> OpenedWithDesktop;
    std::vector<std::pair<std::string, std::vector<std::string>>> Started;
    bool DesktopOpens = true;

    void ShowError(QWidget*, const std::string& message, const std::string&) override {
        // A window shown off the window thread would crash a real run.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << message;
        Shown.push_back("error: " + message);
    }
    void ShowMessage(QWidget*, const std::string& message) override { Shown.push_back("message: " + message); }
    bool Confirm(QWidget*, const std::string& question) override {
        Shown.push_back("confirm: " + question);
        return Next(Confirms, false, question);
    }
    TAnswer AskYesNoCancel(QWidget*, const std::string& question) override {
        Shown.push_back("ask: " + question);
        return Next(Answers, TAnswer::Cancel, question);
    }
    std::optional<std::string> PromptText(QWidget*, const std::string& title, const std::string& prompt,
                                          const std::string&) override {
        Shown.push_back("prompt: " + title + "|" + prompt);
        return Next(Texts, std::optional<std::string>(), prompt);
    }
    std::optional<std::string> ChooseOpenFile(QWidget*, const std::string& title, const std::string&,
                                              const std::string&) override {
        Shown.push_back("open: " + title);
        return Next(OpenFiles, std::optional<std::string>(), title);
    }
    std::optional<std::string> ChooseSaveFile(QWidget*, const std::string& title, const std::string&,
                                              const std::string&) override {
        Shown.push_back("save: " + title);
        return Next(SaveFiles, std::optional<std::string>(), title);
    }
    std::optional<std::string> ChooseFolder(QWidget*, const std::string& title, const std::string&) override {
        Shown.push_back("folder: " + title);
        return Next(Folders, std::optional<std::string>(), title);
    }
    bool OpenWithDesktop(const std::string& path) override {
        OpenedWithDesktop.push_back(path);
        return DesktopOpens;
    }
    bool StartProcess(const std::string& program, const std::vector<std::string>& arguments) override {
        Started.emplace_back(program, arguments);
        return true;
    }

private:
    template <class T>
    static T Next(std::deque<T>& queue, T cancelled, const std::string& what) {
        if (queue.empty()) {
            ADD_FAILURE() << "no answer queued for: " << what;
            return cancelled;
        }
        T answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
};

// Installs scripted dialogs for the life of the object; the desktop's come back afterwards.
class TScopedTestDialogs {
public:
    TScopedTestDialogs() {
        auto dialogs = std::make_unique<TTestDialogs>();
        FDialogs = dialogs.get();
        TDialogs::Install(std::move(dialogs));
    }
    ~TScopedTestDialogs() { TDialogs::Install(nullptr); }
    TScopedTestDialogs(const TScopedTestDialogs&) = delete;
    TScopedTestDialogs& operator=(const TScopedTestDialogs&) = delete;
    TTestDialogs& operator*() { return *FDialogs; }
    TTestDialogs* operator->() { return FDialogs; }

private:
    TTestDialogs* FDialogs;
};

}  // namespace dalvera::test
