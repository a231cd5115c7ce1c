// The window's session saving: the question before a changed session is closed, and the "Save
// Session" window that writes it to a file (the previous file kept as file + ".bak").
#pragma once

#include <QDialog>
#include <string>

#include "ui/UDialogs.h"

class QLineEdit;

namespace dalvera {

class TConvertSession;
class TDBLogonOption;

// "Save Session": the file to write, with the session's description above it.
class TSaveSessionDlg : public QDialog {
    Q_OBJECT
public:
    TSaveSessionDlg(const TConvertSession& session, QWidget* parent = nullptr);
    // The chosen file, with the session's default extension when it was typed without one.
    std::string FileName() const;
    // Whether the user chose "Save && Make Batch File".
    bool MakeBatchFile() const { return FMakeBatch; }

private:
    void Save();

    std::string FFilter;
    std::string FDefaultExt;
    bool FMakeBatch = false;
    QLineEdit* FFile;
};

class TSessionManager {
public:
    // For a session that is not empty and has changed since it was loaded or saved: asks
    // "Save changed session now?" with its file name (or its description). A session whose
    // saved file cannot be read counts as changed.
    static TDialogs::TAnswer AskSave(QWidget* parent, const TConvertSession& session);
    // The "Save Session" window; on Save the session is written. True when the file exists
    // afterwards. A failed write is shown and gives false. "Save && Make Batch File" then opens
    // the batch-file window for the saved file, with dest as the logon the script will use.
    static bool SaveAs(QWidget* parent, TConvertSession& session, TDBLogonOption* dest = nullptr);
    // "Save Session (" + the description with its line breaks as two blanks + ")".
    static std::string SaveCaption(const TConvertSession& session);
};

}  // namespace dalvera
