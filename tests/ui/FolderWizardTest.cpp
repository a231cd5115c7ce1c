// The folder wizard: the folder page's checks and Preview, and a folder of three files (one
// without a mapped column) from "Import From Folder" into a table made in the Create Table dialog, the
// summary block of the run, and the saved .ldm run again by the command line.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "session/UConvertSession.h"
#include "session/UFolderChoiceOptions.h"
#include "session/UNItemSourceSetOptions.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UMainForm.h"
#include "ui/UWizardPages.h"
#include "UTestDialogs.h"
#include "UWizardDriving.h"
#include "UTestWidgets.h"
#include "UWizardTestWorld.h"

using namespace dalvera;
using namespace dalvera::test;
namespace fs = std::filesystem;

namespace {




// Three files: a.csv and c.csv fit the table; b.csv lacks the column "name" that the map loads.
std::string MakeFolder(const TWizardWorld& world) {
    // The files go in an "in" subfolder of the world's directory.
    const std::string folder = world.dir.Path() + "/in";
    fs::create_directories(folder);
    WriteFile(folder + "/a.csv", "id,name\n1,Ann\n2,Bob\n");
    WriteFile(folder + "/b.csv", "id,title,extra\n3,Cy,x\n4,Di,y\n");
    WriteFile(folder + "/c.csv", "id,name\n5,Eve\n");
    // notes.txt does not match *.csv, so under that filter the folder holds three files.
    WriteFile(folder + "/notes.txt", "not a csv\n");
    return folder;
}

}  // namespace

TEST(FolderWizard, FolderPageChecksAndPreview) {
    TWizardWorld world;
    const std::string folder = MakeFolder(world);
    TMorrantSessionObjectFactory factory;
    TConvertSession session(factory, TConvertTypeOptions("TxtSetToTable"));
    TConvertSessionViewConfiguration config(session, world.dest.Dictionary());
    // A TxtSetToTable session has a folder set, and its folder choice controller drives the view
    // below.
    ASSERT_NE(config.FolderSet(), nullptr);
    TFolderChoiceController& choice = config.FolderSet()->Folder();
    TFolderChoiceView& view = choice.FolderView();
    // The filter starts as *.txt. The source's single-file chooser is disabled, since the folder
    // choice supplies the file.
    EXPECT_EQ(view.Filter, "*.txt");
    EXPECT_FALSE(config.Source().FileChoice().FileView().Enabled);

    struct TCase {
        std::function<void()> change;
        std::string message;
    };
    // The cases run in order, and each one keeps the state left by those before. Every change
    // fixes one failing check and exposes the next, in the order Validate reports them.
    const std::vector<TCase> cases = {
        {[] {}, "Please select data folder."},
        {[&] {
             view.DataFolder = folder;
             view.MoveFiles = true;
         },
         "Please select Move To Folder."},
        {[&] { view.MoveToFolder = folder + "/gone"; }, "The Move To Folder \"" + folder + "/gone\" not exists."},
        {[&] { view.MoveToFolder = folder; }, "The Move To Folder can not same to Data Folder."},
        {[&] {
             // Turning MoveFiles off removes the move checks. The only failure left is the filter,
             // because the folder holds no *.dat file.
             view.MoveFiles = false;
             view.Filter = "*.dat";
         },
         "No *.dat file in this folder."},
    };
    for (const TCase& c : cases) {
        c.change();
        // Each change is followed by SettingChanged, which refreshes view texts such as
        // FileCountText from the new settings.
        view.SettingChanged();
        EXPECT_FALSE(config.FolderSet()->Validate()) << c.message;
        EXPECT_EQ(view.LastFailure().Message, c.message);
    }
    // After the last case, the count label carries the same no-files message as the failure.
    EXPECT_EQ(view.FileCountText, "No *.dat file in this folder.");

    view.Filter = "*.csv";
    view.SettingChanged();
    // With a matching filter, the count stays blank until Preview is pressed, and the hint asks
    // for it.
    EXPECT_EQ(view.FileCountText, "Files :");
    EXPECT_EQ(view.HintText, "Click \"Preview\" button to see the chanage");
    choice.Preview();
    // Preview counts the three .csv files, leaving out notes.txt, and names a.csv as the first
    // file.
    EXPECT_EQ(view.FileCountText, "Files : 3");
    EXPECT_EQ(view.FirstFileText, "First File : " + folder + "/a.csv");
    EXPECT_TRUE(view.HintText.empty());
    // Commit passes the first file to the source's file choice, and after it the folder set
    // validates.
    choice.Commit();
    EXPECT_EQ(config.Source().FileChoice().FileView().FileName, folder + "/a.csv");
    EXPECT_TRUE(config.FolderSet()->Validate());
}

TEST(FolderWizard, ThreeFilesIntoANewTableAndTheSessionRunsFromTheCommandLine) {
    // dfVisualFoxPro chooses the destination's table format, and the command-line run below
    // repeats it with dbf_format.
    TWizardWorld world("dfVisualFoxPro");
    const std::string folder = MakeFolder(world);
    const std::string sessionFile = world.dir.Path() + "/folder.ldm";
    TTempDir cli;
    TScopedTestDialogs dialogs;
    TMainForm form(&world.dest);
    form.SetStartActions(false);

    std::string output, batch;
    bool drove = false;
    // The handler drives the whole wizard while it is shown modally; drove records that it
    // actually ran.
    WhenModal("TConvertWizard", [&](QWidget* window) {
        auto& wizard = *static_cast<TNTo1Wizard*>(window);
        EXPECT_EQ(wizard.windowTitle(), "Open Source");
        TypeAndEnter(Child<QLineEdit>(wizard, "edtDataFolder"), folder);
        auto* filter = Child<QComboBox>(wizard, "cbbFilter");
        filter->setCurrentText(QStringLiteral("*.csv"));
        // Preview has to be pressed before the count label can read "Files : 3".
        PageButton(wizard, "btnPreview")->click();
        EXPECT_EQ(Child<QLabel>(wizard, "lblFileCount")->text(), "Files : 3");
        PageButton(wizard, "btnNext")->click();

        // Next leads from the folder page straight to the first source page, titled Source Config.
        ASSERT_EQ(wizard.CurrentPage(), wizard.FirstSourcePage());
        EXPECT_EQ(wizard.windowTitle(), "Source Config");
        auto* file = wizard.FirstSourcePage()->findChild<QLineEdit*>(QStringLiteral("edtDataFile"));
        EXPECT_EQ(file->text().toStdString(), folder + "/a.csv");
        // The folder fixes the data file, so its edit and browse button are disabled, while the
        // header box is checked.
        EXPECT_FALSE(file->isEnabled());
        EXPECT_FALSE(wizard.FirstSourcePage()->findChild<QPushButton*>(QStringLiteral("btnDataFile"))->isEnabled());
        EXPECT_TRUE(wizard.FirstSourcePage()->findChild<QCheckBox*>(QStringLiteral("chkHeader"))->isChecked());
        PageButton(wizard, "btnNext")->click();

        ASSERT_EQ(wizard.CurrentPage(), wizard.DestPage());
        // The Create Table dialog opens modally from btnNewTable, so its handler is registered
        // before the click.
        WhenModal("TCreateTableDlg", [&](QWidget* dialog) {
            Child<QLineEdit>(*dialog, "edtTableName")->setText(QStringLiteral("PEOPLE"));
            Child<QPushButton>(*dialog, "btnOK")->click();
        });
        PageButton(wizard, "btnNewTable")->click();
        EXPECT_EQ(Child<QComboBox>(wizard, "cbbDestTable")->currentText(), "PEOPLE");
        // The empty table, for the command line's run below.
        for (const auto& entry : fs::directory_iterator(world.dir.Path()))
            if (entry.path().stem().string() == "PEOPLE" || entry.path().stem().string() == "people")
                fs::copy_file(entry.path(), cli.Path() + "/" + entry.path().filename().string());
        PageButton(wizard, "btnNext")->click();
        ASSERT_EQ(wizard.CurrentPage(), wizard.SummaryPage());
        // Next on the summary page starts the run, and WaitForRun returns once it has ended, so
        // the output read next is complete.
        PageButton(wizard, "btnNext")->click();
        wizard.WaitForRun();
        output = Child<QPlainTextEdit>(wizard, "memOutput")->toPlainText().toStdString();
        batch = Child<QLabel>(wizard, "lblBatchMessage")->text().toStdString();
        // As with Create Table, the save dialog's handler has to exist before btnSaveSession opens
        // it.
        WhenModal("TSaveSessionDlg", [&](QWidget* save) {
            Child<QLineEdit>(*save, "edtFileName")->setText(QString::fromStdString(sessionFile));
            Child<QPushButton>(*save, "btnSave")->click();
        });
        PageButton(wizard, "btnSaveSession")->click();
        PageButton(wizard, "btnClose")->click();
        drove = true;
    });
    form.Action(TMainCommand::ImportFromFolder)->trigger();
    ASSERT_TRUE(drove);

    // b.csv has the columns id, title and extra, so the mapped "name" is missing. All three files
    // are converted: two fully and b.csv partly.
    for (const char* line : {"Total 3 files", "Converted 3 files", "Succeeded 2 files", "Failed (partly) 1 files",
                             "Failed (partly) files:"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_NE(output.find("The source has no column \"name\""), std::string::npos) << output;
    EXPECT_NE(output.find(folder + "/b.csv: Failed"), std::string::npos) << output;
    // The three records are a.csv's two plus c.csv's one; the rows below show b.csv loaded none.
    EXPECT_EQ(batch, "3 files, 3 records");
    const std::vector<std::string> rows = world.Rows("select ID, NAME from PEOPLE order by ID");
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Ann", "2|Bob", "5|Eve"}));

    // The saved .ldm on the command line, into the empty copy of the table: the same rows.
    ASSERT_TRUE(fs::exists(sessionFile));
    // The saved session is replayed against the empty copy of the table in cli, using the same
    // format.
    const TRunResult run = RunDalvera({"session=" + sessionFile, "dbf_database=" + cli.Path(),
                                       "dbf_format=dfVisualFoxPro", "logfile=" + cli.Path() + "/run.log"});
    // The expected exit code is 1, and the rows must still match what the wizard loaded.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(TWizardWorld::Rows(cli.Path(), "select ID, NAME from PEOPLE order by ID"), rows);
}

TEST(FolderWizard, StopDuringTheSecondFileEndsTheRunThere) {
    TWizardWorld world("dfVisualFoxPro");
    // The table exists beforehand, so the wizard selects it instead of creating one.
    world.dest.ExecuteSqlScript("create table PEOPLE (ID integer, NAME char(20))");
    const std::string folder = world.dir.Path() + "/in";
    fs::create_directories(folder);
    for (const char* name : {"a", "b", "c"}) {
        std::string text = "id,name\n";
        // Fifty rows per file leave room to stop partway, at record 20.
        for (int i = 1; i <= 50; ++i) text += std::to_string(i) + "," + name + "\n";
        WriteFile(folder + "/" + name + ".csv", text);
    }
    TScopedTestDialogs dialogs;
    TNTo1Wizard wizard(TConvertTypeOptions("TxtSetToTable"), &world.dest);
    wizard.show();
    TypeAndEnter(Child<QLineEdit>(wizard, "edtDataFolder"), folder);
    Child<QComboBox>(wizard, "cbbFilter")->setCurrentText(QStringLiteral("*.csv"));
    // Two Next clicks pass the folder page and the source page to reach the destination page.
    PageButton(wizard, "btnNext")->click();
    PageButton(wizard, "btnNext")->click();
    auto* table = Child<QComboBox>(wizard, "cbbDestTable");
    table->setCurrentIndex(table->findText(QStringLiteral("PEOPLE")));
    // setCurrentIndex does not emit textActivated, so the signal a user's choice would send is
    // emitted by hand.
    emit table->textActivated(QStringLiteral("PEOPLE"));
    PageButton(wizard, "btnNext")->click();
    ASSERT_EQ(wizard.CurrentPage(), wizard.SummaryPage());
    // The 20th record of the second file asks to stop (the count starts again with each file).
    int file = 0;
    long long last = 0;
    // The hook receives the current file's running count. A drop in done, or the first call,
    // starts a new file: after 49 and 50, a call with 1 makes file 2, and Stop is called when that
    // file reaches 20.
    wizard.Configuration().Run().SetRecordHook([&](TConvertSessionExecuteController& run, long long done) {
        if (done < last || file == 0) ++file;
        last = done;
        if (file == 2 && done == 20) run.Stop();
    });
    PageButton(wizard, "btnNext")->click();
    wizard.WaitForRun();
    const std::string output = Child<QPlainTextEdit>(wizard, "memOutput")->toPlainText().toStdString();
    const auto& results = wizard.Configuration().Run().Results();
    // There are only two results, because stopping in the second file ends the run and c.csv gets
    // no entry.
    ASSERT_EQ(results.size(), 2u) << output;
    EXPECT_EQ(results[0].Status, TItemStatus::Success);
    EXPECT_EQ(results[0].Converted, 50);
    // The second file is Partly with 20 converted; the records before the stop remain.
    EXPECT_EQ(results[1].Status, TItemStatus::Partly);
    EXPECT_EQ(results[1].Converted, 20);
    EXPECT_NE(output.find("Converted 2 files"), std::string::npos) << output;
    EXPECT_EQ(output.find("c.csv"), std::string::npos) << "the third file never starts";
    // The table holds 50 + 20 = 70 rows.
    EXPECT_EQ(world.Rows("select count(*) from PEOPLE"), std::vector<std::string>{"70"});
    wizard.close();
}

TEST(FolderWizard, ASavedFolderSessionKeepsEveryOption) {
    TWizardWorld world;
    world.dest.ExecuteSqlScript("create table PEOPLE (ID numeric(8,0), NAME char(20))");
    const std::string folder = MakeFolder(world);
    const std::string moveTo = world.dir.Path() + "/done";
    fs::create_directories(moveTo);
    const std::string file = world.dir.Path() + "/all.ldm";
    TMorrantSessionObjectFactory factory;
    {
        TConvertSession session(factory, TConvertTypeOptions("TxtSetToTable"));
        session.FileSetting = factory.SessionFileSetting("TxtSetToTable");
        TConvertSessionViewConfiguration config(session, world.dest.Dictionary());
        TFolderChoiceView& view = config.FolderSet()->Folder().FolderView();
        view.DataFolder = folder;
        view.Filter = "*.csv";
        view.Recursive = true;
        view.MoveFiles = true;
        view.MoveToFolder = moveTo;
        view.SettingChanged();
        // As in the first test, SettingChanged and then Commit push the first matching file into
        // the source file choice.
        config.FolderSet()->Folder().Commit();
        TDestTableView& dest = config.Dest().TableView();
        dest.ChooseTable("PEOPLE");
        dest.ChooseLoadType("Upsert");
        dest.UpdateKey = "ID";
        dest.Changed();
        config.Rows().RowsView().ChooseRowsType("Part");
        config.Rows().RowsView().Rows = 5;
        config.Rows().RowsView().Skip = 1;
        config.Rows().RowsView().Changed();
        config.Misc().MiscView().ErrorsToAllow = 9;
        config.Misc().MiscView().Changed();
        // ValidateAll must pass before SaveAll writes each view into the session, which SaveToFile
        // then writes out.
        ASSERT_TRUE(config.ValidateAll());
        config.SaveAll();
        session.SaveToFile(file);
    }
    TConvertSession session(factory, TConvertTypeOptions("TxtSetToTable"));
    TConvertSessionViewConfiguration config(session, world.dest.Dictionary());
    std::vector<std::string> errors;
    session.LoadFromFile(file, &errors);
    // LoadFromFile fills the session first, and LoadAll then copies it into the views.
    config.LoadAll();
    const TFolderChoiceView& view = config.FolderSet()->Folder().FolderView();
    EXPECT_EQ(view.DataFolder, folder);
    EXPECT_EQ(view.Filter, "*.csv");
    EXPECT_TRUE(view.Recursive);
    EXPECT_TRUE(view.MoveFiles);
    EXPECT_EQ(view.MoveToFolder, moveTo);
    // After loading, the count already reads 3 without any Preview call.
    EXPECT_EQ(view.FileCountText, "Files : 3");
    EXPECT_EQ(config.Source().FileChoice().FileView().FileName, folder + "/a.csv");
    EXPECT_TRUE(config.Source().Parse().ParseView().Header);
    EXPECT_EQ(config.Dest().TableView().Table, "PEOPLE");
    EXPECT_EQ(config.Dest().TableView().LoadType, "Upsert");
    EXPECT_EQ(config.Dest().TableView().UpdateKey, "ID");
    std::vector<std::string> fields;
    for (const TFieldMapRow& row : config.FieldMap().MapView().Rows) fields.push_back(row.TableField);
    // The field map holds a row for each of the table's two columns.
    EXPECT_EQ(fields, (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_TRUE(config.Rows().RowsView().PartVisible);
    EXPECT_EQ(config.Rows().RowsView().Rows, 5);
    EXPECT_EQ(config.Rows().RowsView().Skip, 1);
    EXPECT_EQ(config.Misc().MiscView().ErrorsToAllow, 9);
    EXPECT_FALSE(session.IsChanged()) << "read back, the session equals its file";
}
