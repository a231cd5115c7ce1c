/*
 * Runs the wizard's web-address page. TOpenUrlView keeps the address, the target file and a state
 * saying where that file came from; TOpenUrlDlg binds the two boxes, the two buttons and the
 * progress group to it. Typing resets the state to Fresh. "Save File" and Next start a download on
 * a worker thread, and the worker's end is posted back to the window thread, where DownloadEnded
 * joins it through FinishDownload and shows the outcome. Meanwhile a 100 ms timer reads the view's
 * atomic byte counters. Controls are found by objectName, so the names set here, in Fail calls and
 * in findChild must agree.
 */
#include "ui/UOpenUrlDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "platform/UDownload.h"
#include "platform/UFileUtil.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"

namespace dalvera {

// ---- The rules -----------------------------------------------------------------------------------

TOpenUrlView::~TOpenUrlView() {
    // Setting the stop flag makes the progress callback return false at its next report. Joining
    // is required because destroying a joinable std::thread terminates the program.
    StopDownload();
    if (FWorker.joinable()) FWorker.join();
}

std::string TOpenUrlView::ProposedFileName(const std::string& url, const std::string& folder,
                                           const std::string& sourceType) {
    std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    name = name.substr(0, name.find('?'));
    name = ChangeFileExt(name, "");
    if (name.empty()) name = "a";
    return folder + name + "." + LowerCase(sourceType);
}

void TOpenUrlView::UrlTyped(const std::string& url) {
    Url = url;
    // The state is kept while downloading, because FinishDownload only takes an outcome from the
    // Downloading state; resetting it would drop the running download's result.
    if (FState != TState::Downloading) FState = TState::Fresh;
    try {
        SaveTo = ProposedFileName(url, DalveraFolder(), SourceType);
    } catch (const std::exception& e) {  // the application-data folder cannot be created
        SaveTo.clear();
        Fail(e.what(), "edtSaveToFileName");
    }
    Shown();
}

void TOpenUrlView::SaveToTyped(const std::string& fileName) {
    SaveTo = fileName;
    if (FState != TState::Downloading) FState = TState::Fresh;
}

void TOpenUrlView::LoadFromSession(const std::string& url, const std::string& fileName) {
    Url = url;
    SaveTo = fileName;
    // FromSession lets NextStep pass without a download while the file exists.
    if (FState != TState::Downloading) FState = TState::FromSession;
    Shown();
}

bool TOpenUrlView::Validate() {
    if (Trim(Url).empty()) return Fail("Please enter URL.", "edtUrl");
    if (Trim(SaveTo).empty()) return Fail("Please enter \"Save To\" filename.", "edtSaveToFileName");
    return true;
}

TOpenUrlView::TNextStep TOpenUrlView::NextStep() {
    if (!Validate()) return TNextStep::Stay;
    if (!FileExists(SaveTo)) {
        Fail("File " + SaveTo + " not exists.", "edtSaveToFileName");
        return TNextStep::Stay;
    }
    switch (FState) {
        case TState::Complete:
        case TState::FromSession: return TNextStep::Pass;
        case TState::Stopped:
        case TState::Failed:
            Fail("Download not complete, please try again.", "edtSaveToFileName");
            return TNextStep::Stay;
        case TState::Downloading: return TNextStep::Stay;
        case TState::Fresh: break;
    }
    return TNextStep::Download;
}

std::string TOpenUrlView::ReplaceQuestion() const {
    if (!FileExists(SaveTo)) return {};
    return "File " + SaveTo + " already exists. Do you want to replace it?";
}

bool TOpenUrlView::StartDownload(std::function<void()> onEnd) {
    // A worker that has ended but is still joinable is joined first, since a joinable std::thread
    // cannot be assigned over.
    if (FRunning.load()) return false;
    if (FWorker.joinable()) FWorker.join();
    FState = TState::Downloading;
    FError.clear();
    FWorkerError.clear();
    FStopAsked = false;
    FDone = 0;
    FTotal = 0;
    FRunning = true;
    // The address and file are copied into the lambda, so edits to the boxes during the download
    // do not reach the worker.
    FWorker = std::thread([this, url = Url, file = SaveTo, onEnd = std::move(onEnd)] {
        TDownloadProgress progress;
        progress.OnProgress = [this](std::int64_t done, std::int64_t total) {
            FDone = done;
            FTotal = total;
            // False asks the download to stop, so a stop request takes effect only at a progress
            // report.
            return !FStopAsked.load();
        };
        try {
            DownloadFile(url, file, progress);
        } catch (const std::exception& e) {
            FWorkerError = e.what();
            // An empty message still counts as failure, because FinishDownload tells success from
            // failure by FWorkerError being empty.
            if (FWorkerError.empty()) FWorkerError = "Download failed";
        }
        FRunning = false;
        if (onEnd) onEnd();
    });
    return true;
}

TOpenUrlView::TState TOpenUrlView::FinishDownload() {
    // The join makes FWorkerError safe to read. The early return means a second call, from the
    // destructor or from a queued end after StopAndWait, changes nothing and never counts a
    // completion twice.
    if (FWorker.joinable()) FWorker.join();
    if (FState != TState::Downloading) return FState;
    if (FWorkerError.empty()) {
        FState = TState::Complete;
        ++FCompleted;
    } else if (FStopAsked.load()) {
        FState = TState::Stopped;
    } else {
        FState = TState::Failed;
        FError = FWorkerError;
    }
    return FState;
}

// ---- The page ------------------------------------------------------------------------------------

namespace {

template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TOpenUrlDlg::TOpenUrlDlg(const std::string& sourceType, QWidget* parent) : TWizardDlg(QStringLiteral("TOpenUrlDlg"), parent) {
    FView.SourceType = sourceType;
    auto* box = new QGroupBox(tr("Download a file"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(tr("Url:")), 0, 0);
    auto* url = Named(new QLineEdit, "edtUrl");
    grid->addWidget(url, 0, 1);
    grid->addWidget(new QLabel(tr("Save To: ")), 1, 0);
    auto* saveTo = Named(new QLineEdit, "edtSaveToFileName");
    grid->addWidget(saveTo, 1, 1);
    auto* buttons = new QHBoxLayout;
    auto* save = Named(new QPushButton(tr("Save File")), "btnSaveFile");
    auto* stop = Named(new QPushButton(tr("Stop")), "btnStopSave");
    stop->setToolTip(tr("Stop Save"));
    stop->setEnabled(false);
    for (QPushButton* b : {save, stop}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 1);
    grid->setColumnStretch(1, 1);
    Body()->addWidget(box);

    auto* progressBox = new QGroupBox(tr("Progress"));
    auto* progressLayout = new QVBoxLayout(progressBox);
    auto* barRow = new QHBoxLayout;
    auto* bar = Named(new QProgressBar, "pgSaveFile");
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    barRow->addWidget(bar, 1);
    auto* percent = Named(new QLabel(QStringLiteral("0%")), "lblPercent");
    // The label is sized for "100%" plus 4 pixels, so the bar keeps its width as the number grows.
    percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    barRow->addWidget(percent);
    progressLayout->addLayout(barRow);
    auto* labels = new QHBoxLayout;
    labels->addWidget(Named(new QLabel, "lblMessage"), 1);
    labels->addWidget(Named(new QLabel, "lblNotify"));
    progressLayout->addLayout(labels);
    Body()->addWidget(progressBox);
    Body()->addStretch(1);

    FView.OnShow = [this, url, saveTo] {
        const QSignalBlocker blockUrl(url);
        const QSignalBlocker blockSaveTo(saveTo);
        if (url->text() != Q(FView.Url)) url->setText(Q(FView.Url));
        if (saveTo->text() != Q(FView.SaveTo)) saveTo->setText(Q(FView.SaveTo));
    };
    FView.OnFailure = [this](const TDataConvertView::TFailure& failure) {
        TDialogs::Current().ShowMessage(this, failure.Message);
        if (auto* control = findChild<QWidget*>(Q(failure.Control)); control != nullptr) control->setFocus();
    };
    connect(url, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A change equal to the view's value, such as OnShow filling the box, is ignored so it
        // does not reset the state.
        if (text.toStdString() != FView.Url) FView.UrlTyped(text.toStdString());
    });
    connect(saveTo, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.toStdString() != FView.SaveTo) FView.SaveToTyped(text.toStdString());
    });
    connect(save, &QPushButton::clicked, this, [this] { SaveFile(); });
    connect(stop, &QPushButton::clicked, this, [this] { FView.StopDownload(); });
    connect(this, &TWizardDlg::next, this, [this] { NextClicked(); });
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
}

TOpenUrlDlg::~TOpenUrlDlg() {
    // The join inside FinishDownload blocks until the worker has returned, so no worker outlives
    // the view. A cursor a download left set is popped.
    FView.StopDownload();
    FView.FinishDownload();
    if (FCursorSet) QApplication::restoreOverrideCursor();
}

void TOpenUrlDlg::LoadFromSession(const std::string& url, const std::string& fileName) {
    FView.LoadFromSession(url, fileName);
}

void TOpenUrlDlg::SaveFile() {
    // "Save File" never passes the page, and an existing file is replaced only after confirmation.
    if (Downloading() || !FView.Validate() || !MayReplace()) return;
    StartDownload(false);
}

void TOpenUrlDlg::NextClicked() {
    if (Downloading()) return;
    switch (FView.NextStep()) {
        case TOpenUrlView::TNextStep::Stay: break;
        case TOpenUrlView::TNextStep::Pass: emit passed(); break;
        case TOpenUrlView::TNextStep::Download:
            // passWhenDone makes DownloadEnded emit passed once this download completes.
            if (MayReplace()) StartDownload(true);
            break;
    }
}

bool TOpenUrlDlg::MayReplace() {
    const std::string question = FView.ReplaceQuestion();
    return question.empty() || TDialogs::Current().Confirm(this, question);
}

void TOpenUrlDlg::StartDownload(bool passWhenDone) {
    FPassWhenDone = passWhenDone;
    // FEndShown goes false before the worker starts, so Downloading() stays true until
    // DownloadEnded has shown the end, even after the worker finished. A refused start restores
    // it.
    FEndShown = false;
    if (!FView.StartDownload([this] {
            // onEnd runs on the worker, so it only queues DownloadEnded onto this object's thread.
            QMetaObject::invokeMethod(this, [this] { DownloadEnded(); }, Qt::QueuedConnection);
        })) {
        FEndShown = true;
        return;
    }
    SetDownloading(true);
    findChild<QLabel*>(QStringLiteral("lblNotify"))->clear();
    ShowProgress();
    FProgressTimer.start();
}

void TOpenUrlDlg::DownloadEnded() {
    // The end can arrive twice, directly from StopAndWait and then through the queued call; only
    // the first shows it.
    if (FEndShown) return;
    FEndShown = true;
    // The timer stops before the final values are written, so no later tick turns the bar back
    // into a busy bar.
    FProgressTimer.stop();
    const TOpenUrlView::TState state = FView.FinishDownload();
    SetDownloading(false);
    auto* bar = findChild<QProgressBar*>(QStringLiteral("pgSaveFile"));
    auto* percent = findChild<QLabel*>(QStringLiteral("lblPercent"));
    auto* message = findChild<QLabel*>(QStringLiteral("lblMessage"));
    auto* notify = findChild<QLabel*>(QStringLiteral("lblNotify"));
    const bool complete = state == TOpenUrlView::TState::Complete;
    bar->setRange(0, 100);
    bar->setValue(complete ? 100 : 0);
    percent->setText(complete ? QStringLiteral("100%") : QStringLiteral("0%"));
    message->setText(tr("%1 bytes").arg(FView.DoneBytes()));
    notify->setText(complete                                    ? tr("Download Complete.")
                    : state == TOpenUrlView::TState::Stopped ? tr("Download Stopped.")
                                                               : tr("Download Failed."));
    // passed is emitted only for a completed download that Next started. The flag is cleared so it
    // cannot carry over to the next download.
    const bool pass = complete && FPassWhenDone;
    FPassWhenDone = false;
    if (state == TOpenUrlView::TState::Failed) TDialogs::Current().ShowError(this, FView.Error(), {});
    if (pass) emit passed();
}

void TOpenUrlDlg::SetDownloading(bool on) {
    findChild<QPushButton*>(QStringLiteral("btnSaveFile"))->setEnabled(!on);
    findChild<QPushButton*>(QStringLiteral("btnStopSave"))->setEnabled(on);
    findChild<QLineEdit*>(QStringLiteral("edtUrl"))->setEnabled(!on);
    findChild<QLineEdit*>(QStringLiteral("edtSaveToFileName"))->setEnabled(!on);
    NextButton()->setEnabled(!on);
    BackButton()->setEnabled(!on);
    // setOverrideCursor pushes onto Qt's cursor stack and restoreOverrideCursor pops it.
    // FCursorSet keeps exactly one push per download, so repeated calls neither stack cursors nor
    // pop another one.
    if (on && !FCursorSet) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && FCursorSet) QApplication::restoreOverrideCursor();
    FCursorSet = on;
}

void TOpenUrlDlg::ShowProgress() {
    auto* bar = findChild<QProgressBar*>(QStringLiteral("pgSaveFile"));
    auto* percent = findChild<QLabel*>(QStringLiteral("lblPercent"));
    auto* message = findChild<QLabel*>(QStringLiteral("lblMessage"));
    const std::int64_t done = FView.DoneBytes(), total = FView.TotalBytes();
    if (total > 0) {
        // Example: 1,500 of 6,000 bytes gives 1,500 * 100 / 6,000 = 25. Receiving 7,000 bytes
        // would give 116, which is capped at 100. The product is taken in 64 bits.
        const int share = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
        bar->setRange(0, 100);
        bar->setValue(share);
        percent->setText(QStringLiteral("%1%").arg(share));
        message->setText(tr("%1 of %2 bytes").arg(done).arg(total));
    } else {
        bar->setRange(0, 0);  // no announced size: a busy bar until the end
        percent->setText(QString());
        message->setText(tr("%1 bytes").arg(done));
    }
}

void TOpenUrlDlg::StopAndWait() {
    if (!Downloading()) return;
    // A stopped download must not pass the page, even if it completes before the stop is seen.
    FPassWhenDone = false;
    FView.StopDownload();
    DownloadEnded();  // joins the worker; the queued end that follows finds it shown
}

void TOpenUrlDlg::WaitForDownload() {
    while (Downloading()) {
        // Events are processed so the queued DownloadEnded can arrive, since Downloading() stays
        // true until it has. The short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

}  // namespace dalvera
