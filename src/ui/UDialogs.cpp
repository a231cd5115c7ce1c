#include "ui/UDialogs.h"

#include <QMessageBox>

namespace dalvera {

namespace {

class TMessageBoxDialogs : public TDialogs {
public:
    void ShowError(QWidget* parent, const std::string& message, const std::string& details) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Dalvera"), QString::fromStdString(message),
                        QMessageBox::Ok, parent);
        if (!details.empty()) box.setDetailedText(QString::fromStdString(details));
        box.exec();
    }
    void ShowMessage(QWidget* parent, const std::string& message) override {
        QMessageBox::information(parent, QStringLiteral("Dalvera"), QString::fromStdString(message));
    }
};

std::unique_ptr<TDialogs>& Installed() {
    static std::unique_ptr<TDialogs> dialogs;
    return dialogs;
}

}  // namespace

TDialogs& TDialogs::Current() {
    if (!Installed()) Installed() = std::make_unique<TMessageBoxDialogs>();
    return *Installed();
}

void TDialogs::Install(std::unique_ptr<TDialogs> dialogs) { Installed() = std::move(dialogs); }

}  // namespace dalvera
