// The conversion wizard: one modal window that walks its pages in order (for a web source its
// address page first, then source, destination, summary, convert), fills one session through the controllers of UConvertControllers and runs it
// on a worker thread with a live output and progress display and a Stop that is taken between
// records.
//
// Lifetime: the wizard owns the session, the controllers and the pages. While a run or a download
// goes on, closing the wizard asks first, then stops it and waits for its worker, so that nothing
// the worker uses is freed under it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "session/UConvertOptions.h"
#include "session/USessionObjectFactory.h"

class QStackedWidget;
class QTimer;

namespace dalvera {

class TConvertSession;
class TConvertSessionViewConfiguration;
class TConvertUIPackage;
class TDBObjectFactory;
class TOpenFolderDlg;
class TOpenTxtDlg;
class TOpenUrlDlg;
class TWindowBatchOutputer;
class TOutputDlg;
class TPreviewSummaryDlg;
class TSetTableDlg;
class TWindowConvertOutputer;
class TWizardDlg;

class TConvertWizard : public QDialog {
    Q_OBJECT
public:
    ~TConvertWizard() override;

    // Shows the first page; returns when the wizard is closed.
    int ShowWizard();
    // Loads the session file into every page and shows the page ShowLoaded chooses. A session
    // that cannot be read is reported and the wizard is not shown (returns Rejected).
    int ShowWithSession(const std::string& fileName);
    // The session file into the pages without showing anything; false when it cannot be loaded.
    bool LoadSession(const std::string& fileName);

    TConvertSession& Session() { return *FSession; }
    TConvertSessionViewConfiguration& Configuration() { return *FConfiguration; }
    TWizardDlg* CurrentPage() const;
    TSetTableDlg* DestPage() const { return FDestPage; }
    TPreviewSummaryDlg* SummaryPage() const { return FSummaryPage; }
    TOutputDlg* ConvertPage() const { return FConvertPage; }
    bool Running() const;
    // Processes events until the run has ended and its end has reached the convert page.
    void WaitForRun();

signals:
    void runFinished();

protected:
    TConvertWizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent);
    // The construction steps that depend on the kind of wizard, run by Build in this order.
    virtual void CreateSourcePages() = 0;
    virtual void BindPages() = 0;
    virtual void PrepareSession() {}
    virtual void FillSteps() = 0;
    virtual void ShowLoaded();
    // Whether the source pages let the wizard close now (they may ask, and stop their work).
    virtual bool SourcePagesMayClose() { return true; }
    void Build();

    void AddPage(TWizardDlg* page);
    void ShowPage(TWizardDlg* page);
    void TargetNext();
    void SummaryNext();
    void StartRun();
    void StopRun();
    void RunEnded();
    void SaveSession();
    // "Close" after a run: a changed session asks to be saved first (Cancel stays).
    void CloseAsking();
    void ViewResult();
    // "New Table" of the target page: the Create Table dialog seeded from the source; the new
    // table's name, or empty.
    std::string CreateTable();

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    struct TStepEntry {
        std::string Name;
        std::string Comment;
    };
    std::vector<TStepEntry> FStepList;

    TMorrantSessionObjectFactory FFactory;
    TConvertTypeOptions FConvertType;
    TDBObjectFactory* FDestination;  // not owned
    std::unique_ptr<TConvertSession> FSession;
    std::unique_ptr<TConvertUIPackage> FPackages;
    std::unique_ptr<TConvertSessionViewConfiguration> FConfiguration;
    std::unique_ptr<TWindowConvertOutputer> FOutputer;
    std::unique_ptr<TWindowBatchOutputer> FBatchOutputer;  // multi-file runs only
    QStackedWidget* FStack = nullptr;
    QTimer* FProgressTimer = nullptr;  // refreshes the progress display during a run
    std::vector<TWizardDlg*> FPages;
    TSetTableDlg* FDestPage = nullptr;
    TPreviewSummaryDlg* FSummaryPage = nullptr;
    TOutputDlg* FConvertPage = nullptr;
    bool FRunEndShown = true;
    bool FScanning = false;  // New Table reads the file's column types
    QString FTitleBeforeStop;
};

// Every matching file of a folder into one table ("TxtSetToTable").
class TNTo1Wizard : public TConvertWizard {
    Q_OBJECT
public:
    TNTo1Wizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent = nullptr);
    TOpenFolderDlg* SetPage() const { return FSetPage; }
    TOpenTxtDlg* FirstSourcePage() const { return FFirstPage; }

protected:
    void CreateSourcePages() override;
    void BindPages() override;
    void PrepareSession() override;
    void FillSteps() override;

private:
    void SetNext();
    void FirstNext();
    TOpenFolderDlg* FSetPage = nullptr;
    TOpenTxtDlg* FFirstPage = nullptr;
};

// One text file into one table ("TxtToTable"). With the source store type "Url" the web-address
// page comes first: the file it downloads becomes the source page's file, and the address the
// source's "Url".
class T1To1Wizard : public TConvertWizard {
    Q_OBJECT
public:
    T1To1Wizard(const TConvertTypeOptions& convertType, TDBObjectFactory* destination, QWidget* parent = nullptr);
    TOpenTxtDlg* SourcePage() const { return FSourcePage; }
    // The web-address page; none unless the source store type is "Url".
    TOpenUrlDlg* UrlPage() const { return FUrlPage; }

protected:
    void CreateSourcePages() override;
    void BindPages() override;
    void FillSteps() override;
    // A web session opens on its address page, filled from the source's "Url" and "DataFile".
    void ShowLoaded() override;
    // A running download asks before the wizard closes, and is stopped when it may.
    bool SourcePagesMayClose() override;

private:
    void UrlPassed();
    void SourceNext();
    TOpenUrlDlg* FUrlPage = nullptr;
    TOpenTxtDlg* FSourcePage = nullptr;
    int FHandedDownloads = 0;  // the address page's completed downloads when its file was last handed on
};

}  // namespace dalvera
