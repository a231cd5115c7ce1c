/*
 * Runs the DBF logon window: a controller that moves a DBF logon option to and from the window's
 * fields and keeps the list of recent databases in the settings store, and a dialog that shows
 * those fields. At construction the dialog fills the recent list, preselects the "LastServer"
 * entry and loads its stored option; choosing another entry reloads the option from its subkey.
 * "Connect" checks the folder, copies the fields into the option, and logs on. Only a successful
 * logon writes the entry and "LastServer" back, so a failed attempt leaves the stored list
 * unchanged.
 */
#include "ui/UDBFLogonForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "destination/UDBLogon.h"
#include "destination/UDBLogonOption.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/USettingsStore.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"

namespace dalvera {

namespace {

// The controller keeps a reference to this option for its whole life, so the cast is checked once
// here; a logon of another type fails before any widget is built.
TDBFDBLogonOption& DBFOption(TDBLogon& logon) {
    auto* option = dynamic_cast<TDBFDBLogonOption*>(&logon.Option());
    if (option == nullptr) throw EDalveraError("The logon window needs a DBF logon, not " + logon.DBType() + ".");
    return *option;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TDBFLogonController::TDBFLogonController(TDBLogon& logon) : FLogon(logon), FOption(DBFOption(logon)) {}

// The items are the DBFFormat values without their "df" prefix, so "dfFoxPro2" maps to "FoxPro2".
const std::vector<std::string>& TDBFLogonController::FormatItems() {
    static const std::vector<std::string> items{"Auto",         "dBaseIII", "dBaseIV",  "dBaseV",   "dBaseVII",
                                                "FoxPro2",      "VisualFoxPro", "HiPerSix", "Codebase", "Clipper"};
    return items;
}

std::string TDBFLogonController::ListKey() const { return FOption.RegistryListKey(); }

std::vector<std::string> TDBFLogonController::RecentNames() const {
    std::vector<std::string> names = TSettingsStore::SubKeys(ListKey());
    // "LastTime" is dropped from the list because it is a subkey of the list key, not a stored
    // database.
    std::erase_if(names, [](const std::string& name) { return SameText(name, "LastTime"); });
    return names;
}

// Example: names {"a","B"} with LastServer "b" gives 1 through the case-insensitive match;
// LastServer "c", or no LastServer at all, gives 0; an empty list gives -1.
int TDBFLogonController::PreselectedIndex(const std::vector<std::string>& names) const {
    if (names.empty()) return -1;
    if (TSettingsStore::ValueExists(ListKey(), "LastServer")) {
        const std::string last = TSettingsStore::ReadRegistryText(ListKey(), "LastServer");
        for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], last)) return static_cast<int>(i);
    }
    return 0;
}

// Overwrites the logon's option in place, so a later TakeInput or Connect starts from this entry's
// stored values.
TDBFLogonInput TDBFLogonController::LoadRecent(const std::string& name) {
    FOption.LoadFromRegistry(ListKey() + "\\" + name);
    return InputOf(FOption, kDefaultFormat);
}

TDBFLogonInput TDBFLogonController::InitialInput() {
    const std::vector<std::string> names = RecentNames();
    const int index = PreselectedIndex(names);
    // Recomputes the same list and index that the constructor used to fill the combo box, so the
    // fields match the entry shown.
    if (index >= 0) return LoadRecent(names[static_cast<size_t>(index)]);
    TDBFLogonInput input = InputOf(FOption, kDefaultFormat);
    // Without a recent entry, the default format and Unicode replace whatever the option holds.
    input.Format = kDefaultFormat;
    input.UseUnicode = true;
    return input;
}

TDBFLogonInput TDBFLogonController::InputOf(const TDBFDBLogonOption& option, const std::string& fallbackFormat) {
    TDBFLogonInput input;
    input.Folder = option.Database;
    input.Username = option.Username;
    input.Password = option.Password;
    input.SavePassword = option.SavePassword;
    input.UseUnicode = SameText(option.UseUnicode, "True");
    input.Format = fallbackFormat;
    // Needs more than the two prefix characters: a bare "df" or an empty value keeps
    // fallbackFormat. The list's own spelling is used, so "dfvisualfoxpro" yields "VisualFoxPro".
    if (option.DBFFormat.size() > 2 && SameText(option.DBFFormat.substr(0, 2), "df")) {
        const std::string item = option.DBFFormat.substr(2);
        for (const std::string& known : FormatItems())
            if (SameText(known, item)) input.Format = known;
    }
    return input;
}

void TDBFLogonController::TakeInput(const TDBFLogonInput& input) {
    FOption.Database = Trim(input.Folder);
    FOption.Username = Trim(input.Username);
    FOption.Password = Trim(input.Password);
    FOption.SavePassword = input.SavePassword;
    // Stored as the text "True" or "False", which InputOf reads back case-insensitively.
    FOption.UseUnicode = input.UseUnicode ? "True" : "False";
    FOption.DBFFormat = "df" + input.Format;
}

std::string TDBFLogonController::CheckInput(const TDBFLogonInput& input) {
    const std::string folder = Trim(input.Folder);
    // A path made only of blanks trims to empty and gets this message rather than the
    // missing-folder message.
    if (folder.empty()) return "Please input DBF path.";
    if (!DirectoryExists(folder)) return "Path " + folder + " not exists.";
    return {};
}

// TakeInput changes the option even when the logon then fails or throws; the recent list is
// written only after LogonWithOption succeeds.
bool TDBFLogonController::Connect(const TDBFLogonInput& input) {
    TakeInput(input);
    if (!FLogon.LogonWithOption()) return false;
    StoreRecent();
    return true;
}

void TDBFLogonController::StoreRecent() {
    const std::string text = FLogon.ConnectionText();
    // With no connection text there is no subkey name to store under, so nothing is written and
    // "LastServer" keeps its old value.
    if (text.empty()) return;
    FOption.SaveToRegistry(ListKey() + "\\" + text);
    TSettingsStore::WriteRegistryText(ListKey(), "LastServer", text);
}

TDBFLogonForm::TDBFLogonForm(TDBLogon& logon, QWidget* parent) : QDialog(parent), FController(logon) {
    setObjectName(QStringLiteral("DBFLogonForm"));
    setWindowTitle(QStringLiteral("Logon - Dalvera"));

    FRecent = new QComboBox(this);
    FRecent->setObjectName(QStringLiteral("cbbRecent"));
    FPath = new QLineEdit(this);
    FPath->setObjectName(QStringLiteral("edtPath"));
    FPathButton = new QPushButton(QStringLiteral("..."), this);
    FPathButton->setObjectName(QStringLiteral("btnPath"));
    FPathButton->setFixedWidth(32);
    FFormat = new QComboBox(this);
    FFormat->setObjectName(QStringLiteral("cbbFormat"));
    for (const std::string& item : TDBFLogonController::FormatItems()) FFormat->addItem(Q(item));
    FUser = new QLineEdit(this);
    FUser->setObjectName(QStringLiteral("edtUser"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("edtPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    FSavePassword = new QCheckBox(QStringLiteral("Save Password"), this);
    FSavePassword->setObjectName(QStringLiteral("chkSavePassword"));
    FUnicode = new QCheckBox(QStringLiteral("Use Unicode"), this);
    FUnicode->setObjectName(QStringLiteral("chkUnicode"));
    // SetInput later overwrites this with the initial input's UseUnicode.
    FUnicode->setChecked(true);
    FConnect = new QPushButton(QStringLiteral("Connect"), this);
    FConnect->setObjectName(QStringLiteral("btnConnect"));
    FConnect->setDefault(true);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lblStatus"));

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Recent Databases"), this), row, 0);
    grid->addWidget(FRecent, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("DBF Path"), this), row, 0);
    grid->addWidget(FPath, row, 1);
    grid->addWidget(FPathButton, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("DBF Format"), this), row, 0);
    grid->addWidget(FFormat, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Username"), this), row, 0);
    grid->addWidget(FUser, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Password"), this), row, 0);
    grid->addWidget(FPassword, row, 1);
    grid->addWidget(FSavePassword, row++, 2);
    grid->addWidget(FUnicode, row++, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FConnect);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(FStatus);
    resize(460, sizeHint().height());

    // The combo box is filled and preselected with the same list and index that InitialInput uses,
    // so the entry shown and the fields agree.
    const std::vector<std::string> names = FController.RecentNames();
    for (const std::string& name : names) FRecent->addItem(Q(name));
    const int index = FController.PreselectedIndex(names);
    if (index >= 0) FRecent->setCurrentIndex(index);
    SetInput(FController.InitialInput());
    SetStatus(QStringLiteral("Not Connected."));

    // Connected after the initial fill; activated is emitted only for a user's choice, so the
    // setCurrentIndex above does not reload the entry.
    connect(FRecent, &QComboBox::activated, this, &TDBFLogonForm::RecentChosen);
    connect(FPathButton, &QPushButton::clicked, this, &TDBFLogonForm::ChoosePath);
    connect(FConnect, &QPushButton::clicked, this, [this] { TryConnect(); });
}

void TDBFLogonForm::SetInput(const TDBFLogonInput& input) {
    FPath->setText(Q(input.Folder));
    const int format = FFormat->findText(Q(input.Format));
    // A format text that is not in the list leaves the current selection unchanged.
    if (format >= 0) FFormat->setCurrentIndex(format);
    FUser->setText(Q(input.Username));
    FPassword->setText(Q(input.Password));
    FSavePassword->setChecked(input.SavePassword);
    FUnicode->setChecked(input.UseUnicode);
}

TDBFLogonInput TDBFLogonForm::Input() const {
    TDBFLogonInput input;
    input.Folder = FPath->text().toStdString();
    input.Format = FFormat->currentText().toStdString();
    input.Username = FUser->text().toStdString();
    input.Password = FPassword->text().toStdString();
    input.SavePassword = FSavePassword->isChecked();
    input.UseUnicode = FUnicode->isChecked();
    return input;
}

void TDBFLogonForm::SetStatus(const QString& text, TStatus status) {
    FStatus->setText(text);
    switch (status) {
        case TStatus::Plain: FStatus->setStyleSheet(QString()); break;
        case TStatus::Connected: FStatus->setStyleSheet(QStringLiteral("color: green;")); break;
        case TStatus::Failed: FStatus->setStyleSheet(QStringLiteral("color: red;")); break;
    }
}

void TDBFLogonForm::RecentChosen(int index) {
    if (index < 0) return;
    const std::string current = FFormat->currentText().toStdString();
    TDBFLogonInput input = FController.LoadRecent(FRecent->itemText(index).toStdString());
    // An entry whose stored format names no item keeps the format shown.
    if (TDBFLogonController::InputOf(FController.Option(), "").Format.empty()) input.Format = current;
    SetInput(input);
}

void TDBFLogonForm::ChoosePath() {
    const std::optional<std::string> folder =
        TDialogs::Current().ChooseFolder(this, "DBF Path", Trim(FPath->text().toStdString()));
    if (folder) FPath->setText(Q(*folder));
}

bool TDBFLogonForm::TryConnect() {
    const TDBFLogonInput input = Input();
    const std::string problem = TDBFLogonController::CheckInput(input);
    if (!problem.empty()) {
        TDialogs::Current().ShowMessage(this, problem);
        // Both problems CheckInput can report concern the path, so focus returns there.
        FPath->setFocus();
        return false;
    }
    SetStatus(QStringLiteral("Connecting ..."));
    // Paints "Connecting ..." right away, because the logon below blocks the event loop until it
    // returns.
    FStatus->repaint();
    bool connected = false;
    std::string error;
    // A thrown error and a plain false both end in the failure branch; only the message differs.
    try {
        connected = FController.Connect(input);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!connected) {
        SetStatus(QStringLiteral("Cannot Connect."), TStatus::Failed);
        // The exception text is shown when there is one, otherwise a generic message naming the
        // trimmed folder.
        TDialogs::Current().ShowError(this, error.empty() ? "Cannot connect to " + Trim(input.Folder) + "." : error, "");
        return false;
    }
    SetStatus(QStringLiteral("Connected."), TStatus::Connected);
    accept();
    return true;
}

// The dialog lives on the stack and exec blocks until it closes; only TryConnect's accept() yields
// Accepted.
bool ShowLogonWindow(QWidget* parent, TDBLogon& logon) {
    TDBFLogonForm form(logon, parent);
    return form.exec() == QDialog::Accepted;
}

}  // namespace dalvera
