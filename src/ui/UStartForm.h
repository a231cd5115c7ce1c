// The start dialog "Start a task - Dalvera": open a saved session (with a drop-down of the recent
// sessions of each kind) or start an import wizard, and the "Do not show on start" preference,
// which is written to the settings store at once when clicked.
//
// Until the import wizard exists, the session and wizard entries are disabled; the dialog reports
// which entry was chosen, and for a recent session which file, so the main window can act on it.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace dalvera {

class TStartForm : public QDialog {
    Q_OBJECT
public:
    enum class TChoice { None, SessionFile, SessionFolder, WizardFile, WizardFolder };

    explicit TStartForm(QWidget* parent = nullptr);

    // Enables the folder session and folder wizard entries (off until the folder wizard exists).
    void SetFolderEntriesAvailable(bool available);
    // Reads the recent sessions again into the drop-downs.
    void ReloadRecentSessions();

    TChoice Choice() const { return FChoice; }
    // The recent session picked from a drop-down; empty when the entry itself was chosen.
    const std::string& SessionFile() const { return FSessionFile; }

    // The recent sessions of "FileSessionList" / "FolderSessionList", newest first.
    static std::vector<std::string> RecentSessions(const std::string& listName);
    // Whether the stored "NotShowLaunch" is "-1".
    static bool NotShowOnStart();

    // The entries, as a user would press them (for tests and the main window).
    void Choose(TChoice choice, const std::string& sessionFile = {});

private:
    QPushButton* Entry(const char* name, const QString& text, TChoice choice);
    QToolButton* DropDown(const char* name);

    TChoice FChoice = TChoice::None;
    std::string FSessionFile;
    QPushButton* FSessionFileButton;
    QPushButton* FSessionFolderButton;
    QPushButton* FWizardFileButton;
    QPushButton* FWizardFolderButton;
    QToolButton* FSessionFileList;
    QToolButton* FSessionFolderList;
    QCheckBox* FNotShow;
};

}  // namespace dalvera
