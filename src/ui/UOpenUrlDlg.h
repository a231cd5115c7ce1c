// The web-address page of the one-file wizard: an address, the file it is saved to, "Save File"
// with its progress and "Stop". TOpenUrlView holds the page's rules in plain C++ (the "Save To"
// proposal, the checks, what Next does after which download, and the download itself on a worker
// thread), so they are tested without a window; TOpenUrlDlg only binds its controls to the view.
//
// Invariants: at most one download runs at a time. The worker works on copies of the address and
// the file name and touches nothing of the view but its atomics and its outcome, which the window
// thread reads only after joining it. The view stops and joins a running worker before it goes
// away. The target file is only ever replaced by a complete download (DownloadFile writes a
// temporary file and renames it on success).
#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "ui/UConvertView.h"
#include "ui/UWizardPages.h"

namespace dalvera {

class TOpenUrlView : public TDataConvertView {
public:
    // Where the file of the page comes from: nothing downloaded yet, a saved session's file, a
    // download running, and how the last download ended.
    enum class TState { Fresh, FromSession, Downloading, Complete, Stopped, Failed };
    // What Next does: keep the page (a check failed), pass it, or download first.
    enum class TNextStep { Stay, Pass, Download };

    std::string Url;
    std::string SaveTo;
    std::string SourceType = "Txt";  // gives the extension of the proposed file

    TOpenUrlView() = default;
    ~TOpenUrlView() override;
    TOpenUrlView(const TOpenUrlView&) = delete;
    TOpenUrlView& operator=(const TOpenUrlView&) = delete;

    // folder + name + "." + the source type in lower case, where name is the text after the
    // address's last "/", cut before its first "?", without its extension; "a" when that leaves
    // nothing. folder ends with "/".
    static std::string ProposedFileName(const std::string& url, const std::string& folder, const std::string& sourceType);

    // The user changed the address: "Save To" becomes its proposal in the application-data
    // folder, and nothing is downloaded for it yet.
    void UrlTyped(const std::string& url);
    // The user changed "Save To": nothing is downloaded into it yet.
    void SaveToTyped(const std::string& fileName);
    // The address and file of a saved session: Next passes while that file exists and no download
    // was tried since.
    void LoadFromSession(const std::string& url, const std::string& fileName);

    // "Please enter URL." (edtUrl), "Please enter \"Save To\" filename." (edtSaveToFileName).
    bool Validate() override;
    // Next: Validate; "File X not exists." when "Save To" is missing; then by the page's last
    // download: Pass after a complete one or for a session's file, "Download not complete, please
    // try again." after a stopped or failed one, Download when none was made here.
    TNextStep NextStep();
    // "File X already exists. Do you want to replace it?" when "Save To" exists; empty otherwise.
    std::string ReplaceQuestion() const;

    // Downloads Url into SaveTo on a worker thread; onEnd runs on the worker once it is done.
    // False when a download is still running.
    bool StartDownload(std::function<void()> onEnd);
    // Asks the running download to stop at its next progress report (any thread).
    void StopDownload() { FStopAsked = true; }
    // True until the worker has ended (any thread).
    bool Downloading() const { return FRunning.load(); }
    // Joins the worker and takes its outcome into State and Error (window thread). A download
    // that was asked to stop and failed is Stopped; one that got through anyway is Complete.
    TState FinishDownload();

    TState State() const { return FState; }
    const std::string& Error() const { return FError; }
    // The last progress report: bytes so far and the announced total (0 when unknown).
    std::int64_t DoneBytes() const { return FDone.load(); }
    std::int64_t TotalBytes() const { return FTotal.load(); }
    // Downloads of this page that completed; a new one means the file's content changed.
    int CompletedCount() const { return FCompleted; }

private:
    TState FState = TState::Fresh;
    std::string FError;
    int FCompleted = 0;
    std::thread FWorker;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FStopAsked{false};
    std::atomic<std::int64_t> FDone{0};
    std::atomic<std::int64_t> FTotal{0};
    std::string FWorkerError;  // written by the worker, read after the join
};

// "Url": the page. Its Next runs the view's NextStep and emits passed when the page is done, at
// once or when the download that Next started has completed.
class TOpenUrlDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TOpenUrlDlg(const std::string& sourceType, QWidget* parent = nullptr);
    ~TOpenUrlDlg() override;

    TOpenUrlView& View() { return FView; }
    // A saved session's address and file into the boxes.
    void LoadFromSession(const std::string& url, const std::string& fileName);
    // A download runs, or its end has not reached the page yet.
    bool Downloading() const { return FView.Downloading() || !FEndShown; }
    // Asks a running download to stop and waits for it; the page shows the stop.
    void StopAndWait();
    // Processes events until the download has ended and the page shows its end.
    void WaitForDownload();

signals:
    void passed();

private:
    void SaveFile();
    void NextClicked();
    // Asks before an existing "Save To" file is replaced; false when the user says no.
    bool MayReplace();
    void StartDownload(bool passWhenDone);
    void DownloadEnded();
    void SetDownloading(bool on);
    void ShowProgress();

    TOpenUrlView FView;
    QTimer FProgressTimer;  // refreshes the progress display while a download runs
    bool FEndShown = true;
    bool FPassWhenDone = false;
    bool FCursorSet = false;
};

}  // namespace dalvera
