// Renders every window in the states worth looking at to PNG files, offscreen, over a fixed
// sample folder of DBF tables: ui_screenshots DIR. Each file is named after the window and state.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/UApp.h"
#include "destination/UDBLogon.h"
#include "destination/UDBObjectFactory.h"
#include "support/UHttpServer.h"
#include "support/UTestSupport.h"
#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "ui/UDBFLogonForm.h"
#include "ui/UDBObjectView.h"
#include "ui/UInfoForms.h"
#include "ui/UMainForm.h"
#include "ui/UDBConvertFormManager.h"
#include "ui/UFileViewForm.h"
#include "ui/USqlForm.h"
#include "ui/UStartForm.h"
#include "ui/UTableStructForm.h"
#include "ui/UConvertControllers.h"
#include "ui/UConvertWizard.h"
#include "ui/USessionManager.h"
#include "ui/UOpenUrlDlg.h"
#include "ui/UOptionsForm.h"
#include "ui/UTaskListForm.h"
#include "platform/UTaskScheduler.h"
#include "support/UFakeCrontab.h"
#include <QDateEdit>
#include <QTimeEdit>
#include "destination/UTableCreator.h"
#include "platform/URttiUtil.h"
#include "ui/UCreateTableDlg.h"
#include "session/UDestTableCreator.h"
#include "session/UTxtSourceOptions.h"
#include "ui/UWizardPages.h"
#include <QCheckBox>
#include "destination/UDBLogonOption.h"
#include "ui/UBatchFileDlg.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <atomic>

using namespace dalvera;
using namespace dalvera::test;

namespace {

int gFailures = 0;

void Save(QWidget& widget, const QString& folder, const char* name) {
    widget.show();
    QApplication::processEvents();
    const QString file = folder + "/" + QString::fromLatin1(name) + ".png";
    const QImage image = widget.grab().toImage();
    // A picture of one colour shows nothing: the window was not laid out or not painted.
    bool blank = true;
    for (int y = 0; blank && y < image.height(); y += 3)
        for (int x = 0; blank && x < image.width(); x += 3) blank = image.pixel(x, y) == image.pixel(0, 0);
    if (blank) {
        std::fprintf(stderr, "ui_screenshots: %s is blank\n", name);
        ++gFailures;
        return;
    }
    if (!image.save(file)) {
        std::fprintf(stderr, "ui_screenshots: cannot write %s\n", file.toStdString().c_str());
        ++gFailures;
        return;
    }
    std::printf("%s\n", file.toStdString().c_str());
}

// Three small tables with a few rows, made the way a user would: with SQL.
void MakeSampleFolder(TDBObjectFactory& dest, const std::string& folder) {
    dest.LogonFromParams([&](const std::string& name) -> std::string {
        if (name == "dbf_database") return folder;
        if (name == "dbf_format") return "dfFoxPro2";
        return {};
    });
    dest.ExecuteSqlScript(
        "CREATE TABLE CUSTOMERS (ID NUMERIC(6,0), NAME CHAR(30), CITY CHAR(20), SINCE DATE);\n"
        "INSERT INTO CUSTOMERS VALUES (1, 'Ann Archer', 'Aberdeen', '2019-03-01'), (2, 'Bob Brand', 'Bath', "
        "'2020-07-15'), (3, 'Cy Cole', 'Cork', '2021-11-30');\n"
        "CREATE TABLE ORDERS (ORDER_NO NUMERIC(8,0), CUSTOMER NUMERIC(6,0), AMOUNT NUMERIC(10,2), PAID LOGICAL);\n"
        "INSERT INTO ORDERS VALUES (1001, 1, 120.50, 1), (1002, 2, 75.00, 0), (1003, 1, 12.25, 1);\n"
        "CREATE TABLE PRODUCTS (CODE CHAR(8), TITLE CHAR(40), PRICE NUMERIC(8,2), NOTE MEMO);\n"
        "INSERT INTO PRODUCTS VALUES ('P-1', 'Pencil', 0.80, 'HB'), ('P-2', 'Ink', 3.10, 'blue');\n");
}

// Logs dest on to a FoxPro 2 folder and publishes it as the destination the wizards write to.
void LogonAndPublish(TDBObjectFactory& dest, TDBConvertObjectFactory& convert, const std::string& folder) {
    dest.LogonFromParams([&](const std::string& name) -> std::string {
        if (name == "dbf_database") return folder;
        if (name == "dbf_format") return "dfFoxPro2";
        return {};
    });
    convert.SetDBFactory(&dest);
    PublishDestFactories(&dest, &convert);
}

QPushButton* PageButton(TConvertWizard& wizard, const char* name) {
    return wizard.CurrentPage()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// The one-file wizard filled from the example's orders.csv into the example's empty ORDERS table:
// every page, the convert page held at record 100 of the run, stopped there, and a whole run.
void ShootWizard(const QString& out) {
    TTempDir folder;
    const std::string examples = std::string(DALVERA_SOURCE_DIR) + "/examples";
    std::filesystem::copy_file(examples + "/orders.csv", folder.File("orders.csv"));
    std::filesystem::copy_file(examples + "/template/orders.dbf", folder.File("orders.dbf"));
    TDBObjectFactory dest("Dbf");
    TDBConvertObjectFactory convert;
    LogonAndPublish(dest, convert, folder.Path());

    T1To1Wizard wizard(TConvertTypeOptions("TxtToTable"), &dest);
    wizard.show();
    auto* file = wizard.findChild<QLineEdit*>(QStringLiteral("edtDataFile"));
    file->setText(QString::fromStdString(folder.File("orders.csv")));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(file, &enter);
    wizard.findChild<QCheckBox*>(QStringLiteral("chkMultiLine"))->click();
    Save(wizard, out, "wizard-source");
    PageButton(wizard, "btnNext")->click();
    auto* loadType = wizard.findChild<QComboBox*>(QStringLiteral("cbbLoadType"));
    // "Replace" with its room given back after each run.
    loadType->setCurrentIndex(loadType->findText(QStringLiteral("Replace")));
    emit loadType->textActivated(QStringLiteral("Replace"));
    wizard.findChild<QCheckBox*>(QStringLiteral("cbPackAfterReplace"))->click();
    Save(wizard, out, "wizard-target-replace");
    loadType->setCurrentIndex(loadType->findText(QStringLiteral("Upsert")));
    emit loadType->textActivated(QStringLiteral("Upsert"));
    auto* key = wizard.findChild<QComboBox*>(QStringLiteral("cbbUpdateKey"));
    key->setCurrentIndex(key->findText(QStringLiteral("ORDER_NO")));
    emit key->textActivated(QStringLiteral("ORDER_NO"));
    Save(wizard, out, "wizard-target");
    PageButton(wizard, "btnNext")->click();
    Save(wizard, out, "wizard-summary");
    {
        // "New Table" on the target page: the Create Table dialog seeded from orders.csv.
        TDestTableCreator creator(dest.Dictionary(), "Dbf", dest.SqlExecutor(), dest.Connection());
        creator.Prepare(wizard.Configuration().Source().Source(), "");
        creator.UseScannedTypes(ScanSourceColumnTypes(wizard.Configuration().Source().Source(), "dfFoxPro2"));
        TCreateTableDlg create(&wizard);
        create.Load(creator.Creator(), creator.ProposedTableInfo());
        Save(create, out, "create-table");
        create.ViewSql(true);
        Save(create, out, "create-table-sql");
    }

    std::atomic<bool> held{false};
    wizard.Configuration().Run().SetRecordHook([&](TConvertSessionExecuteController& run, long long done) {
        if (done != 100) return;
        held = true;
        for (int i = 0; i < 10000 && !run.StopRequested(); ++i) QThread::msleep(1);
    });
    PageButton(wizard, "btnNext")->click();
    while (!held) QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 30; ++i) {  // the queued output and progress reach the page
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    Save(wizard, out, "wizard-convert-running");
    PageButton(wizard, "btnStop")->click();
    wizard.WaitForRun();
    Save(wizard, out, "wizard-convert-stopped");
    wizard.Configuration().Run().SetRecordHook(nullptr);
    PageButton(wizard, "btnBack")->click();
    PageButton(wizard, "btnNext")->click();
    wizard.WaitForRun();
    Save(wizard, out, "wizard-convert-done");
    {
        TSaveSessionDlg save(wizard.Session(), &wizard);
        Save(save, out, "save-session");
    }
    wizard.hide();
    PublishDestFactories(nullptr, nullptr);
}

// The folder wizard over a folder of three small files into the example's ORDERS table: the folder
// page after Preview, the first file's page, and the convert page with the run's summary block.
void ShootFolderWizard(const QString& out) {
    TTempDir folder;
    const std::string in = folder.File("in");
    std::filesystem::create_directories(in);
    WriteFile(in + "/jan.csv", "order_no,customer,city,amount,ordered,paid,note\n1,Ann,Brno,10.50,2024-01-02,yes,\n");
    WriteFile(in + "/feb.csv", "order_no,customer,city,amount,ordered,paid,note\n2,Bob,Graz,7.25,2024-02-30,no,\n");
    WriteFile(in + "/mar.csv", "order_no,customer,city,amount,ordered,paid,note\n3,Cy,Cork,3.00,2024-03-04,yes,\n");
    std::filesystem::copy_file(std::string(DALVERA_SOURCE_DIR) + "/examples/template/orders.dbf", folder.File("orders.dbf"));
    TDBObjectFactory dest("Dbf");
    TDBConvertObjectFactory convert;
    LogonAndPublish(dest, convert, folder.Path());
    {
        TNTo1Wizard wizard(TConvertTypeOptions("TxtSetToTable"), &dest);
        wizard.show();
        auto* edit = wizard.findChild<QLineEdit*>(QStringLiteral("edtDataFolder"));
        edit->setText(QString::fromStdString(in));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        wizard.findChild<QComboBox*>(QStringLiteral("cbbFilter"))->setCurrentText(QStringLiteral("*.csv"));
        PageButton(wizard, "btnPreview")->click();
        Save(wizard, out, "folder-wizard-folder");
        PageButton(wizard, "btnNext")->click();
        Save(wizard, out, "folder-wizard-first-file");
        PageButton(wizard, "btnNext")->click();
        auto* table = wizard.findChild<QComboBox*>(QStringLiteral("cbbDestTable"));
        table->setCurrentIndex(table->findText(QStringLiteral("ORDERS")));
        emit table->textActivated(QStringLiteral("ORDERS"));
        PageButton(wizard, "btnNext")->click();
        PageButton(wizard, "btnNext")->click();
        wizard.WaitForRun();
        Save(wizard, out, "folder-wizard-done");
        wizard.hide();
    }
    PublishDestFactories(nullptr, nullptr);
}

// The one-file wizard from a web address: its address page with a download held part way by the
// local server, and the same page after the download completed.
void ShootUrlWizard(const QString& out) {
    THttpServer server;
    std::string body = "order_no,customer,amount\n";
    for (int i = 1; i <= 4000; ++i) body += std::to_string(1000 + i) + ",customer " + std::to_string(i) + ",12.50\n";
    const std::size_t hold = body.size() * 2 / 5;
    server.Serve("/exports/orders.csv", {200, body, "", hold});
    TConvertTypeOptions type("TxtToTable");
    type.SourceStoreType = "Url";
    T1To1Wizard wizard(type, nullptr);
    wizard.show();
    TOpenUrlDlg& page = *wizard.UrlPage();
    page.findChild<QLineEdit*>(QStringLiteral("edtUrl"))
        ->setText(QString::fromStdString(server.Url("/exports/orders.csv?month=2024-05")));
    page.findChild<QPushButton*>(QStringLiteral("btnSaveFile"))->click();
    // The page shows the held share once its progress display has caught up with the transfer.
    auto* message = page.findChild<QLabel*>(QStringLiteral("lblMessage"));
    const QString held = QStringLiteral("%1 of %2 bytes").arg(hold).arg(body.size());
    for (int i = 0; i < 2000 && message->text() != held; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    Save(wizard, out, "wizard-url-downloading");
    server.Release();
    page.WaitForDownload();
    Save(wizard, out, "wizard-url-done");
    wizard.hide();
}

// The task list with two tasks of a fake crontab, the first selected, and the new-task wizard
// filled in for a weekly run of a batch script.
void ShootTaskScheduler(const QString& out) {
    TFakeCrontab cron;
    TScopedCrontabCommand command(cron.Command());
    cron.SetTable("MAILTO=me@example.org\n");
    TTempDir scripts;
    auto script = [&](const char* name) {
        const std::string path = scripts.File(name);
        WriteFile(path, "#!/bin/sh\n");
        return path;
    };
    const std::string nightly = script("nightly-orders.sh"), customers = script("customers.sh");
    TTaskTrigger daily;
    daily.Hour = 2;
    daily.Minute = 30;
    TTaskTrigger weekly;
    weekly.Kind = TTriggerKind::Weekly;
    weekly.Hour = 6;
    weekly.Minute = 15;
    weekly.Weekdays = 0b0100010;  // Monday, Friday
    TTaskScheduler scheduler;
    scheduler.Save({"Nightly orders", nightly, daily});
    scheduler.Save({"Customers", customers, weekly});
    {
        TTaskListForm list;
        list.SetNow({2026, 12, 14, 9, 0});
        list.Refresh();
        list.Select({"Nightly orders"});
        Save(list, out, "task-list");
    }
    TNewTaskWizard wizard(scheduler);
    wizard.SetProgram(script("orders-load.sh"));
    wizard.findChild<QComboBox*>(QStringLiteral("cbbTrigger"))->setCurrentText(QStringLiteral("Weekly"));
    wizard.findChild<QDateEdit*>(QStringLiteral("dtDate"))->setDate(QDate(2026, 12, 14));
    wizard.findChild<QTimeEdit*>(QStringLiteral("tmTime"))->setTime(QTime(23, 5));
    for (const char* day : {"chkMon", "chkWed", "chkFri"}) wizard.findChild<QCheckBox*>(QString::fromLatin1(day))->setChecked(true);
    Save(wizard, out, "new-task-wizard");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: ui_screenshots DIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    RegisterCoreClasses();
    TScopedConfigHome home;  // never the user's own recent lists
    TTempDir folder;

    TDBObjectFactory dest("Dbf");
    {
        TMainForm form(&dest);
        form.SetStartActions(false);
        Save(form, out, "main-logged-off");
    }
    {
        TDBLogon logonOfWindow("Dbf");
        TDBFLogonForm logon(logonOfWindow);
        TDBFLogonInput input;
        input.Folder = "/srv/data/dbf";
        input.Format = "FoxPro2";
        input.Username = "clerk";
        logon.SetInput(input);
        Save(logon, out, "logon-filled");
    }
    MakeSampleFolder(dest, folder.Path());
    {
        TMainForm form(&dest);
        form.SetStartActions(false);
        form.ObjectView()->SelectName("ORDERS");
        Save(form, out, "main-logged-on");
    }
    {
        TMainForm form(&dest);
        form.SetStartActions(false);
        form.ObjectView()->SelectName("CUSTOMERS");
        TSqlForm* grid = form.Queries()->QueryAndRun("select * from CUSTOMERS");
        grid->WaitForRun();
        QApplication::processEvents();
        Save(form, out, "query-grid");
        TSqlForm* error = form.Queries()->NewQuery();
        error->findChild<QPlainTextEdit*>(QStringLiteral("edtSql"))
            ->setPlainText(QStringLiteral("UPDATE ORDERS SET PAID = 1 WHERE ORDER_NO = 1002;\nUPDATE INVOICES SET PAID = 1;"));
        error->RunText(error->findChild<QPlainTextEdit*>(QStringLiteral("edtSql"))->toPlainText().toStdString());
        error->WaitForRun();
        QApplication::processEvents();
        Save(form, out, "query-error");
    }
    {
        TTableStructForm structure;
        structure.SetTableInfo(DescribeTable(*dest.Dictionary(), "", "CUSTOMERS"));
        Save(structure, out, "table-structure");
    }
    {
        TMruList(RecentListKey("FileSessionList")).Add("/srv/data/nightly/orders.ldr");
        TStartForm start;
        Save(start, out, "start-dialog");
    }
    {
        TDBInfoForm info;
        info.SetLogon(*dest.Logon());
        Save(info, out, "database-information");
    }
    {
        const std::string session = folder.File("nightly.ldr");
        WriteFile(session,
                  "; Loads orders.csv into ORDERS every night\n[Load]\nConvertType=TxtToTable\nSourceFile=orders.csv\n"
                  "SourceDelimiter=,\nSourceHeader=-1\nDestTable=ORDERS\nLoadType=1\n"
                  "DestFields=ORDER_NO#numeric(8,0)##|CUSTOMER#numeric(6,0)##|AMOUNT#numeric(10,2)##\n"
                  "[TargetDB]\nDatabase=/srv/data/dbf\nDBFFormat=dfFoxPro2\n");
        TFileViewForm viewer;
        viewer.LoadFile(session);
        Save(viewer, out, "file-viewer");
    }
    {
        const auto creator = TRttiUtil::CreateAs<TTableCreator>(TDBObjectFactory::ConventionClassName("Dbf", "TableCreator"),
                                                                "TTableCreator");
        TOptionsForm options(*creator);
        Save(options, out, "options");
    }
    {
        TTempDir dir;
        const std::string session = dir.File("orders.ldr");
        WriteFile(session, "[Load]\nSourceFile=orders.csv\n");
        TDBFDBLogonOption dest;
        dest.Database = dir.Path();
        dest.DBFFormat = "dfFoxPro2";
        dest.Password = "secret";
        TBatchFileDlg batch(&dest, session);
        Save(batch, out, "batch-file");
    }
    ShootWizard(out);
    ShootFolderWizard(out);
    ShootUrlWizard(out);
    ShootTaskScheduler(out);
    return gFailures == 0 ? 0 : 1;
}
