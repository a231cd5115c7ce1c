/*
 * Builds the start dialog and reports the user's pick. Each entry button and each recent-session
 * menu item goes through Choose, which stores the choice and the file and accepts the dialog, so
 * the caller reads Choice() and SessionFile() once exec returns. The two drop-downs are filled
 * from the recent-session lists at construction and again on each ReloadRecentSessions. The
 * checkbox writes its setting the moment it is clicked, apart from the dialog's result.
 */
#include "ui/UStartForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "platform/USettingsStore.h"

namespace dalvera {

namespace {

// This tooltip on a disabled folder entry tells why the entry cannot be used.
const QString kComesWithFolderWizard = QStringLiteral("Comes with the folder import wizard");

void FillMenu(QToolButton* button, const std::vector<std::string>& sessions,
              const std::function<void(const std::string&)>& pick) {
    QMenu* menu = button->menu();
    // The menu is cleared first so that a reload replaces the items instead of adding to them.
    menu->clear();
    for (const std::string& session : sessions) {
        QAction* action = menu->addAction(QString::fromStdString(session));
        // Each action holds its own copy of the session name. With the button as the context
        // object, the connection ends when the button is destroyed.
        QObject::connect(action, &QAction::triggered, button, [pick, session] { pick(session); });
    }
}

}  // namespace

TStartForm::TStartForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StartForm"));
    setWindowTitle(QStringLiteral("Start a task - Dalvera"));

    auto* sessions = new QGroupBox(QStringLiteral("Open Saved Session"), this);
    sessions->setObjectName(QStringLiteral("gbSession"));
    // Each entry button picks its choice with no file.
    FSessionFileButton = Entry("btnSessionFile", QStringLiteral("Session - Import From File"), TChoice::SessionFile);
    FSessionFolderButton = Entry("btnSessionFolder", QStringLiteral("Session - Import From Folder"), TChoice::SessionFolder);
    FSessionFileList = DropDown("btnSessionFileList");
    FSessionFolderList = DropDown("btnSessionFolderList");
    auto* sessionGrid = new QGridLayout(sessions);
    sessionGrid->addWidget(FSessionFileButton, 0, 0);
    sessionGrid->addWidget(FSessionFileList, 0, 1);
    sessionGrid->addWidget(FSessionFolderButton, 1, 0);
    sessionGrid->addWidget(FSessionFolderList, 1, 1);
    // The buttons take the spare width, and the drop-downs stay narrow.
    sessionGrid->setColumnStretch(0, 1);

    auto* wizards = new QGroupBox(QStringLiteral("Wizard Import"), this);
    wizards->setObjectName(QStringLiteral("gbWizard"));
    FWizardFileButton = Entry("btnWizardFile", QStringLiteral("Wizard - Import From File"), TChoice::WizardFile);
    FWizardFolderButton = Entry("btnWizardFolder", QStringLiteral("Wizard - Import From Folder"), TChoice::WizardFolder);
    auto* wizardLayout = new QVBoxLayout(wizards);
    wizardLayout->addWidget(FWizardFileButton);
    wizardLayout->addWidget(FWizardFolderButton);

    FNotShow = new QCheckBox(QStringLiteral("Do not show on start"), this);
    FNotShow->setObjectName(QStringLiteral("chkNotShow"));
    FNotShow->setChecked(NotShowOnStart());
    // Written at once, so that the choice holds even when the dialog is left another way.
    connect(FNotShow, &QCheckBox::clicked, this, [](bool checked) { SaveNotShowLaunch(checked); });
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    // Close rejects the dialog, so Choice() stays None.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FNotShow);
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sessions);
    layout->addWidget(wizards);
    layout->addLayout(bottom);

    ReloadRecentSessions();
    // The folder entries start disabled until SetFolderEntriesAvailable(true) is called.
    SetFolderEntriesAvailable(false);
    // The width is fixed at 420 pixels, and the height is what the layout asks for.
    resize(420, sizeHint().height());
}

QPushButton* TStartForm::Entry(const char* name, const QString& text, TChoice choice) {
    auto* button = new QPushButton(text, this);
    // The object names let widgets be found by name with QObject::findChild.
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QPushButton::clicked, this, [this, choice] { Choose(choice); });
    return button;
}

QToolButton* TStartForm::DropDown(const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    // InstantPopup opens the menu on any click. The button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    return button;
}

void TStartForm::SetFolderEntriesAvailable(bool available) {
    for (QWidget* entry : std::initializer_list<QWidget*>{FSessionFolderButton, FSessionFolderList, FWizardFolderButton}) {
        entry->setEnabled(available);
        // An empty tooltip removes the explanation when the entries are enabled.
        entry->setToolTip(available ? QString() : kComesWithFolderWizard);
    }
}

void TStartForm::ReloadRecentSessions() {
    FillMenu(FSessionFileList, RecentSessions("FileSessionList"),
             [this](const std::string& file) { Choose(TChoice::SessionFile, file); });
    FillMenu(FSessionFolderList, RecentSessions("FolderSessionList"),
             [this](const std::string& file) { Choose(TChoice::SessionFolder, file); });
}

std::vector<std::string> TStartForm::RecentSessions(const std::string& listName) {
    return TMruList(RecentListKey(listName)).Items();
}

// Only the stored text "-1" means the dialog is not to be shown. A missing value or any other text
// shows it.
bool TStartForm::NotShowOnStart() { return TSettingsStore::ReadRegistryText(kRegistryRoot, "NotShowLaunch") == "-1"; }

void TStartForm::Choose(TChoice choice, const std::string& sessionFile) {
    FChoice = choice;
    // The file is empty when an entry button was used, and holds the picked path when a drop-down
    // item was used.
    FSessionFile = sessionFile;
    accept();
}

}  // namespace dalvera
