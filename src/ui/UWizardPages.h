// The pages of the conversion wizard. Each page is a widget with the step list on the left, its
// own controls (named as the controllers bind them) and the buttons "Back", "Next" and "Cancel"
// (btnBack, btnNext, btnCancel). The pages hold no rules: the packages of UWizardPackages bind
// their controls to the controllers' views.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace dalvera {

class TWizardDlg : public QWidget {
    Q_OBJECT
public:
    struct TStep {
        std::string Name;
        std::string Comment;
    };

    TWizardDlg(const QString& objectName, QWidget* parent = nullptr);
    // The step list, this page's step highlighted; the page's caption becomes its step's name.
    void SetSteps(const std::vector<TStep>& steps, int position);
    QString Caption() const { return FCaption; }
    QPushButton* BackButton() const { return FBack; }
    QPushButton* NextButton() const { return FNext; }
    QPushButton* CancelButton() const { return FCancel; }

signals:
    void back();
    void next();
    void cancelled();

protected:
    // The area the page's own controls go into.
    QVBoxLayout* Body() const { return FBody; }
    // Adds a button to the row of buttons, before Back.
    QPushButton* AddButton(const QString& caption, const QString& objectName);

private:
    QListWidget* FSteps;
    QVBoxLayout* FBody;
    QWidget* FButtonRow;
    QPushButton* FBack;
    QPushButton* FNext;
    QPushButton* FCancel;
    QString FCaption;
};

// "Source": the file, how it is parsed, and its first lines.
class TOpenTxtDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TOpenTxtDlg(QWidget* parent = nullptr);
};

// "Open Source" of a folder session: the folder, the file filter, subfolders, Preview, and
// moving the converted files.
class TOpenFolderDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TOpenFolderDlg(QWidget* parent = nullptr);
};

// "Target": the table, the load type, the SQL file and the column map.
class TSetTableDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TSetTableDlg(QWidget* parent = nullptr);
};

// "Summary": what the session does, the rows to take, the error budget, the log file, a preview.
class TPreviewSummaryDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TPreviewSummaryDlg(QWidget* parent = nullptr);
    void ShowSummary(const std::string& description);
};

// "Convert": the run's output and progress, Stop, Close, Save Session and View.
class TOutputDlg : public TWizardDlg {
    Q_OBJECT
public:
    // batch: the page of a multi-file run ("TOutputAllDlg"), with the progress over the files.
    explicit TOutputDlg(bool batch = false, QWidget* parent = nullptr);
    // Running: Stop on, Back, Close, Save Session and View off; finished: the reverse.
    void SetRunning();
    void SetFinished();
    QPushButton* StopButton() const { return FStop; }
    QPushButton* CloseButton() const { return FClose; }
    QPushButton* SaveSessionButton() const { return FSaveSession; }
    QPushButton* ViewButton() const { return FView; }

private:
    QPushButton* FStop;
    QPushButton* FClose;
    QPushButton* FSaveSession;
    QPushButton* FView;
};

// "Select Convert Type": where the source file comes from.
class TSelectSourceFileTypeDlg;
// Asks where the source file comes from: "File" (preselected) or "Url" (downloaded from a web
// address first); empty when the user cancels.
std::string SelectSourceFileType(QWidget* parent);

}  // namespace dalvera
