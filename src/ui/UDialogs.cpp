/*
 * Puts the TDialogs interface onto Qt's standard message boxes, input dialog, file dialogs,
 * desktop services and detached processes, and keeps the one instance that TDialogs::Current hands
 * out. The desktop implementation is made on the first Current call unless Install already put
 * another object there. Install with an empty pointer makes the next Current build a fresh desktop
 * one. QtNameFilter turns the caption|pattern filter strings into the form the two file choosers
 * pass to Qt.
 */
#include "ui/UDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace dalvera {

namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A chosen file gets the default extension when its name has none.
std::string WithDefaultExt(const QString& file, const std::string& defaultExt) {
    std::string name = file.toStdString();
    if (name.empty() || defaultExt.empty()) return name;
    // Only the part after the last '/' counts: "/data.v2/report" has its dot before the slash, so
    // with defaultExt "csv" it becomes "/data.v2/report.csv", while "report.txt" stays as it is;
    // an empty name or extension returns the name unchanged.
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += "." + defaultExt;
    return name;
}

class TDesktopDialogs : public TDialogs {
public:
    void ShowError(QWidget* parent, const std::string& message, const std::string& details) override {
        // A box object rather than the static helper, so the details can go into its expandable
        // part; they are set only when there are any.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Dalvera"), Q(message), QMessageBox::Ok, parent);
        if (!details.empty()) box.setDetailedText(Q(details));
        box.exec();
    }
    void ShowMessage(QWidget* parent, const std::string& message) override {
        QMessageBox::information(parent, QStringLiteral("Dalvera"), Q(message));
    }
    bool Confirm(QWidget* parent, const std::string& question) override {
        // Cancel is the default button, and only an explicit OK gives true.
        return QMessageBox::question(parent, QStringLiteral("Dalvera"), Q(question),
                                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
    }
    TAnswer AskYesNoCancel(QWidget* parent, const std::string& question) override {
        // Yes is the default button; any other result, such as a box closed without a choice,
        // falls to Cancel.
        switch (QMessageBox::question(parent, QStringLiteral("Dalvera"), Q(question),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
            case QMessageBox::Yes:
                return TAnswer::Yes;
            case QMessageBox::No:
                return TAnswer::No;
            default:
                return TAnswer::Cancel;
        }
    }
    std::optional<std::string> PromptText(QWidget* parent, const std::string& title, const std::string& prompt,
                                          const std::string& initial) override {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, Q(title), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
        // Cancel gives nothing, while an accepted empty line gives an empty string.
        if (!ok) return std::nullopt;
        return text.toStdString();
    }
    std::optional<std::string> ChooseOpenFile(QWidget* parent, const std::string& title, const std::string& filter,
                                              const std::string&) override {
        // defaultExt plays no part when opening; an empty result means the user cancelled.
        const QString file = QFileDialog::getOpenFileName(parent, Q(title), QString(), Q(QtNameFilter(filter)));
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    }
    std::optional<std::string> ChooseSaveFile(QWidget* parent, const std::string& title, const std::string& filter,
                                              const std::string& defaultExt) override {
        const QString file = QFileDialog::getSaveFileName(parent, Q(title), QString(), Q(QtNameFilter(filter)));
        if (file.isEmpty()) return std::nullopt;
        return WithDefaultExt(file, defaultExt);
    }
    std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title,
                                            const std::string& start) override {
        const QString folder = QFileDialog::getExistingDirectory(parent, Q(title), Q(start));
        if (folder.isEmpty()) return std::nullopt;
        return folder.toStdString();
    }
    bool OpenWithDesktop(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
    }
    bool StartProcess(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList args;
        for (const std::string& a : arguments) args << Q(a);
        return QProcess::startDetached(Q(program), args);
    }
};

std::unique_ptr<TDialogs>& Installed() {
    // A function-local static, so the slot exists before the first Current or Install call
    // whatever the order of static initialisation.
    static std::unique_ptr<TDialogs> dialogs;
    return dialogs;
}

}  // namespace

std::string QtNameFilter(const std::string& filter) {
    // Pairs of caption|pattern; Qt wants only the captions, which carry their patterns.
    std::string out;
    size_t start = 0;
    bool caption = true;
    // The parts between bars alternate caption, pattern, caption and so on; only captions are
    // kept, and empty ones are skipped. "Text (*.txt;*.csv)|*.txt;*.csv|All (*.*)|*.*" yields
    // "Text (*.txt *.csv);;All (*.*)", and an empty filter yields an empty string.
    for (;;) {
        const size_t bar = filter.find('|', start);
        const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (caption && !part.empty()) {
            if (!out.empty()) out += ";;";
            // "(*.txt;*.csv)": Qt separates the patterns of one entry by blanks.
            std::string entry = part;
            for (char& c : entry)
                if (c == ';') c = ' ';
            out += entry;
        }
        if (bar == std::string::npos) break;
        caption = !caption;
        start = bar + 1;
    }
    return out;
}

TDialogs& TDialogs::Current() {
    // The reference returned here belongs to the object a later Install replaces and destroys, so
    // callers must not keep it across an Install.
    if (!Installed()) Installed() = std::make_unique<TDesktopDialogs>();
    return *Installed();
}

void TDialogs::Install(std::unique_ptr<TDialogs> dialogs) { Installed() = std::move(dialogs); }

}  // namespace dalvera
