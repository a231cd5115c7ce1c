// A query tab: an SQL editor, a toolbar (open, save, clear, run, word wrap), and below the editor
// either the result grid of a query or the messages of a script; a status bar for counts and times.
//
// The form owns its connection (a clone of the main window's destination connection, see
// CloneConnection) and runs on it through a TSqlRunner, so that a statement never runs on the UI
// thread and a result set stays open while other tabs work. While a run is going, Run is disabled
// and the form refuses to close unless the user agrees to stop the run (closing then waits for
// the statement in progress); the runner, the result and the connection are freed only after the
// run has ended.
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>

#include "dataaccess/UUniConnection.h"
#include "ui/USqlRunner.h"

class QAction;
class QPlainTextEdit;
class QStatusBar;
class QTextEdit;
class QToolButton;

namespace dalvera {

class TPanDBGrid;
class TResultModel;
class TSqlHighlighter;

class TSqlForm : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSqlFilter = "Sql file (*.sql)|*.sql";
    // The recent list of SQL files, under the program's settings root.
    static std::string SqlFileListKey();

    // connection: open or not (it is opened by the first run).
    explicit TSqlForm(std::unique_ptr<TUniConnection> connection, QWidget* parent = nullptr);
    ~TSqlForm() override;

    TUniConnection& Connection() { return *FConnection; }
    QPlainTextEdit* Editor() const { return FEditor; }
    TPanDBGrid* Grid() const { return FGrid; }
    QTextEdit* Info() const { return FInfo; }
    QStatusBar* StatusBar() const { return FStatusBar; }
    // The model of the grid; nullptr while no query result is shown.
    TResultModel* ResultModel() const { return FModel.get(); }
    QAction* RunAction() const { return FRunAction; }

    std::string SqlText() const;
    // Replaces the editor text; the text counts as saved.
    void SetSqlText(const std::string& sql);
    // The file the editor was loaded from or saved to; empty when none.
    const std::string& FileName() const { return FFileName; }
    // Text that was changed since it was loaded or saved (blank text does not count).
    bool Modified() const;

    // tbLoad: asks for a file ("Open Sql File") and loads it. False when cancelled or failed.
    bool OpenFile();
    // Loads the file into the editor and records it in the recent list; an error is shown and
    // gives false.
    bool LoadFromFile(const std::string& fileName);
    // tbSave: saves the text, asking for the file name when askName or when no file is known.
    // Does nothing (false) without text. Shows "Sql File "NAME" Saved" and records the file.
    bool Save(bool askName = true);
    // tbClear.
    void Clear();

    // Run: the selection or the whole text, DEFINE values substituted (asking "Set Value" for
    // the macros left). False when nothing was started (a question cancelled, no text, or a run
    // already going).
    bool RunSql();
    // Runs sql as it is (no substitution).
    bool RunText(const std::string& sql);
    bool Running() const { return FBusy; }
    // Asks the run to stop before its next statement or row.
    void Stop();
    // Processes events until the run has ended and its outcome is shown, at most timeoutMs; true
    // when no run is going afterwards. For tests and programs that render the form.
    bool WaitForRun(int timeoutMs = 60000);

    // True when the tab may close: a running statement is stopped only if the user agrees
    // (Confirm), unsaved text is saved, dropped or kept ("Save changes to the query?").
    bool CanClose();

    // Shows text in the message area (red for an error) in place of the grid; a way to fill the
    // form without a run.
    void ShowInfo(const std::string& text, bool error);

    // A modal dialog holding a query form on a clone of destination, already running sql.
    static std::unique_ptr<QDialog> NewQueryDialog(const TUniConnection& destination, const std::string& sql,
                                                   QWidget* parent = nullptr);
    // Runs sql in a new query form and shows it modally (the rows appear when the run ends).
    static void ShowQueryModal(const TUniConnection& destination, const std::string& sql, QWidget* parent = nullptr);

signals:
    // A run has ended and its outcome is shown.
    void RunFinished();

private:
    void Start(const std::string& sql);
    // The run numbered run has ended; a late notice of a run already shown is ignored.
    void OnRunFinished(unsigned run);
    void DropResult();
    void ShowGrid(bool grid);
    void AppendInfo(const QString& text, bool error);
    void ShowRecordStatus();
    bool SaveToFile(const std::string& fileName);

    std::unique_ptr<TUniConnection> FConnection;
    std::unique_ptr<TSqlRunner> FRunner;
    std::unique_ptr<TResultModel> FModel;
    bool FBusy = false;
    unsigned FRun = 0;  // the number of the latest run
    double FSeconds = 0;
    std::string FFileName;

    QPlainTextEdit* FEditor = nullptr;
    TSqlHighlighter* FHighlighter = nullptr;
    QWidget* FGridPanel = nullptr;
    TPanDBGrid* FGrid = nullptr;
    QWidget* FInfoPanel = nullptr;
    QTextEdit* FInfo = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QAction* FRunAction = nullptr;
};

// The dialog of TSqlForm::NewQueryDialog: closing it asks the form first.
class TSqlDialog : public QDialog {
    Q_OBJECT
public:
    TSqlDialog(std::unique_ptr<TUniConnection> connection, QWidget* parent);
    TSqlForm* Form() const { return FForm; }
    void reject() override;

private:
    TSqlForm* FForm;
};

}  // namespace dalvera
