/*
 * Builds the modal dialog that turns a session file into a shell script: three file rows with
 * chooser buttons, a read-only database summary and three buttons. Typing or choosing a session
 * file runs SessionChanged, which stores it in FOptions and fills the log and script edits with
 * the names FOptions proposes. OK and the schedule button both run CreateBatch, which reads the
 * edits back, validates, asks before overwriting and writes the script. Only when that succeeds
 * does Finish close the dialog and open the file viewer or the task list.
 */
#include "ui/UBatchFileDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "destination/UDBLogon.h"
#include "destination/UDBLogonOption.h"
#include "destination/UDBObjectFactory.h"
#include "platform/UFileUtil.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"
#include "ui/UFileViewForm.h"
#include "ui/UTaskListForm.h"

namespace dalvera {

namespace {

// A function-local static, so the override exists on first use and every dialog shares it; an
// empty string means no override.
std::string& ProgramOverride() {
    static std::string program;
    return program;
}

// A line edit with its "..." chooser button.
QHBoxLayout* FileRow(QLineEdit* edit, const char* name, QWidget* owner, std::function<void()> choose) {
    // Names are built from the prefix and name, so "SessionFile" gives edtSessionFile and
    // btnSessionFile; tests and focus calls find controls by these names.
    edit->setObjectName(QString::fromLatin1("edt") + name);
    auto* button = new QPushButton(QStringLiteral("..."), owner);
    button->setObjectName(QString::fromLatin1("btn") + name);
    // With autoDefault off, focusing the chooser does not make it the default, so Enter still
    // presses OK.
    button->setAutoDefault(false);
    // The button is the width of its text plus 28 pixels, so the edit beside it takes the rest of
    // the row.
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
    QObject::connect(button, &QPushButton::clicked, owner, std::move(choose));
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

void TBatchFileDlg::SetProgram(const std::string& program) { ProgramOverride() = program; }

std::string TBatchFileDlg::Program() {
    // An empty override falls back to RunningProgram(), the program that is running now.
    return ProgramOverride().empty() ? RunningProgram() : ProgramOverride();
}

TBatchFileDlg::TBatchFileDlg(TDBLogonOption* dest, const std::string& sessionFile, QWidget* parent)
    : QDialog(parent),
      FSession(new QLineEdit),
      FLog(new QLineEdit),
      FBatch(new QLineEdit),
      FDatabase(new QPlainTextEdit) {
    setObjectName(QStringLiteral("TBatchFileDlg"));
    setWindowTitle(tr("Create Batch File"));
    FOptions.DestLogon = dest;

    // Makes one click handler per row. save selects a save dialog, otherwise an open dialog. A
    // cancelled chooser returns an empty optional and leaves the edit unchanged. Only the session
    // row re-proposes names, because SessionChanged is called only when edit is FSession.
    auto choose = [this](QLineEdit* edit, const char* title, const char* filter, const char* ext, bool save) {
        return [this, edit, title, filter, ext, save] {
            const auto file = save ? TDialogs::Current().ChooseSaveFile(this, title, filter, ext)
                                   : TDialogs::Current().ChooseOpenFile(this, title, filter, ext);
            if (!file) return;
            edit->setText(QString::fromStdString(*file));
            if (edit == FSession) SessionChanged();
        };
    };
    auto* form = new QFormLayout;
    form->addRow(QString::fromStdString(FOptions.SessionLabel()),
                 FileRow(FSession, "SessionFile", this,
                         choose(FSession, "Session File",
                                "Session files (*.ldr;*.ldm)|*.ldr;*.ldm|All files (*)|*", "ldr", false)));
    form->addRow(tr("Log File"),
                 FileRow(FLog, "LogFile", this, choose(FLog, "Log File", "Log files (*.log)|*.log", "log", true)));
    form->addRow(tr("Batch File"),
                 FileRow(FBatch, "BatchFile", this,
                         choose(FBatch, "Batch File", "Shell scripts (*.sh)|*.sh", "sh", true)));
    FDatabase->setObjectName(QStringLiteral("memDatabase"));
    FDatabase->setReadOnly(true);
    // The box is four text lines high plus 12 pixels for its frame.
    FDatabase->setMaximumHeight(FDatabase->fontMetrics().lineSpacing() * 4 + 12);
    std::string databases = FOptions.SourceText();
    // The newline goes in only after a non-empty source text, so a summary with no source does not
    // begin with a blank line.
    if (!databases.empty()) databases += "\n";
    databases += FOptions.DestText();
    FDatabase->setPlainText(QString::fromStdString(databases));
    form->addRow(tr("Database"), FDatabase);
    // editingFinished also fires when focus leaves the edit. SessionChanged skips text it has
    // already handled, so this does not overwrite log or script names the user has edited.
    connect(FSession, &QLineEdit::editingFinished, this, [this] { SessionChanged(); });

    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Finish(false); });
    auto* schedule = new QPushButton(tr("Create && Schedule Task"));
    schedule->setObjectName(QStringLiteral("btnCreateTask"));
    schedule->setAutoDefault(false);
    connect(schedule, &QPushButton::clicked, this, [this] { Finish(true); });
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(schedule);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->setSpacing(12);
    resize(640, sizeHint().height());

    // A given session file fills the form as if it had been typed, so the log and script names are
    // proposed at once.
    if (!sessionFile.empty()) {
        FSession->setText(QString::fromStdString(sessionFile));
        SessionChanged();
    }
}

void TBatchFileDlg::SessionChanged() {
    const std::string session = Trim(FSession->text().toStdString());
    // The text is trimmed before the comparison, so a repeated signal or added spaces cannot
    // replace names the user edited after the first proposal.
    if (session == FShownSession) return;
    FShownSession = session;
    FOptions.SessionFile = session;
    // Clearing the session leaves the log and script edits as they are.
    if (session.empty()) return;
    FOptions.ProposeNames();
    FLog->setText(QString::fromStdString(FOptions.LogFile));
    FBatch->setText(QString::fromStdString(FOptions.BatchFile));
}

void TBatchFileDlg::TakeOptions() {
    FOptions.SessionFile = Trim(FSession->text().toStdString());
    FOptions.LogFile = Trim(FLog->text().toStdString());
    FOptions.BatchFile = Trim(FBatch->text().toStdString());
}

bool TBatchFileDlg::CreateBatch() {
    TDialogs& dialogs = TDialogs::Current();
    // The edits are read first, so validation checks what is on screen, including log and script
    // names the user changed by hand.
    TakeOptions();
    if (!FOptions.Validate()) {
        dialogs.ShowError(this, FOptions.ErrorText, {});
        return false;
    }
    // The steps run in a fixed order: session exists, confirm a logon conflict, confirm replacing
    // an existing script, then store and write. A refusal at any step returns before anything is
    // written.
    try {
        if (!FileExists(FOptions.SessionFile)) {
            dialogs.ShowError(this, "File " + FOptions.SessionFile + " not exists.", {});
            FSession->setFocus();
            return false;
        }
        const std::string stored = FOptions.StoredLogonConflict();
        if (!stored.empty() &&
            !dialogs.Confirm(this, "The session " + FOptions.SessionFile + " logs on to " + stored +
                                       ".\r\nStore the current logon in it instead?"))
            return false;
        if (FileExists(FOptions.BatchFile) &&
            !dialogs.Confirm(this, "File " + FOptions.BatchFile + " already exists. Do you want to replace it?"))
            return false;
        // StoreLogon runs before WriteScript, so if WriteScript throws, this code does not undo
        // whatever StoreLogon changed.
        FOptions.StoreLogon();
        FOptions.WriteScript(Program());
    } catch (const std::exception& e) {
        dialogs.ShowError(this, e.what(), {});
        return false;
    }
    dialogs.ShowMessage(this, "File " + FOptions.BatchFile + " Created.");
    return true;
}

void TBatchFileDlg::Finish(bool schedule) {
    // On failure the dialog stays open so the user can correct the fields.
    if (!CreateBatch()) return;
    // The window goes first, so that what follows does not sit on top of a finished dialog.
    accept();
    // The viewer and the task list are parented to the dialog's parent, because the dialog has
    // already been accepted.
    if (schedule)
        ShowTaskList(parentWidget(), FOptions.BatchFile);
    else
        ShowFileViewer(parentWidget(), FOptions.BatchFile);
}

TDBLogonOption* LogonOptionOf(TDBObjectFactory* destination) {
    // Returns null when the destination or its logon is missing.
    return destination != nullptr && destination->Logon() != nullptr ? &destination->Logon()->Option() : nullptr;
}

void CreateBatchFile(QWidget* parent, TDBLogonOption* dest, const std::string& sessionFile) {
    // The dialog lives on the stack; exec blocks until the user closes it.
    TBatchFileDlg dialog(dest, sessionFile, parent);
    dialog.exec();
}

}  // namespace dalvera
