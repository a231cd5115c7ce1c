/*
 * Builds the wizard pages in code. TWizardDlg lays out a step list on the left, a body layout for
 * the page's own controls, and a row of Back, Next and Cancel buttons that only emit the back,
 * next and cancelled signals. Each page subclass fills Body() with controls whose object names are
 * the ones the UI packages look up. TOutputDlg replaces Next and Cancel with Stop, Save Session,
 * View and Close, and switches them between a running and a finished state. SelectSourceFileType
 * asks for the source type in a modal dialog.
 */
#include "ui/UWizardPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>

namespace dalvera {

namespace {

// Sets the object name and hands back the same pointer, so a widget is built and named in one
// expression.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* SmallButton(const char* caption, const char* name, const char* hint = nullptr) {
    auto* button = Named(new QPushButton(QString::fromLatin1(caption)), name);
    // Auto-default is off so the button does not become the default button when it takes focus.
    button->setAutoDefault(false);
    if (hint != nullptr) button->setToolTip(QString::fromLatin1(hint));
    // The width is capped at the caption's text advance plus 28 pixels, which keeps "..." buttons
    // narrow next to their boxes.
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
    return button;
}

QComboBox* Combo(const char* name, std::initializer_list<const char*> items) {
    auto* box = Named(new QComboBox, name);
    // Items are read as UTF-8.
    for (const char* item : items) box->addItem(QString::fromUtf8(item));
    return box;
}

// A file box with its "..." chooser button (named box name + "Browse").
QWidget* FileRow(QLineEdit* edit, const char* buttonName) {
    // The button gets buttonName exactly as passed. The row widget becomes the common parent of
    // edit and button, which is how the destination package finds btnSqlFile from edtSqlFile.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Zero margins keep the row aligned with plain controls in the same grid, and the edit takes
    // all spare width.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(SmallButton("...", buttonName));
    return row;
}

}  // namespace

TWizardDlg::TWizardDlg(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    // The step list is display only: it takes no focus, allows no selection and has a fixed width
    // of 170 pixels.
    FSteps = Named(new QListWidget, "lstSteps");
    FSteps->setFocusPolicy(Qt::NoFocus);
    FSteps->setSelectionMode(QAbstractItemView::NoSelection);
    FSteps->setFixedWidth(170);
    FSteps->setWordWrap(true);
    FSteps->setSpacing(3);

    // Subclasses add their controls to this layout through Body().
    FBody = new QVBoxLayout;
    FButtonRow = new QWidget;
    auto* buttons = new QHBoxLayout(FButtonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The leading stretch pushes the buttons to the right edge.
    buttons->addStretch(1);
    FBack = Named(new QPushButton(tr("Back")), "btnBack");
    FNext = Named(new QPushButton(tr("Next")), "btnNext");
    FCancel = Named(new QPushButton(tr("Cancel")), "btnCancel");
    for (QPushButton* b : {FBack, FNext, FCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // The buttons only forward to signals; moving between pages is left to whatever receives them.
    connect(FBack, &QPushButton::clicked, this, &TWizardDlg::back);
    connect(FNext, &QPushButton::clicked, this, &TWizardDlg::next);
    connect(FCancel, &QPushButton::clicked, this, &TWizardDlg::cancelled);

    // The body sits over the button row on the right and takes all spare height.
    auto* right = new QVBoxLayout;
    right->addLayout(FBody, 1);
    right->addWidget(FButtonRow);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(FSteps);
    outer->addLayout(right, 1);
}

// Each added button is inserted just before Back, so buttons added in turn line up in call order
// to its left.
QPushButton* TWizardDlg::AddButton(const QString& caption, const QString& objectName) {
    auto* button = new QPushButton(caption);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    // The cast relies on the button row's layout being the QHBoxLayout made in the constructor.
    auto* layout = static_cast<QHBoxLayout*>(FButtonRow->layout());
    layout->insertWidget(layout->indexOf(FBack), button);
    return button;
}

// Each item shows the step name over its comment. The step at position is bold in the normal text
// color, and the others are drawn in the palette's disabled text color.
void TWizardDlg::SetSteps(const std::vector<TStep>& steps, int position) {
    FSteps->clear();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(steps[i].Name + "\n" + steps[i].Comment), FSteps);
        QFont font = item->font();
        font.setBold(static_cast<int>(i) == position);
        item->setFont(font);
        if (static_cast<int>(i) != position) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // An out-of-range position, such as -1, leaves every item grey and the caption as it was.
    if (position >= 0 && position < static_cast<int>(steps.size()))
        FCaption = QString::fromStdString(steps[static_cast<std::size_t>(position)].Name);
}

TOpenTxtDlg::TOpenTxtDlg(QWidget* parent) : TWizardDlg(QStringLiteral("TOpenTxtDlg"), parent) {
    auto* fileBox = new QGroupBox(tr("Open a file"));
    auto* fileLayout = new QVBoxLayout(fileBox);
    // The object names on this page match those that TTxtFileChoiceUIPackage and
    // TTxtParseUIPackage require.
    fileLayout->addWidget(FileRow(Named(new QLineEdit, "edtDataFile"), "btnDataFile"));
    fileLayout->addWidget(Named(new QLabel(tr("File Size:")), "lblFileSize"));
    Body()->addWidget(fileBox);

    auto* options = new QGroupBox(tr("Options:"));
    auto* grid = new QGridLayout(options);
    grid->addWidget(new QLabel(tr("Encoding")), 0, 0);
    grid->addWidget(Combo("cbbEncoding", {"Auto Detect", "Ansi", "UTF-8", "Unicode", "Unicode Big Endian"}), 0, 1);
    grid->addWidget(new QLabel(tr("Delimiter")), 1, 0);
    grid->addWidget(Combo("cbbDelimiter", {",", "|", "#", "TAB", "WHITESPACE"}), 1, 1);
    grid->addWidget(SmallButton("...", "btnDelimiterCustom", "Custom Delimiter"), 1, 2);
    grid->addWidget(new QLabel(tr("Quoted By")), 2, 0);
    grid->addWidget(Combo("cbbQuote", {"\"", "'"}), 2, 1);
    grid->addWidget(SmallButton("...", "btnQuoteCustom", "Custom Quote Char"), 2, 2);
    grid->addWidget(Named(new QCheckBox(tr("Field Name In File Header")), "chkHeader"), 0, 3, 1, 2);
    grid->addWidget(Named(new QCheckBox(tr("Has Multi-Line Record")), "chkMultiLine"), 1, 3, 1, 2);
    grid->addWidget(Named(new QLabel(tr("Column Count")), "lblFieldCount"), 2, 3);
    auto* count = Named(new QSpinBox, "edtFieldCount");
    // The column count stays disabled until the parse package enables it from the view.
    count->setRange(0, 100000);
    count->setEnabled(false);
    grid->addWidget(count, 2, 4);
    grid->addWidget(new QLabel(tr("Start At Row ")), 3, 0);
    auto* start = Named(new QSpinBox, "edtStartRow");
    // The range of 1 to 100 holds only until the parse package sets the view's maximum.
    start->setRange(1, 100);
    grid->addWidget(start, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    Body()->addWidget(options);

    Body()->addWidget(new QLabel(tr("Show Top 100 Rows ")));
    auto* data = Named(new QPlainTextEdit, "edtFileData");
    data->setReadOnly(true);
    // No wrapping and a fixed-width font keep each record on one line with its fields lined up.
    data->setLineWrapMode(QPlainTextEdit::NoWrap);
    data->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Body()->addWidget(data, 1);
}

TOpenFolderDlg::TOpenFolderDlg(QWidget* parent) : TWizardDlg(QStringLiteral("TOpenFolderDlg"), parent) {
    auto* folderBox = new QGroupBox(tr("Data Folder"));
    auto* grid = new QGridLayout(folderBox);
    grid->addWidget(FileRow(Named(new QLineEdit, "edtDataFolder"), "btnDataFolder"), 0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("Filter")), 1, 0);
    // Editable, so the user may type a pattern that is not listed.
    auto* filter = Combo("cbbFilter", {"*.txt", "*.csv", "*.tsv", "*.dat", "*.*"});
    filter->setEditable(true);
    grid->addWidget(filter, 1, 1);
    grid->addWidget(Named(new QCheckBox(tr("Recursive Folders")), "chkRecursive"), 1, 2);
    grid->addWidget(Named(new QCheckBox(tr("FileName As Column")), "chkFileNameAsColumn"), 2, 1);
    grid->addWidget(Named(new QCheckBox(tr("Without File Ext")), "chkWithoutExt"), 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    Body()->addWidget(folderBox);

    auto* preview = new QGroupBox(tr("Preview"));
    auto* previewLayout = new QGridLayout(preview);
    auto* button = Named(new QPushButton(tr("Preview")), "btnPreview");
    button->setAutoDefault(false);
    previewLayout->addWidget(button, 0, 0);
    previewLayout->addWidget(Named(new QLabel(tr("Files :")), "lblFileCount"), 0, 1);
    auto* hint = Named(new QLabel, "hintPreview");
    // The folder package sets this label's text and clears it again after five seconds.
    hint->setStyleSheet(QStringLiteral("color: #a05000;"));
    previewLayout->addWidget(hint, 0, 2);
    auto* first = Named(new QLabel(tr("First File :")), "lblFirstFile");
    // The first file's path can be selected and copied with the mouse.
    first->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewLayout->addWidget(first, 1, 0, 1, 3);
    previewLayout->setColumnStretch(2, 1);
    Body()->addWidget(preview);

    auto* move = new QGroupBox(tr("After Converting"));
    auto* moveLayout = new QGridLayout(move);
    moveLayout->addWidget(Named(new QCheckBox(tr("After Converting, move successful files to another folder")), "chkMoveFiles"),
                          0, 0, 1, 2);
    moveLayout->addWidget(Named(new QLabel(tr("Move To Folder")), "lblMoveToFolder"), 1, 0);
    auto* target = Named(new QLineEdit, "edtMoveToFolder");
    moveLayout->addWidget(FileRow(target, "btnMoveToFolder"), 1, 1);
    moveLayout->setColumnStretch(1, 1);
    Body()->addWidget(move);
    Body()->addStretch(1);
}

TSetTableDlg::TSetTableDlg(QWidget* parent) : TWizardDlg(QStringLiteral("TSetTableDlg"), parent) {
    auto* grid = new QGridLayout;
    grid->addWidget(Named(new QLabel(tr("Schema")), "lblDestSchema"), 0, 0);
    grid->addWidget(Named(new QComboBox, "cbbDestSchema"), 0, 1);
    grid->addWidget(new QLabel(tr("Table")), 1, 0);
    grid->addWidget(Named(new QComboBox, "cbbDestTable"), 1, 1);
    grid->addWidget(SmallButton("New", "btnNewTable", "Create New Table"), 1, 2);
    grid->addWidget(SmallButton("Refresh", "btnRefreshTables", "Refresh Tables"), 1, 3);
    grid->addWidget(new QLabel(tr("Load Type ")), 2, 0);
    grid->addWidget(Combo("cbbLoadType", {"Append", "Replace", "Update", "Upsert"}), 2, 1);
    auto* pack = Named(new QCheckBox(tr("Pack after Replace")), "cbPackAfterReplace");
    pack->setToolTip(tr("After a Replace that stored every row, remove the old records from the table files"));
    // Pack, SQL file and SQL encoding all start disabled; the destination package enables them
    // from the view.
    pack->setEnabled(false);
    grid->addWidget(pack, 2, 2, 1, 2);
    grid->addWidget(Named(new QLabel(tr("Update Key")), "lblUpdateKey"), 3, 0);
    grid->addWidget(Named(new QComboBox, "cbbUpdateKey"), 3, 1);
    grid->setColumnStretch(1, 1);
    Body()->addLayout(grid);

    Body()->addWidget(new QLabel(tr("Columns Map")));
    // The five columns are the indices the field-map package uses: 0 Include, 1 File Column, 2
    // Table Field, 3 Format and 4 NULLIF.
    auto* fields = Named(new QTableWidget(0, 5), "grdFields");
    fields->setHorizontalHeaderLabels({tr("Include"), tr("File Column"), tr("Table Field"), tr("Date/Number Format"), tr("NULLIF")});
    // Rows are 12 pixels taller than the font so the combo boxes placed in columns 2 and 3 fit.
    fields->verticalHeader()->setDefaultSectionSize(fields->fontMetrics().height() + 12);
    fields->horizontalHeader()->setStretchLastSection(true);
    fields->setColumnWidth(0, 60);
    fields->setColumnWidth(1, 150);
    fields->setColumnWidth(2, 150);
    fields->setColumnWidth(3, 170);
    Body()->addWidget(fields, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(Named(new QPushButton(tr("Select All")), "btnSelectAll"));
    row->addWidget(Named(new QPushButton(tr("Select None")), "btnSelectNone"));
    row->addStretch(1);
    Body()->addLayout(row);

    auto* sql = new QHBoxLayout;
    sql->addWidget(Named(new QCheckBox(tr("Save To SQL File")), "chkSaveToSql"));
    auto* sqlFile = Named(new QLineEdit, "edtSqlFile");
    sqlFile->setEnabled(false);
    sql->addWidget(FileRow(sqlFile, "btnSqlFile"), 1);
    sql->addWidget(new QLabel(tr("Encoding")));
    // This cbbEncoding holds the SQL file encoding and is a different widget from the one on the
    // text page.
    auto* encoding = Combo("cbbEncoding", {"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode"});
    encoding->setEnabled(false);
    sql->addWidget(encoding);
    Body()->addLayout(sql);
}

TPreviewSummaryDlg::TPreviewSummaryDlg(QWidget* parent) : TWizardDlg(QStringLiteral("TPreviewSummaryDlg"), parent) {
    Body()->addWidget(new QLabel(tr("Summary")));
    auto* summary = Named(new QPlainTextEdit, "memSummary");
    summary->setReadOnly(true);
    summary->setLineWrapMode(QPlainTextEdit::NoWrap);
    Body()->addWidget(summary, 1);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(5, 1);
    grid->addWidget(new QLabel(tr("Convert Rows ")), 0, 0);
    grid->addWidget(Combo("cbbConvertRows", {"All", "Part"}), 0, 1);
    auto* rows = Named(new QSpinBox, "edtConvertRows");
    // The row and skip boxes and the skip label start hidden, and the rows package shows them for
    // a partial conversion. Ranges up to INT_MAX match the clamp in SetSpin.
    rows->setRange(0, INT_MAX);
    rows->setVisible(false);
    grid->addWidget(rows, 0, 2);
    auto* skipLabel = Named(new QLabel(tr("Skip Rows")), "lblSkipRows");
    skipLabel->setVisible(false);
    grid->addWidget(skipLabel, 0, 3);
    auto* skip = Named(new QSpinBox, "edtSkipRows");
    skip->setRange(0, INT_MAX);
    skip->setVisible(false);
    grid->addWidget(skip, 0, 4);
    grid->addWidget(new QLabel(tr("Errors to allow")), 1, 0);
    auto* errors = Named(new QSpinBox, "edtErrorsToAllow");
    errors->setRange(0, INT_MAX);
    grid->addWidget(errors, 1, 1);
    grid->addWidget(new QLabel(tr("Log File")), 2, 0);
    auto* log = Named(new QLineEdit, "edtLogFile");
    // Read-only, so the log file is set only through its chooser button.
    log->setReadOnly(true);
    grid->addWidget(FileRow(log, "btnLogFile"), 2, 1, 1, 5);
    Body()->addLayout(grid);

    Body()->addWidget(new QLabel(tr("Preview")));
    auto* preview = Named(new QTableWidget, "grdPreview");
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row header is hidden because the preview package puts row numbers in column 0.
    preview->verticalHeader()->setVisible(false);
    preview->verticalHeader()->setDefaultSectionSize(preview->fontMetrics().height() + 8);
    // The preview gets twice the spare height the summary gets.
    Body()->addWidget(preview, 2);
}

void TPreviewSummaryDlg::ShowSummary(const std::string& description) {
    // The memo is made in the constructor, so this lookup finds it.
    findChild<QPlainTextEdit*>(QStringLiteral("memSummary"))->setPlainText(QString::fromStdString(description));
}

TOutputDlg::TOutputDlg(bool batch, QWidget* parent)
    : TWizardDlg(batch ? QStringLiteral("TOutputAllDlg") : QStringLiteral("TOutputDlg"), parent) {
    Body()->addWidget(new QLabel(tr("Output")));
    auto* output = Named(new QPlainTextEdit, "memOutput");
    output->setReadOnly(true);
    output->setLineWrapMode(QPlainTextEdit::NoWrap);
    Body()->addWidget(output, 1);
    if (batch) {
        // The files of the run above the progress of the current file.
        auto* files = new QHBoxLayout;
        // pbBatch, lblBatchPercent, lblBatchMessage and lblBatchNotify exist only on the batch
        // page.
        auto* bar = Named(new QProgressBar, "pbBatch");
        bar->setTextVisible(false);
        files->addWidget(bar, 1);
        files->addWidget(Named(new QLabel(QStringLiteral("0%")), "lblBatchPercent"));
        Body()->addLayout(files);
        auto* fileLabels = new QHBoxLayout;
        fileLabels->addWidget(Named(new QLabel, "lblBatchMessage"), 1);
        fileLabels->addWidget(Named(new QLabel, "lblBatchNotify"));
        Body()->addLayout(fileLabels);
    }
    auto* progress = new QHBoxLayout;
    auto* bar = Named(new QProgressBar, "pbConvert");
    bar->setTextVisible(false);
    progress->addWidget(bar, 1);
    progress->addWidget(Named(new QLabel(QStringLiteral("0%")), "lblPercent"));
    Body()->addLayout(progress);
    auto* labels = new QHBoxLayout;
    labels->addWidget(Named(new QLabel, "lblMessage"), 1);
    labels->addWidget(Named(new QLabel, "lblNotify"));
    Body()->addLayout(labels);

    // Next and Cancel are hidden rather than deleted, so they stay in the button row.
    NextButton()->hide();
    CancelButton()->hide();
    // Added in this order before Back, the buttons then read Stop, Save Session, View, Back, and
    // Close follows.
    FStop = AddButton(tr("Stop"), QStringLiteral("btnStop"));
    FSaveSession = AddButton(tr("Save Session"), QStringLiteral("btnSaveSession"));
    FView = AddButton(tr("View"), QStringLiteral("btnView"));
    // Close goes after Back, where Next is on the other pages.
    FClose = new QPushButton(tr("Close"), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    FClose->setAutoDefault(false);
    FClose->setToolTip(tr("Close wizard and see import results"));
    // insertWidget moves Close from the page into the button row, right after Back.
    auto* layout = static_cast<QHBoxLayout*>(BackButton()->parentWidget()->layout());
    layout->insertWidget(layout->indexOf(BackButton()) + 1, FClose);
    // The page starts in the finished state, with Stop disabled.
    SetFinished();
}

// While running, only Stop is usable; Back, Close, Save Session and View stay disabled until
// SetFinished.
void TOutputDlg::SetRunning() {
    for (QPushButton* b : {BackButton(), FClose, FSaveSession, FView}) b->setEnabled(false);
    FStop->setEnabled(true);
}

void TOutputDlg::SetFinished() {
    for (QPushButton* b : {BackButton(), FClose, FSaveSession, FView}) b->setEnabled(true);
    FStop->setEnabled(false);
}

std::string SelectSourceFileType(QWidget* parent) {
    // The dialog lives on the stack and owns its widgets through their layouts, so from can still
    // be read after exec returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TSelectSourceFileTypeDlg"));
    dialog.setWindowTitle(QObject::tr("Select Convert Type"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* group = new QGroupBox(QObject::tr("Source Type"));
    auto* form = new QFormLayout(group);
    auto* from = new QComboBox;
    from->setObjectName(QStringLiteral("cbbFrom"));
    from->addItem(QStringLiteral("File"));
    from->addItem(QStringLiteral("Url"));
    from->setCurrentIndex(0);
    form->addRow(QObject::tr("From"), from);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The width is fixed at 300, and the height comes from the size hint.
    dialog.resize(300, dialog.sizeHint().height());
    // A cancelled dialog returns an empty string; otherwise the chosen item's text, "File" or
    // "Url", is returned.
    if (dialog.exec() != QDialog::Accepted) return {};
    return from->currentText().toStdString();
}

}  // namespace dalvera
