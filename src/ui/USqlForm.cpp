/*
 * Implements the query tab. It builds the widgets, then drives each run through TSqlRunner on the
 * form's own connection. A finished query becomes a TResultModel shown in the grid; any other
 * outcome goes to the message panel. A run moves from Start, through the runner's callbacks queued
 * back to this form, to OnRunFinished. FBusy and the run counter FRun tie each finish notice to
 * its run, so a notice that CanClose already handled is ignored. DropResult detaches the grid and
 * frees the model before each new run or ShowInfo. The destructor stops and waits for the runner
 * before any member it uses is destroyed.
 */
#include "ui/USqlForm.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/UCmdLineProcessor.h"
#include "platform/UFileUtil.h"
#include "platform/UMruList.h"
#include "platform/USettings.h"
#include "platform/UStrUtil.h"
#include "ui/UConnectionClone.h"
#include "ui/UDialogs.h"
#include "ui/UPanDBGrid.h"
#include "ui/UResultModel.h"
#include "ui/USqlHighlighter.h"

namespace dalvera {

namespace {

QToolButton* AddButton(QToolBar* bar, QAction* action, const char* name) {
    bar->addAction(action);
    // widgetForAction gives the button that the toolbar made for the action; if the cast gives
    // nullptr, no name is set.
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    if (button != nullptr) button->setObjectName(QLatin1String(name));
    return button;
}

// Three decimals: 1.5 gives "1.500".
QString Seconds(double seconds) { return QString::number(seconds, 'f', 3); }

}  // namespace

// The key is kRegistryRoot with "\SqlFileList" appended after a backslash.
std::string TSqlForm::SqlFileListKey() { return std::string(kRegistryRoot) + "\\SqlFileList"; }

TSqlForm::TSqlForm(std::unique_ptr<TUniConnection> connection, QWidget* parent)
    : QWidget(parent), FConnection(std::move(connection)), FRunner(std::make_unique<TSqlRunner>(*FConnection)) {
    setObjectName(QStringLiteral("SqlForm"));
    setWindowTitle(QStringLiteral("Query"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tbrSql"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* load = new QAction(QStringLiteral("Open"), this);
    load->setToolTip(QStringLiteral("Open Sql File"));
    connect(load, &QAction::triggered, this, [this] { OpenFile(); });
    auto* save = new QAction(QStringLiteral("Save"), this);
    save->setToolTip(QStringLiteral("Save Sql"));
    connect(save, &QAction::triggered, this, [this] { Save(true); });
    auto* clear = new QAction(QStringLiteral("Clear"), this);
    clear->setToolTip(QStringLiteral("Clear Text"));
    connect(clear, &QAction::triggered, this, &TSqlForm::Clear);
    FRunAction = new QAction(QStringLiteral("Run"), this);
    FRunAction->setToolTip(QStringLiteral("Execute"));
    FRunAction->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
    // The shortcut works while focus is anywhere inside this form (editor or grid), so F8 and F5
    // in another tab do not reach this form.
    FRunAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(FRunAction, &QAction::triggered, this, [this] { RunSql(); });
    // Also added to the form itself, so its shortcuts are live in the form's widget tree and not
    // only through the toolbar.
    addAction(FRunAction);
    auto* wrap = new QAction(QStringLiteral("Word Wrap"), this);
    wrap->setToolTip(QStringLiteral("Word Wrap"));
    wrap->setCheckable(true);
    AddButton(toolbar, load, "tbLoad");
    AddButton(toolbar, save, "tbSave");
    AddButton(toolbar, clear, "tbClear");
    AddButton(toolbar, FRunAction, "tbRun");
    toolbar->addSeparator();
    AddButton(toolbar, wrap, "btnWrap");

    FEditor = new QPlainTextEdit(this);
    FEditor->setObjectName(QStringLiteral("edtSql"));
    // Starts unwrapped, which matches the Word Wrap action's initial unchecked state.
    FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    FEditor->setFont(mono);
    FHighlighter = new TSqlHighlighter(FEditor->document());
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        FEditor->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });

    FGridPanel = new QWidget(this);
    FGridPanel->setObjectName(QStringLiteral("pnlGrid"));
    auto* gridLayout = new QVBoxLayout(FGridPanel);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    FGrid = new TPanDBGrid(FGridPanel);
    FGrid->setObjectName(QStringLiteral("SqlGrid"));
    gridLayout->addWidget(FGrid);

    FInfoPanel = new QWidget(this);
    FInfoPanel->setObjectName(QStringLiteral("pnlInfo"));
    auto* infoLayout = new QVBoxLayout(FInfoPanel);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    FInfo = new QTextEdit(FInfoPanel);
    FInfo->setObjectName(QStringLiteral("memInfo"));
    FInfo->setReadOnly(true);
    infoLayout->addWidget(FInfo);

    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    // Both panels share the lower area; ShowGrid keeps exactly one of them visible.
    lowerLayout->addWidget(FGridPanel);
    lowerLayout->addWidget(FInfoPanel);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(FEditor);
    splitter->addWidget(lower);
    // Extra height is shared 1:2, so the editor gets about a third and the results two thirds.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("SqlStatusBar"));
    FStatusBar->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);
    layout->addWidget(FStatusBar);
    ShowGrid(true);
}

TSqlForm::~TSqlForm() {
    // The run ends before anything it uses goes; the grid lets go of the model before it is freed.
    FRunner->Stop();
    FRunner->Wait();
    FGrid->SetResultModel(nullptr);
    FModel.reset();
}

std::string TSqlForm::SqlText() const { return FEditor->toPlainText().toStdString(); }

void TSqlForm::SetSqlText(const std::string& sql) {
    FEditor->setPlainText(QString::fromStdString(sql));
    // Cleared after setPlainText so that loaded or given text counts as saved and Modified is
    // false.
    FEditor->document()->setModified(false);
}

bool TSqlForm::Modified() const {
    // Whitespace-only text never counts as modified, so CanClose does not offer to save blank
    // text.
    return FEditor->document()->isModified() && !FEditor->toPlainText().trimmed().isEmpty();
}

bool TSqlForm::OpenFile() {
    const std::optional<std::string> file =
        TDialogs::Current().ChooseOpenFile(this, "Open Sql File", kSqlFilter, "sql");
    // Short-circuits: a cancelled chooser gives false without loading anything.
    return file && LoadFromFile(*file);
}

bool TSqlForm::LoadFromFile(const std::string& fileName) {
    std::string text;
    try {
        text = LoadScriptText(fileName);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), "");
        return false;
    }
    SetSqlText(text);
    FFileName = fileName;
    TMruList(SqlFileListKey(), 10).Add(fileName);
    return true;
}

bool TSqlForm::SaveToFile(const std::string& fileName) {
    try {
        // On a write error the message is shown, and FFileName and the modified flag stay as they
        // were.
        WriteFileAtomic(fileName, SqlText());
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), "");
        return false;
    }
    FFileName = fileName;
    FEditor->document()->setModified(false);
    TMruList(SqlFileListKey(), 10).Add(fileName);
    TDialogs::Current().ShowMessage(this, "Sql File \"" + fileName + "\" Saved");
    return true;
}

bool TSqlForm::Save(bool askName) {
    // Only completely empty text is refused here; text made only of whitespace is still saved.
    if (FEditor->toPlainText().isEmpty()) return false;
    std::string fileName = FFileName;
    // Example: Save(false) with FFileName "a.sql" writes there without asking; Save(true), or no
    // known file, opens the chooser, and cancelling it gives false.
    if (askName || fileName.empty()) {
        const std::optional<std::string> chosen = TDialogs::Current().ChooseSaveFile(this, "Save Sql", kSqlFilter, "sql");
        if (!chosen) return false;
        fileName = *chosen;
    }
    return SaveToFile(fileName);
}

void TSqlForm::Clear() { FEditor->clear(); }

bool TSqlForm::RunSql() {
    if (FBusy) return false;
    // QTextCursor::selectedText marks line breaks with the paragraph separator U+2029; they become
    // "\n" so that the SQL has ordinary line breaks.
    const QString selection = FEditor->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Prepare gets the whole text, the selection and a callback that asks for each macro left; an
    // empty result (for example a cancelled question) starts nothing.
    const std::optional<std::string> sql = TSqlRunner::Prepare(
        SqlText(), selection.toStdString(), [this](const std::string& name) {
            return TDialogs::Current().PromptText(this, "Set Value", "Enter value for \"" + name + "\"", "");
        });
    if (!sql) return false;
    return RunText(*sql);
}

bool TSqlForm::RunText(const std::string& sql) {
    // Nothing starts for blank SQL or while a run is going.
    if (FBusy || Trim(sql).empty()) return false;
    Start(sql);
    return true;
}

void TSqlForm::Start(const std::string& sql) {
    // Called while FBusy is still false, so DropResult may close an idle connection that is not in
    // a transaction before the new run starts.
    DropResult();
    FInfo->clear();
    FStatusBar->clearMessage();
    FBusy = true;
    // Each run gets a new number, which its finish callback captures; OnRunFinished handles only
    // the notice whose number equals FRun.
    const unsigned run = ++FRun;
    // Run stays disabled until OnRunFinished re-enables it.
    FRunAction->setEnabled(false);
    // The worker's calls come back to this form through its event queue; the queue drops them
    // when the form is gone, and the form never goes before the worker has ended.
    FRunner->Start(
        sql,
        [this](const std::string& message) {
            // The message is captured by value as a QString, so the queued call never refers to
            // the worker's string after the callback returns.
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromStdString(message)] { FStatusBar->showMessage(text); },
                Qt::QueuedConnection);
        },
        [this, run] { QMetaObject::invokeMethod(this, [this, run] { OnRunFinished(run); }, Qt::QueuedConnection); });
}

void TSqlForm::Stop() {
    // Does nothing when no run is going.
    if (FBusy) FRunner->Stop();
}

bool TSqlForm::WaitForRun(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (FBusy && !deadline.hasExpired()) {
        // Queued events are handled here, so the run's finish notice reaches OnRunFinished, which
        // clears FBusy; each pass lasts at most 20 ms.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // While the worker is still running, the loop sleeps briefly so it does not spin; once the
        // worker has stopped, only the queued notice is awaited.
        if (FBusy && FRunner->Running()) QThread::msleep(2);
    }
    return !FBusy;
}

void TSqlForm::OnRunFinished(unsigned run) {
    // Example: CanClose calls OnRunFinished(FRun) directly and clears FBusy; when the queued
    // notice for the same run arrives later, it returns here.
    if (!FBusy || run != FRun) return;  // already shown (CanClose waited for it)
    TRunOutcome outcome = FRunner->TakeOutcome();
    FBusy = false;
    FRunAction->setEnabled(true);
    FSeconds = outcome.Seconds;
    if (outcome.Kind == TRunKind::Query && !outcome.Failed) {
        // The model takes ownership of the result set; a model is made only for a query that did
        // not fail.
        FModel = std::make_unique<TResultModel>(std::move(outcome.Result));
        // rowsInserted fires as the grid fetches further blocks, so the record count in the status
        // bar keeps up.
        connect(FModel.get(), &TResultModel::rowsInserted, this, &TSqlForm::ShowRecordStatus);
        connect(FModel.get(), &TResultModel::FetchFailed, this, [this](const QString& message) {
            AppendInfo(message + QStringLiteral("\n"), true);
            FInfoPanel->show();
        });
        FGrid->SetResultModel(FModel.get());
        ShowGrid(true);
        ShowRecordStatus();
    } else {
        ShowGrid(false);
        // Messages are appended in order: the error in red, then "Stopped.", then the affected
        // count of a script.
        if (outcome.Failed) AppendInfo(QString::fromStdString(outcome.Error) + QStringLiteral("\n"), true);
        if (outcome.Stopped) AppendInfo(QStringLiteral("Stopped."), false);
        if (outcome.Kind == TRunKind::Script)
            AppendInfo(QString::number(outcome.Affected) + QStringLiteral(" Affected"), false);
        FStatusBar->showMessage(Seconds(outcome.Seconds) + QStringLiteral(" seconds. "));
    }
    emit RunFinished();
}

void TSqlForm::ShowRecordStatus() {
    if (!FModel) return;
    // The count is the model's current row count, which grows as more rows are fetched.
    FStatusBar->showMessage(QString::number(FModel->rowCount()) + QStringLiteral(" record(s)  ") + Seconds(FSeconds) +
                            QStringLiteral(" second(s)"));
}

void TSqlForm::DropResult() {
    // The grid is detached even when there is no model, so it never points at a freed model.
    FGrid->SetResultModel(nullptr);
    if (!FModel) return;
    FModel.reset();
    // The connection is closed only when no run is using it and no open transaction would be lost.
    if (!FBusy && !FConnection->InTransaction()) {
        try {
            FConnection->Close();
        } catch (const std::exception&) {
            // Closing only lets go of the table files; the next run opens the connection again.
        }
    }
}

void TSqlForm::ShowGrid(bool grid) {
    FGridPanel->setVisible(grid);
    FInfoPanel->setVisible(!grid);
}

void TSqlForm::AppendInfo(const QString& text, bool error) {
    QTextCursor cursor(FInfo->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    // An error is red; other text uses the palette's text colour, so it follows the current style.
    format.setForeground(error ? QColor(Qt::red) : FInfo->palette().color(QPalette::Text));
    // A new block is started only when text is already there, so the first message has no blank
    // line before it.
    if (!FInfo->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(text, format);
}

void TSqlForm::ShowInfo(const std::string& text, bool error) {
    // The current result is dropped and the panel cleared, so the given text is the only message
    // shown.
    DropResult();
    FInfo->clear();
    AppendInfo(QString::fromStdString(text), error);
    ShowGrid(false);
}

bool TSqlForm::CanClose() {
    if (FBusy) {
        if (!TDialogs::Current().Confirm(this, "The query is still running. Stop it?")) return false;
        // The form waits for the run to stop, then handles the outcome at once, because the queued
        // notice would arrive only after the close.
        FRunner->Stop();
        FRunner->Wait();
        OnRunFinished(FRun);
    }
    if (!Modified()) return true;
    // Yes saves to the known file without asking for a name, and the tab closes only if that save
    // succeeds.
    switch (TDialogs::Current().AskYesNoCancel(this, "Save changes to the query?")) {
        case TDialogs::TAnswer::Yes: return Save(false);
        case TDialogs::TAnswer::No: return true;
        case TDialogs::TAnswer::Cancel: return false;
    }
    // Reached only for an answer outside the three cases.
    return false;
}

std::unique_ptr<QDialog> TSqlForm::NewQueryDialog(const TUniConnection& destination, const std::string& sql,
                                                  QWidget* parent) {
    // The dialog gets a clone, so its runs and open result never share the destination connection.
    auto dialog = std::make_unique<TSqlDialog>(CloneConnection(destination), parent);
    dialog->Form()->SetSqlText(sql);
    // The run starts at once; its rows appear only when the queued finish notice is handled inside
    // exec's event loop.
    dialog->Form()->RunText(sql);
    return dialog;
}

void TSqlForm::ShowQueryModal(const TUniConnection& destination, const std::string& sql, QWidget* parent) {
    // The temporary dialog is destroyed when exec returns; its form's destructor then stops and
    // waits for any run still going.
    NewQueryDialog(destination, sql, parent)->exec();
}

TSqlDialog::TSqlDialog(std::unique_ptr<TUniConnection> connection, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SqlDialog"));
    setWindowTitle(QStringLiteral("Query"));
    FForm = new TSqlForm(std::move(connection), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FForm);
    resize(800, 600);
}

void TSqlDialog::reject() {
    // Escape and the close button both come here; the dialog stays open when the form refuses to
    // close.
    if (FForm->CanClose()) QDialog::reject();
}

}  // namespace dalvera
