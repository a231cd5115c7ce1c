// The DBF logon window: its checks, the logon, and the recent databases it stores and offers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/UApp.h"
#include "destination/UDBLogon.h"
#include "destination/UDBLogonOption.h"
#include "platform/USettingsStore.h"
#include "support/UTestSupport.h"
#include "ui/UDBFLogonForm.h"
#include "UTestDialogs.h"
#include "UTestWidgets.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

// Converts the edit's QString to std::string so assertions can compare it directly with paths and
// user names held as std::string.
std::string Text(QLineEdit* edit) { return edit->text().toStdString(); }

// Each test gets its own config home, scripted dialogs and a logon for the "Dbf" kind; members are
// built in declaration order, so Home and Dialogs exist before Logon is constructed and outlive
// it.
struct TLogonFixture {
    // Logon is built from the kind name, and RegisterCoreClasses must have run before that, so
    // Registered performs the registration while producing the constructor argument.
    TLogonFixture() : Logon(Registered()) {}
    // Static so a test can build a second TDBLogon the same way; each call runs
    // RegisterCoreClasses again before returning the kind name.
    static std::string Registered() {
        RegisterCoreClasses();
        return "Dbf";
    }
    // Because of this per-test settings home, the form sees no recent databases at start, and the
    // checks that nothing was stored are meaningful.
    TScopedConfigHome Home;
    // Records each dialog as text in Shown and answers from the Confirms and Folders queues, as
    // the tests below fill and read them.
    TScopedTestDialogs Dialogs;
    TDBLogon Logon;
};

// Fills the window as a user would and presses Connect.
bool ConnectWith(TDBFLogonForm& form, const std::string& path, const std::string& format, const std::string& user = {}) {
    Child<QLineEdit>(form, "edtPath")->setText(QString::fromStdString(path));
    // findText gives -1 for a name that is not in the list, and setCurrentIndex(-1) leaves no
    // format selected; every call here passes a listed name.
    QComboBox* formats = Child<QComboBox>(form, "cbbFormat");
    formats->setCurrentIndex(formats->findText(QString::fromStdString(format)));
    Child<QLineEdit>(form, "edtUser")->setText(QString::fromStdString(user));
    // TryConnect returns whether the logon succeeded, so callers can assert on it and then inspect
    // the dialog result, the status label and the stored settings.
    return form.TryConnect();
}

}  // namespace

TEST(DBFLogonForm, StartsWithoutRecentDatabases) {
    TLogonFixture f;
    TDBFLogonForm form(f.Logon);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Logon - Dalvera"));
    // With an empty settings home there is nothing to offer, so the recent list is empty and the
    // format falls back to its default.
    EXPECT_EQ(Child<QComboBox>(form, "cbbRecent")->count(), 0);
    EXPECT_EQ(Child<QComboBox>(form, "cbbFormat")->currentText(), QStringLiteral("VisualFoxPro"));
    // Ten format items are offered; the controller test below maps stored values onto these item
    // texts.
    EXPECT_EQ(Child<QComboBox>(form, "cbbFormat")->count(), 10);
    EXPECT_TRUE(Child<QCheckBox>(form, "chkUnicode")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(form, "edtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QPushButton>(form, "btnConnect")->isDefault());
    EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), QStringLiteral("Not Connected."));
}

TEST(DBFLogonForm, RefusesAnEmptyOrMissingFolder) {
    TLogonFixture f;
    TTempDir dir;
    const std::string missing = dir.File("nowhere");
    struct TCase {
        std::string path;
        std::string message;
    };
    // Blank input counts as empty, and padding around a missing folder is trimmed before the
    // check, so the message names the bare path in both missing-folder cases.
    const TCase cases[] = {
        {"", "message: Please input DBF path."},
        {"   ", "message: Please input DBF path."},
        {missing, "message: Path " + missing + " not exists."},
        {"  " + missing + " ", "message: Path " + missing + " not exists."},
    };
    for (const TCase& c : cases) {
        TDBFLogonForm form(f.Logon);
        // The form is shown and focus is put on Connect, so the later focus check proves that the
        // form moved focus back to the path field.
        form.show();
        Child<QPushButton>(form, "btnConnect")->setFocus();
        // Cleared per case so each case's assertion sees only the message its own input produced.
        f.Dialogs->Shown.clear();
        EXPECT_FALSE(ConnectWith(form, c.path, "dBaseIII")) << c.path;
        EXPECT_EQ(f.Dialogs->Shown, std::vector<std::string>{c.message}) << c.path;
        EXPECT_EQ(form.focusWidget(), Child<QLineEdit>(form, "edtPath")) << c.path;
        EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), QStringLiteral("Not Connected.")) << c.path;
        // A refused input neither accepts the dialog nor reaches the logon.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(f.Logon.Connection().Connected());
    }
    // No refused input leaves an entry in the recent-database list.
    EXPECT_TRUE(TSettingsStore::SubKeys("Software\\Ostrevan\\DBFList").empty());
}

TEST(DBFLogonForm, PathButtonTakesTheChosenFolder) {
    TLogonFixture f;
    TDBFLogonForm form(f.Logon);
    // The first folder dialog answers with a path containing a space; nullopt makes the second
    // behave as if the user cancelled.
    f.Dialogs->Folders = {std::string("/data/with space"), std::nullopt};
    Child<QPushButton>(form, "btnPath")->click();
    EXPECT_EQ(Text(Child<QLineEdit>(form, "edtPath")), "/data/with space");
    Child<QPushButton>(form, "btnPath")->click();  // cancelled: the field keeps its text
    EXPECT_EQ(Text(Child<QLineEdit>(form, "edtPath")), "/data/with space");
    // Both clicks open the folder dialog under the same title, including the cancelled one.
    EXPECT_EQ(f.Dialogs->Shown, (std::vector<std::string>{"folder: DBF Path", "folder: DBF Path"}));
}

TEST(DBFLogonForm, ConnectsAndOffersTheLastDatabaseNextTime) {
    TLogonFixture f;
    TTempDir first;
    TTempDir second;
    // Key under which the form stores one subkey per recent database plus the LastServer value.
    const std::string list = "Software\\Ostrevan\\DBFList";
    {
        // Scoped so the first form is gone before the second is built over the same logon.
        TDBFLogonForm form(f.Logon);
        // Padded input is trimmed before it is stored and connected.
        ASSERT_TRUE(ConnectWith(form, " " + first.Path() + " ", "dBaseIII", " sa ")) << ::testing::PrintToString(f.Dialogs->Shown);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), QStringLiteral("Connected."));
        EXPECT_TRUE(Child<QLabel>(form, "lblStatus")->styleSheet().contains(QStringLiteral("green")));
        EXPECT_TRUE(f.Logon.Connection().Connected());
        EXPECT_EQ(f.Logon.Connection().Database, first.Path());
        // The combo item "dBaseIII" is stored on the connection with a "df" prefix, as
        // "dfdBaseIII".
        EXPECT_EQ(f.Logon.Connection().Option("DBFFormat"), "dfdBaseIII");
    }
    {
        TDBFLogonForm form(f.Logon);
        // No user is given here, so this entry's name is the bare path.
        ASSERT_TRUE(ConnectWith(form, second.Path(), "FoxPro2"));
    }
    // With a user the entry name is user@path: for user "sa" it is "sa@" followed by the first
    // folder's path, the padding having been trimmed.
    const std::string firstEntry = "sa@" + first.Path();
    EXPECT_EQ(TSettingsStore::SubKeys(list), (std::vector<std::string>{firstEntry, second.Path()}));
    // LastServer names the second connection, which had no user, so its entry name and its path
    // are the same string.
    EXPECT_EQ(TSettingsStore::ReadRegistryText(list, "LastServer"), second.Path());
    TDBFDBLogonOption stored;
    stored.LoadFromRegistry(list + "\\" + firstEntry);
    EXPECT_EQ(stored.Database, first.Path());
    EXPECT_EQ(stored.Username, "sa");
    EXPECT_EQ(stored.DBFFormat, "dfdBaseIII");
    // The Unicode box was left at its default checked state, and that is stored as the text
    // "True".
    EXPECT_EQ(stored.UseUnicode, "True");

    // A "LastTime" subkey is no database; the last used one is preselected, not the first.
    TSettingsStore::WriteRegistryText(list + "\\LastTime", "Time", "x");
    // A new logon, so the form's choices come only from what was stored in the settings.
    TDBLogon fresh(TLogonFixture::Registered());
    TDBFLogonForm form(fresh);
    QComboBox* recent = Child<QComboBox>(form, "cbbRecent");
    // Three subkeys exist, but only the two databases are listed.
    ASSERT_EQ(recent->count(), 2);
    EXPECT_EQ(recent->itemText(0).toStdString(), firstEntry);
    EXPECT_EQ(recent->currentText().toStdString(), second.Path());
    EXPECT_EQ(Text(Child<QLineEdit>(form, "edtPath")), second.Path());
    // The preselected entry also fills the fields, its stored FoxPro2 format included.
    EXPECT_EQ(Child<QComboBox>(form, "cbbFormat")->currentText(), QStringLiteral("FoxPro2"));

    // Choosing the other entry shows its own option, its dBase III format included.
    recent->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, because Qt sends that signal only on user
    // interaction, so it is emitted here by hand to run the form's handler.
    emit recent->activated(0);
    EXPECT_EQ(Text(Child<QLineEdit>(form, "edtPath")), first.Path());
    EXPECT_EQ(Text(Child<QLineEdit>(form, "edtUser")), "sa");
    EXPECT_EQ(Child<QComboBox>(form, "cbbFormat")->currentText(), QStringLiteral("dBaseIII"));
}

TEST(DBFLogonForm, AFailedLogonKeepsTheWindowOpen) {
    TLogonFixture f;
    TTempDir folder;
    // A provider name that does not exist lets the form's own checks pass and makes the logon
    // itself fail, which exercises the error path.
    f.Logon.Connection().SetProviderName("No Such Provider");  // the logon itself fails
    TDBFLogonForm form(f.Logon);
    EXPECT_FALSE(ConnectWith(form, folder.Path(), "dBaseIV"));
    ASSERT_EQ(f.Dialogs->Shown.size(), 1u);
    // rfind with a start position of 0 only matches at the start, so this checks that the message
    // begins with "error: ".
    EXPECT_EQ(f.Dialogs->Shown[0].rfind("error: ", 0), 0u);
    EXPECT_NE(f.Dialogs->Shown[0].find("No Such Provider"), std::string::npos) << f.Dialogs->Shown[0];
    EXPECT_EQ(Child<QLabel>(form, "lblStatus")->text(), QStringLiteral("Cannot Connect."));
    EXPECT_TRUE(Child<QLabel>(form, "lblStatus")->styleSheet().contains(QStringLiteral("red")));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // A failed logon stores neither a recent entry nor LastServer.
    EXPECT_TRUE(TSettingsStore::SubKeys(f.Logon.Option().RegistryListKey()).empty());
    EXPECT_FALSE(TSettingsStore::ValueExists(f.Logon.Option().RegistryListKey(), "LastServer"));
}

TEST(DBFLogonForm, KeepsTheFormatOfTheRecentEntry) {
    TLogonFixture f;
    TTempDir folder;
    TDBFDBLogonOption option;
    option.Database = folder.Path();
    option.DBFFormat = "dfdBaseIII";
    option.UseUnicode = "False";
    const std::string list = option.RegistryListKey();
    // The entry is saved before the form exists and no LastServer value is written; the form still
    // loads this sole entry, as the following checks show.
    option.SaveToRegistry(list + "\\" + folder.Path());

    TDBFLogonForm form(f.Logon);
    EXPECT_EQ(Child<QComboBox>(form, "cbbFormat")->currentText(), QStringLiteral("dBaseIII"));
    EXPECT_FALSE(Child<QCheckBox>(form, "chkUnicode")->isChecked());
    // Connects with exactly what the form loaded, so the stored format and the Unicode choice must
    // pass through the widgets unchanged.
    ASSERT_TRUE(form.TryConnect());
    EXPECT_EQ(f.Logon.Connection().Option("DBFFormat"), "dfdBaseIII");
    EXPECT_EQ(f.Logon.Connection().Option("UseUnicode"), "False");
    TDBFDBLogonOption stored;
    stored.LoadFromRegistry(list + "\\" + folder.Path());
    EXPECT_EQ(stored.DBFFormat, "dfdBaseIII");
}

// InputOf maps a stored option onto widget values, and its second argument is the format used when
// the stored value does not map to an item.
TEST(DBFLogonController, MovesTheOptionToAndFromTheInput) {
    TLogonFixture f;
    TDBFLogonController controller(f.Logon);
    TDBFDBLogonOption option;
    struct TCase {
        const char* stored;
        const char* item;
    };
    // The item is the text after "df"; anything else leaves the fallback.
    const TCase cases[] = {{"dfClipper", "Clipper"}, {"dfAuto", "Auto"}, {"dfHiPerSix", "HiPerSix"},
                           {"Clipper", "dBaseV"},    {"df", "dBaseV"},   {"dfNothing", "dBaseV"}};
    for (const TCase& c : cases) {
        option.DBFFormat = c.stored;
        EXPECT_EQ(TDBFLogonController::InputOf(option, "dBaseV").Format, c.item) << c.stored;
    }

    TDBFLogonInput input;
    input.Folder = "  /data/dbf ";
    input.Format = "Codebase";
    input.Username = " u ";
    input.Password = " p w ";
    input.SavePassword = true;
    input.UseUnicode = false;
    // TakeInput trims only the ends of the folder, user and password, so " p w " keeps its inner
    // space. It prefixes the format with "df" and writes the Unicode flag as "True" or "False".
    controller.TakeInput(input);
    TDBFDBLogonOption& taken = controller.Option();
    EXPECT_EQ(taken.Database, "/data/dbf");
    EXPECT_EQ(taken.DBFFormat, "dfCodebase");
    EXPECT_EQ(taken.Username, "u");
    EXPECT_EQ(taken.Password, "p w");
    EXPECT_TRUE(taken.SavePassword);
    EXPECT_EQ(taken.UseUnicode, "False");
    // The fallback "Auto" goes unused here because "dfCodebase" maps back to the Codebase item.
    TDBFLogonInput back = TDBFLogonController::InputOf(taken, "Auto");
    EXPECT_EQ(back.Folder, "/data/dbf");
    EXPECT_EQ(back.Format, "Codebase");
    EXPECT_EQ(back.Password, "p w");
    EXPECT_FALSE(back.UseUnicode);
}
