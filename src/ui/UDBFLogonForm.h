// The logon window of a DBF folder and its controller.
//
// The controller holds what the window does without a window: the list of recent databases (the
// subkeys of the logon option's RegistryListKey(), the last used one named by its "LastServer"
// value), moving a logon option to and from the window's input, the checks before connecting,
// and the logon itself. A successful logon stores the option under
// RegistryListKey() + "\" + the connection text (paths as chosen) and makes it "LastServer".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dalvera {

class TDBLogon;
class TDBFDBLogonOption;

// What the logon window shows; Format is an item of the format list ("VisualFoxPro").
struct TDBFLogonInput {
    std::string Folder;
    std::string Format = "VisualFoxPro";
    std::string Username;
    std::string Password;
    bool SavePassword = false;
    bool UseUnicode = true;

    bool operator==(const TDBFLogonInput&) const = default;
};

class TDBFLogonController {
public:
    // The logon's option must be a DBF logon option; raises EDalveraError otherwise.
    explicit TDBFLogonController(TDBLogon& logon);

    // "Auto", "dBaseIII", ... "Clipper": the dialects without their "df" prefix.
    static const std::vector<std::string>& FormatItems();
    // The format shown when there is no recent database.
    static constexpr const char* kDefaultFormat = "VisualFoxPro";

    TDBLogon& Logon() const { return FLogon; }
    TDBFDBLogonOption& Option() const { return FOption; }
    // "Software\Ostrevan\DBFList" for the DBF option.
    std::string ListKey() const;
    // The stored recent databases (subkeys of the list key but "LastTime"), in stored order.
    std::vector<std::string> RecentNames() const;
    // The index in names of the "LastServer" entry, else 0; -1 for an empty list.
    int PreselectedIndex(const std::vector<std::string>& names) const;
    // Loads the stored option of a recent entry into the logon's option and returns it as input.
    TDBFLogonInput LoadRecent(const std::string& name);
    // What the window shows first: the preselected recent entry, else the logon's option with
    // the default format and Unicode on.
    TDBFLogonInput InitialInput();

    // The option as input; the format item is the text after "df" of DBFFormat, or
    // fallbackFormat when that names no item.
    static TDBFLogonInput InputOf(const TDBFDBLogonOption& option, const std::string& fallbackFormat);
    // Puts the input into the logon's option: "df" + format, folder, user and password trimmed.
    void TakeInput(const TDBFLogonInput& input);
    // "" when the input may be connected, else "Please input DBF path." or
    // "Path " + folder + " not exists.".
    static std::string CheckInput(const TDBFLogonInput& input);
    // Takes the input and logs on; on success stores the recent entry and "LastServer".
    // Errors of the logon propagate unchanged.
    bool Connect(const TDBFLogonInput& input);

private:
    void StoreRecent();

    TDBLogon& FLogon;
    TDBFDBLogonOption& FOption;
};

class TDBFLogonForm : public QDialog {
    Q_OBJECT
public:
    explicit TDBFLogonForm(TDBLogon& logon, QWidget* parent = nullptr);

    TDBFLogonController& Controller() { return FController; }
    void SetInput(const TDBFLogonInput& input);
    TDBFLogonInput Input() const;
    // The status line; Connected shows green, Failed red, Plain the default colour.
    enum class TStatus { Plain, Connected, Failed };
    void SetStatus(const QString& text, TStatus status = TStatus::Plain);

    // The "..." button: a folder from TDialogs::Current().ChooseFolder goes into the path field.
    void ChoosePath();
    // The "Connect" button: checks, connects, and accepts the window when connected. Messages
    // go through TDialogs; true when connected.
    bool TryConnect();

private:
    void RecentChosen(int index);

    TDBFLogonController FController;
    QComboBox* FRecent;
    QLineEdit* FPath;
    QPushButton* FPathButton;
    QComboBox* FFormat;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QCheckBox* FSavePassword;
    QCheckBox* FUnicode;
    QPushButton* FConnect;
    QLabel* FStatus;
};

// Shows the logon window modally; true when it connected.
bool ShowLogonWindow(QWidget* parent, TDBLogon& logon);

}  // namespace dalvera
