// The small information windows: "Database Information" (the destination's kind and server
// version, with Copy), "Log" (the in-memory debug log) and "About Dalvera".
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace dalvera {

class TDBLogon;

// "[Target DB]" CR LF "DB Type: " + kind CR LF "Version: " + version CR LF, then an empty line.
std::string DatabaseInfoText(const std::string& kind, const std::string& version);

class TDBInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TDBInfoForm(QWidget* parent = nullptr);
    // Shows the text of DatabaseInfoText for the kind and version.
    void SetInfo(const std::string& kind, const std::string& version);
    // The same for a logon: its option's kind ("DBF") and the open connection's server version (empty when the
    // connection is closed or cannot tell).
    void SetLogon(TDBLogon& logon);
    std::string Text() const;
    // The toolbar's "Copy": the whole text to the clipboard.
    void CopyText();

private:
    QPlainTextEdit* FText;
};

class TLogForm : public QDialog {
    Q_OBJECT
public:
    // Shows the in-memory debug log as it is now.
    explicit TLogForm(QWidget* parent = nullptr);
    void SetText(const std::string& text);
    std::string Text() const;

private:
    QPlainTextEdit* FText;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    // "Dalvera " + DALVERA_VERSION.
    static std::string VersionText();
};

// Modal shows of the three windows.
void ShowDatabaseInfo(QWidget* parent, TDBLogon& logon);
void ShowLogWindow(QWidget* parent);
void ShowAboutWindow(QWidget* parent);

}  // namespace dalvera
