// Driving the wizards as a user does in window tests: answering a modal window once it is up,
// pressing a button of the page on show, and typing into a box followed by Enter.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "ui/UConvertWizard.h"
#include "UTestWidgets.h"

namespace dalvera::test {

// Calls action with the modal window named name once it is up.
inline void WhenModal(const char* name, std::function<void(QWidget*)> action) {
    QTimer::singleShot(20, [name, action = std::move(action)] {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr || window->objectName() != QLatin1String(name)) {
            WhenModal(name, action);
            return;
        }
        action(window);
    });
}

// The button named name on the page the wizard shows.
inline QPushButton* PageButton(TConvertWizard& wizard, const char* name) {
    return Child<QPushButton>(*wizard.CurrentPage(), name);
}

// Types text into the box and presses Enter, which ends the editing as leaving the box does.
inline void TypeAndEnter(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
}

}  // namespace dalvera::test
