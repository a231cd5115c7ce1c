/*
 * Builds the modal conversion wizard as a stack of pages bound to the session's controllers, and
 * runs the conversion on a worker thread while the window stays responsive. Build adds the
 * subclass's source pages, then the target, summary and convert pages, attaches the configuration
 * and the outputers, and shows the first page. Each Next handler validates and commits its page's
 * controllers before it moves on. The convert page saves all options, starts the run and learns of
 * its end through a queued call to RunEnded. Row progress is noted in atomics that a 100 ms timer
 * reads, while file progress is posted as queued calls.
 */
#include "ui/UConvertWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>
#include <QVBoxLayout>

#include "destination/UDBDictionary.h"
#include "destination/UDBObjectFactory.h"
#include "platform/ULog.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "session/UOutputer.h"
#include "session/UTableDestOptions.h"
#include "session/UTxtSourceOptions.h"
#include "session/UItemStatus.h"
#include "ui/UBatchFileDlg.h"
#include "ui/UConvertControllers.h"
#include "ui/UDialogs.h"
#include "ui/UFileViewForm.h"
#include "ui/UOpenUrlDlg.h"
#include "ui/USessionManager.h"
#include "ui/UCreateTableDlg.h"
#include "session/UDestTableCreator.h"
#include "ui/USqlForm.h"
#include "ui/UWizardPackages.h"
#include "ui/UWizardPages.h"

namespace dalvera {

// The run's outputer in the window: lines go to the session's log file as on the command line
// and, through queued calls, into the convert page's "Output". Progress is only noted here (on the
// run's worker thread); the page reads the notes ten times a second (ShowProgress), so that a run
// that pauses still shows where it stands and a fast one does not flood the window with events.
class TWindowConvertOutputer : public TLogConvertOutputer {
public:
    // Each member dereferences these pointers unchecked, so the page must hold every control named
    // here.
    explicit TWindowConvertOutputer(TOutputDlg* page)
        : FPage(page),
          FOutput(page->findChild<QPlainTextEdit*>(QStringLiteral("memOutput"))),
          FBar(page->findChild<QProgressBar*>(QStringLiteral("pbConvert"))),
          FPercent(page->findChild<QLabel*>(QStringLiteral("lblPercent"))),
          FMessage(page->findChild<QLabel*>(QStringLiteral("lblMessage"))),
          FNotify(page->findChild<QLabel*>(QStringLiteral("lblNotify"))) {}

    // Returns the notes to the not-started state, where FTotal -1 means no total is known, and
    // repaints at once so the page shows 0% and empty labels.
    void Clear() override {
        FOutput->clear();
        FStarted = false;
        FEnded = false;
        FTotal = -1;
        FDone = 0;
        FErrors = 0;
        ShowProgress();
    }
    void WriteLine(const std::string& text) override {
        // The base class writes the line to the log file. The widget append is queued onto the
        // page's thread, with the text captured by value so that it outlives this call.
        TLogConvertOutputer::WriteLine(text);
        const QString line = QString::fromStdString(text);
        QMetaObject::invokeMethod(FPage, [output = FOutput, line] { output->appendPlainText(line); }, Qt::QueuedConnection);
    }
    // The progress display from the latest notes (window thread); a stopped run keeps the share
    // it reached.
    void ShowProgress(bool stopped = false) {
        // Each atomic is read once, so one paint uses a single value of each, though the values
        // may come from different notes.
        const long long total = FTotal.load(), done = FDone.load(), errors = FErrors.load();
        const bool end = FEnded.load();
        if (!FStarted.load()) {
            FBar->setRange(0, 100);
            FBar->setValue(0);
            FPercent->setText(QStringLiteral("0%"));
            FMessage->clear();
            FNotify->clear();
            return;
        }
        if (total > 0) {
            // An ended, unstopped run shows 100 even if the division falls short; otherwise done
            // 250 of total 1000 gives 25, and done above total is capped at 100.
            const int percent =
                end && !stopped ? 100 : static_cast<int>(std::min<long long>(100, done * 100 / total));
            FBar->setRange(0, 100);
            FBar->setValue(percent);
            FPercent->setText(QStringLiteral("%1%").arg(percent));
            FMessage->setText(QStringLiteral("%1 of %2 rows").arg(done).arg(total));
        } else {
            FBar->setRange(0, end ? 100 : 0);  // no total: a busy bar until the end
            // Without a total there is no share, so an ended bar is full, or empty if the run was
            // stopped.
            if (end) FBar->setValue(stopped ? 0 : 100);
            FMessage->setText(QStringLiteral("%1 rows").arg(done));
        }
        const QString elapsed = QString::fromStdString(FormatElapsed(FElapsed.load(), false));
        // The rejected count is shown only when there are errors, as "3 rejected, " before the
        // elapsed text.
        FNotify->setText(errors > 0 ? QStringLiteral("%1 rejected, %2").arg(errors).arg(elapsed) : elapsed);
    }

protected:
    // DoStart and DoEnd set their flags only after Note has copied the status counters.
    void DoStart() override {
        TLogConvertOutputer::DoStart();
        Note();
        FStarted = true;
    }
    void DoProgress() override { Note(); }
    void DoEnd() override {
        TLogConvertOutputer::DoEnd();
        Note();
        FEnded = true;
    }

private:
    // Rejected rows count as done, so 90 converted and 10 rejected give FDone 100 and FErrors 10.
    void Note() {
        FTotal = FStatus->Total;
        FDone = FStatus->Converted + FStatus->Errors;
        FErrors = FStatus->Errors;
        FElapsed = FStatus->Elapsed();
    }

    TOutputDlg* FPage;
    QPlainTextEdit* FOutput;
    QProgressBar* FBar;
    QLabel* FPercent;
    QLabel* FMessage;
    QLabel* FNotify;
    std::atomic<bool> FStarted{false}, FEnded{false};
    // These are written on the worker thread in Note and read on the window thread in
    // ShowProgress, hence atomic.
    std::atomic<long long> FTotal{-1}, FDone{0}, FErrors{0};
    std::atomic<std::uint64_t> FElapsed{0};
};

// The files of a multi-file run on the convert page: "File N of M: name" and the share of files
// done. Called on the run's worker thread; every change reaches the page as a queued call.
class TWindowBatchOutputer : public TBatchOutputer {
public:
    // Like the row outputer, it takes the page's batch controls by object name and dereferences
    // them unchecked.
    explicit TWindowBatchOutputer(TOutputDlg* page)
        : FPage(page),
          FBar(page->findChild<QProgressBar*>(QStringLiteral("pbBatch"))),
          FPercent(page->findChild<QLabel*>(QStringLiteral("lblBatchPercent"))),
          FMessage(page->findChild<QLabel*>(QStringLiteral("lblBatchMessage"))),
          FNotify(page->findChild<QLabel*>(QStringLiteral("lblBatchNotify"))) {}

    // Posts 0 of 1, so the bar shows 0% and both labels stay as they were.
    void Start() override {
        FDone = 0;
        Post(0, 1, QString(), QString());
    }
    // A negative count becomes 0, which Post turns into 0% instead of dividing by zero.
    void SetItemCount(int count) override { FCount = std::max(count, 0); }
    void SetSourceName(const std::string& name) override {
        // FDone + 1 numbers the file now starting: the third file of 5 reads "File 3 of 5: name"
        // while the bar still shows 2 of 5, 40%.
        Post(FDone, FCount, QStringLiteral("File %1 of %2: %3").arg(FDone + 1).arg(FCount).arg(QString::fromStdString(name)),
             QString());
    }
    void SetStatus(TItemStatus status) override {
        // An item has ended. Its status text is kept for the SetDestName post, which shows it with
        // the converted row count.
        ++FDone;
        // Converting with the explicit size means the text need not end in a null character.
        FLastStatus = QString::fromUtf8(ItemStatusText(status).data(), static_cast<qsizetype>(ItemStatusText(status).size()));
    }
    void SetConverted(long long count) override { FLastConverted = count; }
    void SetDestName(const std::string&) override {
        Post(FDone, FCount, QString(), QStringLiteral("%1, %2 rows").arg(FLastStatus).arg(FLastConverted));
    }
    void Finish(long long totalRecords) override {
        // Fills the bar to 100% and shows the totals, for example "4 files, 1200 records".
        Post(FCount, FCount, QStringLiteral("%1 files, %2 records").arg(FCount).arg(totalRecords), QString());
    }
    void ShowMessage(const std::string& text) override { Post(FDone, FCount, QString::fromStdString(text), QString()); }

private:
    // Empty texts leave their label as it is.
    void Post(int done, int count, const QString& message, const QString& notify) {
        // done, count and the texts are copied now, so later changes on the worker thread do not
        // alter this post; the controls are reached through this when the call runs on the page's
        // thread.
        QMetaObject::invokeMethod(
            FPage,
            [this, done, count, message, notify] {
                // For example, 2 of 5 items gives 40, and a count of 0 gives 0.
                const int percent = count > 0 ? done * 100 / count : 0;
                FBar->setRange(0, 100);
                FBar->setValue(percent);
                FPercent->setText(QStringLiteral("%1%").arg(percent));
                if (!message.isEmpty()) FMessage->setText(message);
                if (!notify.isEmpty()) FNotify->setText(notify);
            },
            Qt::QueuedConnection);
    }

    TOutputDlg* FPage;
    QProgressBar* FBar;
    QLabel* FPercent;
    QLabel* FMessage;
    QLabel* FNotify;
    int FCount = 0;
    int FDone = 0;  // items ended so far (worker thread only)
    QString FLastStatus;
    long long FLastConverted = 0;
};

// Only the frame is set up here. Each subclass constructor calls Build, because Build relies on
// overridden methods.
TConvertWizard::TConvertWizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent)
    : QDialog(parent), FConvertType(convertType), FDestination(destination) {
    setObjectName(QStringLiteral("TConvertWizard"));
    setModal(true);
    FStack = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FStack);
    resize(860, 600);
}

TConvertWizard::~TConvertWizard() {
    // The run is stopped and waited for, so it has ended before the wizard's members are
    // destroyed.
    if (FConfiguration) {
        FConfiguration->Run().Stop();
        FConfiguration->Run().Wait();
    }
}

void TConvertWizard::Build() {
    // The source pages go first, so they come before the target, summary and convert pages in
    // FPages and in the Back order.
    CreateSourcePages();
    FDestPage = new TSetTableDlg;
    AddPage(FDestPage);
    connect(FDestPage, &TWizardDlg::next, this, [this] { TargetNext(); });
    FSummaryPage = new TPreviewSummaryDlg;
    AddPage(FSummaryPage);
    connect(FSummaryPage, &TWizardDlg::next, this, [this] { SummaryNext(); });
    FConvertPage = new TOutputDlg(TConvertTypeOptions::IsSetType(FConvertType.ConvertType));
    AddPage(FConvertPage);
    connect(FConvertPage->StopButton(), &QPushButton::clicked, this, [this] { StopRun(); });
    connect(FConvertPage->CloseButton(), &QPushButton::clicked, this, [this] { CloseAsking(); });
    connect(FConvertPage->SaveSessionButton(), &QPushButton::clicked, this, [this] { SaveSession(); });
    connect(FConvertPage->ViewButton(), &QPushButton::clicked, this, [this] { ViewResult(); });

    FPackages = std::make_unique<TConvertUIPackage>();
    // The packages are bound to the pages here and attached to the configuration below, once the
    // session exists.
    BindPages();

    FSession = std::make_unique<TConvertSession>(FFactory, FConvertType);
    FSession->FileSetting = FFactory.SessionFileSetting(FConvertType.ConvertType);
    // The subclass adjusts the session before the configuration is built on it.
    PrepareSession();

    TDBDictionary* dictionary = FDestination != nullptr ? FDestination->Dictionary() : nullptr;
    FConfiguration = std::make_unique<TConvertSessionViewConfiguration>(*FSession, dictionary);
    TDestTableView& destView = FConfiguration->Dest().TableView();
    // New Table is offered only when the destination has a dictionary, which CreateTable
    // dereferences.
    destView.NewTableEnabled = FDestination != nullptr && FDestination->Dictionary() != nullptr;
    destView.OnNewTable = [this] { return CreateTable(); };
    FPackages->Attach(*FConfiguration);
    FOutputer = std::make_unique<TWindowConvertOutputer>(FConvertPage);
    // The batch outputer exists only when the convert page has a pbBatch bar, which depends on the
    // IsSetType flag passed to TOutputDlg.
    if (FConvertPage->findChild<QProgressBar*>(QStringLiteral("pbBatch")) != nullptr) {
        FBatchOutputer = std::make_unique<TWindowBatchOutputer>(FConvertPage);
        FConfiguration->Run().SetBatchOutputer(FBatchOutputer.get());
    }
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(100);
    // While a run is on, the timer repaints row progress on the window thread; StartRun starts it
    // and RunEnded stops it.
    connect(FProgressTimer, &QTimer::timeout, this, [this] { FOutputer->ShowProgress(); });

    FillSteps();
    std::vector<TWizardDlg::TStep> steps;
    for (const TStepEntry& e : FStepList) steps.push_back({e.Name, e.Comment});
    // Step i belongs to page i. Each subclass lists one step per page it adds, for example Url,
    // Source, Target, Summary and Convert for a wizard with a URL page.
    for (std::size_t i = 0; i < FPages.size(); ++i) FPages[i]->SetSteps(steps, static_cast<int>(i));
    ShowPage(FPages.front());
}

void TConvertWizard::AddPage(TWizardDlg* page) {
    FPages.push_back(page);
    FStack->addWidget(page);
    // Back goes to the page added just before this one. The first page has no such page, and
    // ShowPage hides its Back button.
    connect(page, &TWizardDlg::back, this, [this, page] {
        auto it = std::find(FPages.begin(), FPages.end(), page);
        if (it != FPages.begin() && it != FPages.end()) ShowPage(*(it - 1));
    });
    // Cancel on any page goes through close, so closeEvent's checks apply.
    connect(page, &TWizardDlg::cancelled, this, &QWidget::close);
}

void TConvertWizard::ShowPage(TWizardDlg* page) {
    FStack->setCurrentWidget(page);
    setWindowTitle(page->Caption());
    page->BackButton()->setVisible(page != FPages.front());
}

TWizardDlg* TConvertWizard::CurrentPage() const { return static_cast<TWizardDlg*>(FStack->currentWidget()); }

int TConvertWizard::ShowWizard() { return exec(); }

bool TConvertWizard::LoadSession(const std::string& fileName) {
    TLog::GetLogger().Debug("Load session file: " + fileName);
    try {
        // Missing items are only logged here.
        std::vector<std::string> missing;  // shown on the pages themselves
        FSession->LoadFromFile(fileName, &missing);
        for (const std::string& text : missing) TLog::GetLogger().Info("Load session file: " + text);
        // LoadAll copies the options the file put into the session back into the views.
        FConfiguration->LoadAll();
    } catch (const std::exception& e) {
        // After an error nothing is shown, so ShowWithSession returns Rejected without opening the
        // wizard.
        TDialogs::Current().ShowError(this, e.what(), "Session file: " + fileName);
        return false;
    }
    ShowLoaded();
    return true;
}

int TConvertWizard::ShowWithSession(const std::string& fileName) {
    if (!LoadSession(fileName)) return QDialog::Rejected;
    return exec();
}

// A loaded session opens at the summary, skipping the pages it filled; T1To1Wizard with a URL page
// opens that page instead.
void TConvertWizard::ShowLoaded() {
    FSummaryPage->ShowSummary(FSession->Description());
    ShowPage(FSummaryPage);
}

void TConvertWizard::TargetNext() {
    TConvertSessionViewConfiguration& c = *FConfiguration;
    // Either failing check keeps the wizard on the target page.
    if (!c.DestSet().Validate() || !c.FieldMap().Validate()) return;
    try {
        // Commit saves the field map into the session and fires its change, so the summary below
        // describes the new mapping.
        c.FieldMap().Commit();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    FSummaryPage->ShowSummary(FSession->Description());
    ShowPage(FSummaryPage);
}

void TConvertWizard::SummaryNext() {
    ShowPage(FConvertPage);
    StartRun();
}

// This stays true after the worker has finished, until RunEnded has shown the end. That way
// WaitForRun and closeEvent also cover the queued end.
bool TConvertWizard::Running() const { return FConfiguration && (FConfiguration->Run().Running() || !FRunEndShown); }

void TConvertWizard::StartRun() {
    // The page enters its running state first, and each early return puts it back to finished.
    FConvertPage->SetRunning();
    try {
        // The views' values reach the session before the run reads it.
        FConfiguration->SaveAll();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        FConvertPage->SetFinished();
        return;
    }
    // Without a connected destination the output is cleared, only this message is shown, and no
    // run starts.
    if (FDestination == nullptr || !FDestination->Connected()) {
        FOutputer->Clear();
        FConvertPage->findChild<QPlainTextEdit*>(QStringLiteral("memOutput"))
            ->appendPlainText(tr("Not connected to a destination database: log on first."));
        FConvertPage->SetFinished();
        return;
    }
    // From here until RunEnded, Running reports true.
    FRunEndShown = false;
    FProgressTimer->start();
    // The end callback only queues RunEnded, so the end is handled on the window thread whichever
    // thread makes the call.
    const bool started = FConfiguration->Run().Start(FOutputer.get(), [this] {
        QMetaObject::invokeMethod(this, [this] { RunEnded(); }, Qt::QueuedConnection);
    });
    // A run that did not start gets no RunEnded, so its end is marked here.
    if (!started) {
        FProgressTimer->stop();
        FRunEndShown = true;
        FConvertPage->SetFinished();
    }
}

void TConvertWizard::StopRun() {
    if (!FConfiguration->Run().Running()) return;
    // The title is kept so RunEnded can restore it once the stop has taken effect.
    FTitleBeforeStop = windowTitle();
    setWindowTitle(QStringLiteral("DalveraConvert Stop"));
    FConfiguration->Run().Stop();
}

void TConvertWizard::RunEnded() {
    // The run is waited for before its results are read, and its stop flag decides whether the bar
    // keeps the share it reached.
    FConfiguration->Run().Wait();
    FProgressTimer->stop();
    FOutputer->ShowProgress(FConfiguration->Run().StopRequested());
    auto* output = FConvertPage->findChild<QPlainTextEdit*>(QStringLiteral("memOutput"));
    for (const TConvertSessionExecutor::TItemResult& result : FConfiguration->Run().Results())
        output->appendPlainText(QString::fromStdString(result.SummaryLine()));
    // The title is restored only if StopRun changed it.
    if (!FTitleBeforeStop.isEmpty()) {
        setWindowTitle(FTitleBeforeStop);
        FTitleBeforeStop.clear();
    }
    FConvertPage->SetFinished();
    FRunEndShown = true;
    emit runFinished();
}

void TConvertWizard::WaitForRun() {
    // Events are processed while waiting, which lets the queued RunEnded run and clear Running;
    // the 20 ms bound and 5 ms sleep keep the loop from spinning.
    while (Running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

void TConvertWizard::SaveSession() {
    // Every page's checks must pass before saving; CloseAsking instead saves first and validates
    // only when the user answers Yes.
    if (!FConfiguration->ValidateAll()) return;
    try {
        FConfiguration->SaveAll();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    TSessionManager::SaveAs(this, *FSession, LogonOptionOf(FDestination));
}

void TConvertWizard::CloseAsking() {
    try {
        // Options are saved into the session first, so AskSave and SaveAs see what the pages hold.
        FConfiguration->SaveAll();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    switch (TSessionManager::AskSave(this, *FSession)) {
        case TDialogs::TAnswer::No: break;
        case TDialogs::TAnswer::Cancel: return;  // the user stays in the wizard
        case TDialogs::TAnswer::Yes:
            // A page whose check fails has shown its message; the wizard stays open.
            if (!FConfiguration->ValidateAll() || !TSessionManager::SaveAs(this, *FSession, LogonOptionOf(FDestination))) return;
            break;
    }
    close();
}

// Returns the name of the table the user created, or an empty string when the user cancels or an
// error is shown.
std::string TConvertWizard::CreateTable() {
    try {
        TDestTableCreator creator(FDestination->Dictionary(), FDestination->DBType(), FDestination->SqlExecutor(),
                                  FDestination->Connection());
        TTxtSourceOptions& source = FConfiguration->Source().Source();
        creator.Prepare(source, FConfiguration->Dest().TableView().Schema);
        // The types come from every value of the file, read off the window thread; the wizard
        // takes no input meanwhile.
        std::vector<std::string> types;
        // The worker writes types or error and then done; the window thread reads them only after
        // join.
        std::exception_ptr error;
        std::atomic<bool> done{false};
        const std::string format = FDestination->Connection()->Option("DBFFormat");
        // FScanning makes closeEvent ignore closes, and the disabled window takes no input while
        // the loop below keeps processing events.
        FScanning = true;
        setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::thread scan([&] {
            try {
                types = ScanSourceColumnTypes(source, format);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
        // The 20 ms bound and 5 ms sleep let the window repaint without spinning.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        scan.join();
        // The window is enabled again before a scan exception is rethrown, so the catch below
        // shows it on a usable window.
        QApplication::restoreOverrideCursor();
        setEnabled(true);
        FScanning = false;
        if (error) std::rethrow_exception(error);
        creator.UseScannedTypes(types);
        TCreateTableDlg dialog(this);
        // A cancelled dialog returns an empty name, and no table is taken.
        if (!dialog.ShowForSource(creator.Creator(), creator.ProposedTableInfo(), FDestination->Dictionary())) return {};
        return dialog.EnteredTableName();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return {};
    }
}

void TConvertWizard::ViewResult() {
    // The destination options are cast to table options. With SQL output to a file that file is
    // shown; otherwise a query of the table's rows opens.
    auto& dest = static_cast<TTableDestOptions&>(FSession->DestSet().DestOptions());
    if (dest.Table.SaveToSql && !dest.Table.SqlFileName.empty()) {
        ShowFileViewer(this, dest.OutputFile());
        return;
    }
    // Without a connection or dictionary there is nothing to query, so nothing is shown.
    if (FDestination == nullptr || FDestination->Connection() == nullptr || FDestination->Dictionary() == nullptr) return;
    TSqlForm::ShowQueryModal(*FDestination->Connection(),
                             FDestination->Dictionary()->SelectAllSQL(dest.Schema.SchemaName, dest.Table.TableName), this);
}

void TConvertWizard::closeEvent(QCloseEvent* event) {
    if (FScanning) {  // the column types of New Table are being read; it ends on its own
        event->ignore();
        return;
    }
    // A running download may keep the wizard open; the subclass asks about it.
    if (!SourcePagesMayClose()) {
        event->ignore();
        return;
    }
    if (Running()) {
        if (!TDialogs::Current().Confirm(this, "A conversion is running. Stop it and close the wizard?")) {
            event->ignore();
            return;
        }
        // The run is stopped and waited for before the dialog ends, so no run outlives the close.
        FConfiguration->Run().Stop();
        FConfiguration->Run().Wait();
    }
    event->accept();
    // This ends the exec loop with Rejected, which ShowWizard and ShowWithSession return.
    QDialog::done(QDialog::Rejected);
}

// Escape and any other reject go through close, so closeEvent's checks apply.
void TConvertWizard::reject() { close(); }

TNTo1Wizard::TNTo1Wizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent)
    : TConvertWizard(convertType, destination, parent) {
    // Build runs here, where calls to the overridden page methods reach this class.
    Build();
}

void TNTo1Wizard::CreateSourcePages() {
    FSetPage = new TOpenFolderDlg;
    AddPage(FSetPage);
    connect(FSetPage, &TWizardDlg::next, this, [this] { SetNext(); });
    FFirstPage = new TOpenTxtDlg;
    AddPage(FFirstPage);
    connect(FFirstPage, &TWizardDlg::next, this, [this] { FirstNext(); });
}

void TNTo1Wizard::BindPages() {
    FPackages->Folder.Bind(FSetPage);
    FPackages->SourceSet.Bind(FFirstPage);
    FPackages->DestSet.Bind(FDestPage);
    FPackages->ColumnMap.Bind(FDestPage);
    FPackages->RowsSelect.Bind(FSummaryPage);
    FPackages->Misc.Bind(FSummaryPage);
    FPackages->Preview.Bind(FSummaryPage);
}

// The destination is marked as fed by many sources before the configuration is built on the
// session.
void TNTo1Wizard::PrepareSession() { FSession->DestSet().DestOptions().InNTo1 = true; }

void TNTo1Wizard::FillSteps() {
    FStepList = {{"Open Source", "Open Source Set"},
                 {"Source Config", "Config Source"},
                 {"Target", "Set Target"},
                 {"Summary", "Summary"},
                 {"Convert", "Convert Data"}};
}

void TNTo1Wizard::SetNext() {
    TNItemSourceSetController* set = FConfiguration->FolderSet();
    try {
        // The folder's first file reaches the first-source page, which detects its settings.
        set->Folder().Commit();
        // The set is validated after the folder commit, so it checks what the folder now holds.
        if (!set->Validate()) return;
        FSession->SourceSet().ConfigOne(0);
        set->Commit();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    ShowPage(FFirstPage);
}

void TNTo1Wizard::FirstNext() {
    if (FConfiguration->SourceSet().Validate()) ShowPage(FDestPage);
}

T1To1Wizard::T1To1Wizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent)
    : TConvertWizard(convertType, destination, parent) {
    Build();
}

void T1To1Wizard::CreateSourcePages() {
    // The URL page is added before the source page only for a Url store type.
    if (SameText(FConvertType.SourceStoreType, "Url")) {
        FUrlPage = new TOpenUrlDlg(FConvertType.SourceType);
        AddPage(FUrlPage);
        connect(FUrlPage, &TOpenUrlDlg::passed, this, [this] { UrlPassed(); });
    }
    FSourcePage = new TOpenTxtDlg;
    AddPage(FSourcePage);
    connect(FSourcePage, &TWizardDlg::next, this, [this] { SourceNext(); });
}

void T1To1Wizard::BindPages() {
    FPackages->SourceSet.Bind(FSourcePage);
    FPackages->DestSet.Bind(FDestPage);
    FPackages->ColumnMap.Bind(FDestPage);
    FPackages->RowsSelect.Bind(FSummaryPage);
    FPackages->Misc.Bind(FSummaryPage);
    FPackages->Preview.Bind(FSummaryPage);
}

void T1To1Wizard::FillSteps() {
    if (FUrlPage != nullptr)
        FStepList = {{"Url", "Open Url"}, {"Source", "Config Source"}};
    else
        FStepList = {{"Source", "Open Source"}};
    FStepList.insert(FStepList.end(), {{"Target", "Set Target"}, {"Summary", "Summary"}, {"Convert", "Convert Data"}});
}

void T1To1Wizard::ShowLoaded() {
    if (FUrlPage == nullptr) {
        TConvertWizard::ShowLoaded();
        return;
    }
    const TTxtSourceOptions& source = FConfiguration->Source().Source();
    // The saved Url and DataFile parameters refill the URL page, which the user then passes on
    // from.
    FUrlPage->LoadFromSession(source.GetParam("Url"), source.GetParam("DataFile"));
    ShowPage(FUrlPage);
}

void T1To1Wizard::UrlPassed() {
    const TOpenUrlView& url = FUrlPage->View();
    TTxtSourceController& source = FConfiguration->Source();
    try {
        // The file goes to the file box as if the user chose it, which detects its settings anew:
        // only when it is another file or a download here changed its content, so that going back
        // and on again keeps what the user set on the source page.
        if (url.SaveTo != source.FileChoice().FileView().FileName || url.CompletedCount() != FHandedDownloads) {
            // The count is recorded so a later pass only reloads the file after a new download.
            FHandedDownloads = url.CompletedCount();
            source.ChooseFile(url.SaveTo);
        }
        // The parameters are written on every pass, so a saved session keeps the current URL and
        // file.
        source.Source().SetParam("Url", url.Url);
        source.Source().SetParam("DataFile", url.SaveTo);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    ShowPage(FSourcePage);
}

bool T1To1Wizard::SourcePagesMayClose() {
    // Without a running download the wizard may close; otherwise the user must confirm, and the
    // download is stopped and waited for.
    if (FUrlPage == nullptr || !FUrlPage->Downloading()) return true;
    if (!TDialogs::Current().Confirm(this, "A download is running. Stop it and close the wizard?")) return false;
    FUrlPage->StopAndWait();
    return true;
}

void T1To1Wizard::SourceNext() {
    if (FConfiguration->SourceSet().Validate()) ShowPage(FDestPage);
}

}  // namespace dalvera
