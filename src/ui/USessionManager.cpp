/*
 * Implements the session-saving flow. AskSave decides whether closing needs a question. SaveAs
 * runs TSaveSessionDlg and writes the session. The dialog builds its caption from SaveCaption. The
 * dialog only gathers a trimmed file name and which of its two save buttons was pressed. SaveAs
 * reads both after exec returns Accepted, writes the file, and passes it to CreateBatchFile only
 * when the write did not throw and the file exists.
 */
#include "ui/USessionManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/UFileUtil.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "ui/UBatchFileDlg.h"

namespace dalvera {

std::string TSessionManager::SaveCaption(const TConvertSession& session) {
    // Windows line breaks are replaced first; replacing "\n" first would leave a stray "\r" before
    // each pair of blanks. Example: "a\r\nb" becomes "a  b".
    std::string description = ReplaceAll(session.Description(), "\r\n", "  ");
    description = ReplaceAll(description, "\n", "  ");
    return "Save Session (" + description + ")";
}

TDialogs::TAnswer TSessionManager::AskSave(QWidget* parent, const TConvertSession& session) {
    if (session.IsEmpty()) return TDialogs::TAnswer::No;
    // Starts as true so that an exception from IsChanged leaves the session counted as changed,
    // and the user is still asked.
    bool changed = true;
    try {
        changed = session.IsChanged();
    } catch (const std::exception& e) {
        TLog::GetLogger().Debug("TSessionManager.AskSave, " + std::string(e.what()));
    }
    if (!changed) return TDialogs::TAnswer::No;
    // A session that was never saved has no file name, so the question names it by its
    // description.
    const std::string name = session.FileName.empty() ? session.Description() : session.FileName;
    return TDialogs::Current().AskYesNoCancel(parent, "Save changed session now?\r\n" + name);
}

bool TSessionManager::SaveAs(QWidget* parent, TConvertSession& session, TDBLogonOption* dest) {
    TSaveSessionDlg dialog(session, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::string file = dialog.FileName();
    try {
        session.SaveToFile(file);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(parent, e.what(), "Session file: " + file);
        return false;
    }
    // Checked even after a write that threw nothing; a missing file gives false, and no batch file
    // is made.
    if (!FileExists(file)) return false;
    // dest is passed through as given and may be nullptr, its default.
    if (dialog.MakeBatchFile()) CreateBatchFile(parent, dest, file);
    return true;
}

TSaveSessionDlg::TSaveSessionDlg(const TConvertSession& session, QWidget* parent)
    : QDialog(parent), FFilter(session.FileSetting.Filter), FDefaultExt(session.FileSetting.DefaultExt) {
    setObjectName(QStringLiteral("TSaveSessionDlg"));
    setWindowTitle(tr("Save Session"));
    auto* caption = new QLabel(QString::fromStdString(TSessionManager::SaveCaption(session)));
    caption->setObjectName(QStringLiteral("lblDescription"));
    caption->setWordWrap(true);
    FFile = new QLineEdit(QString::fromStdString(session.FileName));
    FFile->setObjectName(QStringLiteral("edtFileName"));
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("btnBrowse"));
    // Not auto-default, so Enter in the file box presses Save (the default button) and not browse.
    browse->setAutoDefault(false);
    // Width fitted to the "..." text plus 28 pixels of margin.
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(browse->text()) + 28);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled chooser gives an empty optional and leaves the typed name as it was.
        if (auto file = TDialogs::Current().ChooseSaveFile(this, "Save Session", FFilter, FDefaultExt))
            FFile->setText(QString::fromStdString(*file));
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("File")));
    fileRow->addWidget(FFile, 1);
    fileRow->addWidget(browse);

    auto* save = new QPushButton(tr("Save"));
    save->setObjectName(QStringLiteral("btnSave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] {
        // Set on every press, before Save, so MakeBatchFile reports the button that finally closed
        // the dialog even after an earlier refused attempt.
        FMakeBatch = false;
        Save();
    });
    auto* saveBatch = new QPushButton(tr("Save && Make Batch File"));
    saveBatch->setObjectName(QStringLiteral("btnSaveAndBatch"));
    saveBatch->setAutoDefault(false);
    connect(saveBatch, &QPushButton::clicked, this, [this] {
        FMakeBatch = true;
        Save();
    });
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(saveBatch);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addLayout(fileRow);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->setSpacing(10);
    // A fixed width of 600, and a height of the layout's hint plus 10.
    resize(600, sizeHint().height() + 10);
}

std::string TSaveSessionDlg::FileName() const {
    std::string file = Trim(FFile->text().toStdString());
    // Example: with DefaultExt "ext", " name " becomes "name.ext", "name.txt" is kept as typed,
    // and a blank entry stays empty so Save can refuse it.
    if (!file.empty() && ExtractFileExt(file).empty() && !FDefaultExt.empty()) file += "." + FDefaultExt;
    return file;
}

void TSaveSessionDlg::Save() {
    // Empty only for a blank entry; the dialog stays open and focus goes back to the box.
    if (FileName().empty()) {
        TDialogs::Current().ShowMessage(this, "Please enter the session's file name.");
        FFile->setFocus();
        return;
    }
    accept();
}

}  // namespace dalvera
