/*
 * Builds three small modal dialogs, the database information box, the log window and the about
 * box, each run through a Show function that makes it on the stack. TDBInfoForm keeps its text in
 * a plain-text widget with plain line breaks and gives it back with CR LF through Text, which the
 * Copy action uses. TLogForm shows the debug helper's text as it was when the window was built.
 */
#include "ui/UInfoForms.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include "UVersion.h"
#include "destination/UDBLogon.h"
#include "platform/ULog.h"

namespace dalvera {

namespace {

// The editor is created on the given parent, without wrapping, so long lines keep their layout.
QPlainTextEdit* ReadOnlyText(QWidget* parent, const char* name) {
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(QString::fromLatin1(name));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    return text;
}

}  // namespace

std::string DatabaseInfoText(const std::string& kind, const std::string& version) {
    // For kind "K" and version "1.2" this gives "[Target DB]", "DB Type: K" and "Version: 1.2" on
    // CR LF lines followed by one blank line; an empty version leaves "Version: " bare.
    return "[Target DB]\r\nDB Type: " + kind + "\r\nVersion: " + version + "\r\n\r\n";
}

TDBInfoForm::TDBInfoForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DBInfoForm"));
    setWindowTitle(QStringLiteral("Database Information"));
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tbInfo"));
    QAction* close = toolbar->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("actClose"));
    QAction* copy = toolbar->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("actCopy"));
    connect(close, &QAction::triggered, this, &QDialog::accept);
    // Copy puts the text on the clipboard with CR LF line ends, the same as Text returns.
    connect(copy, &QAction::triggered, this, &TDBInfoForm::CopyText);

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pcInfo"));
    FText = ReadOnlyText(pages, "memInfo");
    pages->addTab(FText, QStringLiteral(" Info"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(pages, 1);
    resize(480, 320);
}

void TDBInfoForm::SetInfo(const std::string& kind, const std::string& version) {
    // The widget keeps lines, not line ends: CR LF goes in as a line break and comes back as such.
    const std::string text = DatabaseInfoText(kind, version);
    FText->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TDBInfoForm::SetLogon(TDBLogon& logon) {
    std::string version;
    try {
        // The version is asked for only on a live connection; otherwise, or when asking throws, it
        // stays empty while the kind is still shown.
        if (logon.Connection().Connected()) version = logon.Connection().ServerVersion();
    } catch (const std::exception&) {
        // A connection that cannot tell its version shows none.
    }
    SetInfo(logon.Option().DBType(), version);
}

std::string TDBInfoForm::Text() const {
    // The reverse of SetInfo: every line break comes back as CR LF.
    return FText->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
}

void TDBInfoForm::CopyText() { QApplication::clipboard()->setText(QString::fromStdString(Text())); }

TLogForm::TLogForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("Log"));
    FText = ReadOnlyText(this, "memLog");
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FText, 1);
    layout->addLayout(buttons);
    resize(720, 480);
    // Taken once here; later log lines appear only in a new window.
    SetText(TDebugHelper::Instance().Text());
}

void TLogForm::SetText(const std::string& text) {
    FText->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The cursor goes to the end so the newest lines are in view.
    FText->moveCursor(QTextCursor::End);
}

// Line ends come back as plain line breaks, unlike TDBInfoForm::Text.
std::string TLogForm::Text() const { return FText->toPlainText().toStdString(); }

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Dalvera"));
    auto* name = new QLabel(QString::fromStdString(VersionText()), this);
    name->setObjectName(QStringLiteral("lblVersion"));
    QFont font = name->font();
    font.setBold(true);
    // The title is 1.4 times the label's own size, so 9 points become 12.6.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    name->setFont(font);
    auto* what = new QLabel(QStringLiteral("Loads delimited text files into DBF tables."), this);
    what->setObjectName(QStringLiteral("lblDescription"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(what);
    layout->addLayout(buttons);
}

std::string TAboutForm::VersionText() { return std::string("Dalvera ") + DALVERA_VERSION; }

void ShowDatabaseInfo(QWidget* parent, TDBLogon& logon) {
    // Made on the stack and run modally; it is destroyed when exec returns.
    TDBInfoForm form(parent);
    form.SetLogon(logon);
    form.exec();
}

void ShowLogWindow(QWidget* parent) {
    TLogForm form(parent);
    form.exec();
}

void ShowAboutWindow(QWidget* parent) {
    TAboutForm form(parent);
    form.exec();
}

}  // namespace dalvera
