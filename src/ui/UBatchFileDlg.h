// "Create Batch File": turns a saved session into a script that runs it unattended, and can hand
// that script to the task list to schedule it.
//
// OK and "Create && Schedule Task" check the options (the logon's own checks first), ask before
// re-targeting a session whose "TargetDB" names another database and before replacing an existing
// script, store the logon in the session, write the script and say "File X Created.". OK then
// shows the script in the file viewer; the other opens the task list with the new-task wizard.
// Cancel writes nothing.
#pragma once

#include <QDialog>
#include <string>

#include "session/UBatchOptions.h"

class QLineEdit;
class QPlainTextEdit;

namespace dalvera {

class TDBLogonOption;
class TDBObjectFactory;

class TBatchFileDlg : public QDialog {
    Q_OBJECT
public:
    // dest: the destination logon the script will use (not owned; may be absent).
    TBatchFileDlg(TDBLogonOption* dest, const std::string& sessionFile, QWidget* parent = nullptr);

    // The program the scripts start: this program unless set (tests start the built program).
    static void SetProgram(const std::string& program);
    static std::string Program();

    const TLogonBatchOptions& Options() const { return FOptions; }
    // Checks, asks and writes; true when the script was written. Messages go to the user.
    bool CreateBatch();

private:
    void SessionChanged();
    void TakeOptions();
    void Finish(bool schedule);

    TLogonBatchOptions FOptions;
    std::string FShownSession;
    QLineEdit* FSession;
    QLineEdit* FLog;
    QLineEdit* FBatch;
    QPlainTextEdit* FDatabase;
};

// The logon option of a destination, the one a batch file made in the window will use; none
// without a destination.
TDBLogonOption* LogonOptionOf(TDBObjectFactory* destination);

// Opens the window (modal), filled in from the session file when one is given.
void CreateBatchFile(QWidget* parent, TDBLogonOption* dest, const std::string& sessionFile = {});

}  // namespace dalvera
