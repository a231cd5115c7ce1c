/*
 * Implements the task scheduler dialog and its task wizard on top of TTaskScheduler. TTaskListForm
 * reads the tasks into FTasks and builds one list row per task in the same order, so a row's index
 * is also the task's index in FTasks; selection, the buttons and every command rely on that match.
 * New Task and Properties open a TNewTaskWizard through the replaceable FRunWizard and re-read the
 * list only when the wizard was accepted. The wizard turns its controls into a TTaskTrigger in
 * Task(), which clears the fields the chosen kind does not use, and Finish checks, confirms and
 * saves before it accepts.
 */
#include "ui/UTaskListForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "ui/UDialogs.h"

namespace dalvera {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The trigger choices in the order of TTriggerKind.
const char* const kTriggerNames[] = {"Once", "Daily", "Weekly", "Monthly", "At system start-up"};
// The weekday boxes as shown, Monday first, with their cron day numbers.
const std::pair<const char*, int> kWeekdayBoxes[] = {{"chkMon", 1}, {"chkTue", 2}, {"chkWed", 3}, {"chkThu", 4},
                                                     {"chkFri", 5}, {"chkSat", 6}, {"chkSun", 0}};
// Indexed by cron day number with Sunday at 0, so each box's day picks its caption: {"chkSun", 0}
// gets "Sun".
const char* const kWeekdayCaptions[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The field at its natural width, the rest of the row left empty.
QHBoxLayout* Compact(QWidget* field) {
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addStretch(1);
    return row;
}

// A push button in a dialog is auto-default otherwise, so Enter would click whichever button has
// focus; with this off, Enter goes to the dialog's default button instead.
QPushButton* Button(const char* caption, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(caption));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TNewTaskWizard::TNewTaskWizard(const TTaskScheduler& scheduler, QWidget* parent)
    : QDialog(parent), FScheduler(scheduler) {
    setObjectName(QStringLiteral("TNewTaskWizard"));
    setWindowTitle(tr("New Task"));
    FName = new QLineEdit;
    FName->setObjectName(QStringLiteral("edtTaskName"));
    FProgram = new QLineEdit;
    FProgram->setObjectName(QStringLiteral("edtProgram"));
    auto* choose = Button("...", "btnProgram");
    choose->setToolTip(tr("Choose the batch script to run"));
    // Wide enough for the three dots plus 24 pixels of padding.
    choose->setFixedWidth(choose->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    connect(choose, &QPushButton::clicked, this, [this] { ChooseProgram(); });
    auto* programRow = new QHBoxLayout;
    programRow->addWidget(FProgram, 1);
    programRow->addWidget(choose);

    FTrigger = new QComboBox;
    FTrigger->setObjectName(QStringLiteral("cbbTrigger"));
    // Items are added in kTriggerNames order, so a combo index cast to TTriggerKind gives the
    // kind; Edit, Task and UpdateTriggerControls all depend on this.
    for (const char* name : kTriggerNames) FTrigger->addItem(QString::fromLatin1(name));
    FDate = new QDateEdit;
    FDate->setObjectName(QStringLiteral("dtDate"));
    FDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    FDate->setCalendarPopup(true);
    FTime = new QTimeEdit;
    FTime->setObjectName(QStringLiteral("tmTime"));
    FTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // Room for the text beside the arrows and the calendar button, which the size hints leave out.
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00"));
    FDate->setMinimumWidth(digits + 48);
    FTime->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 48);
    auto* weekdayRow = new QHBoxLayout;
    // Boxes are laid out Monday first but stored by cron day, so bit d of a trigger's Weekdays
    // belongs to FWeekdays[d]; chkSun is added last to the row yet stored at index 0.
    FWeekdays.assign(7, nullptr);
    for (const auto& [name, day] : kWeekdayBoxes) {
        auto* box = new QCheckBox(QString::fromLatin1(kWeekdayCaptions[day]));
        box->setObjectName(QString::fromLatin1(name));
        FWeekdays[static_cast<std::size_t>(day)] = box;
        weekdayRow->addWidget(box);
    }
    weekdayRow->addStretch(1);
    FDayOfMonth = new QSpinBox;
    FDayOfMonth->setObjectName(QStringLiteral("spnDayOfMonth"));
    FDayOfMonth->setRange(1, 31);

    auto* form = new QFormLayout;
    form->addRow(tr("Task name"), FName);
    form->addRow(tr("Program"), programRow);
    form->addRow(tr("Run"), Compact(FTrigger));
    form->addRow(tr("Date"), Compact(FDate));
    form->addRow(tr("Time"), Compact(FTime));
    form->addRow(tr("Days of the week"), weekdayRow);
    form->addRow(tr("Day of the month"), Compact(FDayOfMonth));

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(tr("Finish"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, [this] { Finish(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    layout->setSpacing(14);

    // A new task runs every day at the next full hour, from today.
    const QDateTime now = QDateTime::currentDateTime();
    FDate->setDate(now.date());
    // The hour is truncated, then one hour added: at 14:37 the time becomes 15:00. After 23:00 the
    // addition wraps to 00:00 while the date stays today.
    FTime->setTime(QTime(now.time().hour(), 0).addSecs(3600));
    FTrigger->setCurrentIndex(static_cast<int>(TTriggerKind::Daily));
    FDayOfMonth->setValue(now.date().day());
    // The index was set before this connection exists, so the call below sets the enabled states
    // for the starting kind by hand.
    connect(FTrigger, &QComboBox::currentIndexChanged, this, [this] { UpdateTriggerControls(); });
    UpdateTriggerControls();
    setMinimumWidth(520);
}

void TNewTaskWizard::SetProgram(const std::string& program) {
    FProgram->setText(Q(program));
    // A name is derived from the program only when the name field is blank, so a name the user
    // typed is kept.
    if (FName->text().trimmed().isEmpty()) FName->setText(Q(ChangeFileExt(ExtractFileName(program), "")));
}

void TNewTaskWizard::Edit(const TScheduledTask& task) {
    // The original name is kept so that Finish replaces this task even when the user renames it.
    FEditing = task.Name;
    setWindowTitle(tr("Task Properties"));
    FName->setText(Q(task.Name));
    FProgram->setText(Q(task.Program));
    const TTaskTrigger& t = task.Trigger;
    FTrigger->setCurrentIndex(static_cast<int>(t.Kind));
    // The date is loaded only for a Once task and the time for every kind but AtStartup; other
    // kinds keep the defaults set by the constructor.
    if (t.Kind == TTriggerKind::Once) FDate->setDate(QDate(t.Year, t.Month, t.Day));
    if (t.Kind != TTriggerKind::AtStartup) FTime->setTime(QTime(t.Hour, t.Minute));
    // Every weekday box is set from its bit whatever the kind, so a non-Weekly task simply clears
    // or keeps boxes that stay disabled.
    for (int d = 0; d < 7; ++d) FWeekdays[static_cast<std::size_t>(d)]->setChecked((t.Weekdays & (1u << d)) != 0);
    if (t.Kind == TTriggerKind::Monthly) FDayOfMonth->setValue(t.DayOfMonth);
}

TScheduledTask TNewTaskWizard::Task() const {
    TScheduledTask task;
    task.Name = Trim(FName->text().toStdString());
    task.Program = Trim(FProgram->text().toStdString());
    TTaskTrigger& t = task.Trigger;
    // Depends on the combo items following TTriggerKind order.
    t.Kind = static_cast<TTriggerKind>(FTrigger->currentIndex());
    t.Year = FDate->date().year();
    t.Month = FDate->date().month();
    t.Day = FDate->date().day();
    t.Hour = FTime->time().hour();
    t.Minute = FTime->time().minute();
    for (int d = 0; d < 7; ++d)
        if (FWeekdays[static_cast<std::size_t>(d)]->isChecked()) t.Weekdays |= static_cast<std::uint8_t>(1u << d);
    t.DayOfMonth = FDayOfMonth->value();
    // Only what the kind uses is kept, so that the task compares equal to what the crontab gives back.
    const TTaskTrigger defaults;
    if (t.Kind != TTriggerKind::Once) {
        t.Year = defaults.Year;
        t.Month = defaults.Month;
        t.Day = defaults.Day;
    }
    if (t.Kind == TTriggerKind::AtStartup) {
        t.Hour = defaults.Hour;
        t.Minute = defaults.Minute;
    }
    if (t.Kind != TTriggerKind::Weekly) t.Weekdays = defaults.Weekdays;
    if (t.Kind != TTriggerKind::Monthly) t.DayOfMonth = defaults.DayOfMonth;
    return task;
}

bool TNewTaskWizard::Finish() {
    const TScheduledTask task = Task();
    if (const std::string problem = TaskProblem(task); !problem.empty()) {
        // The form stays open with the problem shown, and nothing is saved.
        TDialogs::Current().ShowError(this, problem, {});
        return false;
    }
    // A Once task whose trigger has no next run after the current minute is refused before
    // anything is written.
    if (task.Trigger.Kind == TTriggerKind::Once && !task.Trigger.NextRun(TLocalMinute::Now())) {
        TDialogs::Current().ShowError(this, "The date and time of a task that runs once have passed.", {});
        return false;
    }
    try {
        // The question comes only when the name differs from the task being edited and another
        // task already has it; keeping an edited task's own name never asks. Exists and Save may
        // throw, and the catch below shows the error and keeps the form open.
        if (task.Name != FEditing && FScheduler.Exists(task.Name) &&
            !TDialogs::Current().Confirm(this, "A task with the name " + task.Name +
                                                   " already exists.  Do you want to replace it?"))
            return false;
        // The edited task's original name goes along (empty for a new task) so the scheduler knows
        // which line to replace.
        FScheduler.Save(task, FEditing);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return false;
    }
    // Accepting only after a successful save is what lets ShowWizard re-read the list only when
    // something changed.
    accept();
    return true;
}

void TNewTaskWizard::ChooseProgram() {
    const auto file = TDialogs::Current().ChooseOpenFile(this, "Choose the Program to Run",
                                                         "Batch Script (*.sh)|*.sh|All Files (*)|*", "sh");
    // A cancelled file dialog gives no file and leaves the form as it was.
    if (file) SetProgram(*file);
}

// The enabled controls match the fields Task() keeps for each kind.
void TNewTaskWizard::UpdateTriggerControls() {
    const auto kind = static_cast<TTriggerKind>(FTrigger->currentIndex());
    FDate->setEnabled(kind == TTriggerKind::Once);
    FTime->setEnabled(kind != TTriggerKind::AtStartup);
    for (QCheckBox* box : FWeekdays) box->setEnabled(kind == TTriggerKind::Weekly);
    FDayOfMonth->setEnabled(kind == TTriggerKind::Monthly);
}

TTaskListForm::TTaskListForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTaskListForm"));
    setWindowTitle(QStringLiteral("Task Scheduler"));
    FList = new QTreeWidget;
    FList->setObjectName(QStringLiteral("lvTasks"));
    FList->setHeaderLabels({tr("Name"), tr("Program"), tr("Schedule"), tr("Next Run Time")});
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setAllColumnsShowFocus(true);
    FList->header()->setStretchLastSection(false);
    FList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    FList->setColumnWidth(0, 150);
    FList->setColumnWidth(2, 220);
    FList->setColumnWidth(3, 130);
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // A double click goes to Properties, which acts only when exactly one row is selected.
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { Properties(); });

    auto* newTask = Button("New Task", "btnNewTask");
    auto* refresh = Button("Refresh", "btnRefresh");
    FProperties = Button("Properties", "btnProperties");
    FRun = Button("Run", "btnRun");
    FDelete = Button("Delete", "btnDelete");
    auto* close = Button("Close", "btnClose");
    connect(newTask, &QPushButton::clicked, this, [this] { NewTask(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(FProperties, &QPushButton::clicked, this, [this] { Properties(); });
    connect(FRun, &QPushButton::clicked, this, [this] { RunTask(); });
    connect(FDelete, &QPushButton::clicked, this, [this] { DeleteTasks(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    for (QPushButton* button : {newTask, refresh, FProperties, FRun, FDelete}) row->addWidget(button);
    row->addStretch(1);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    layout->addLayout(row);
    // The default runner shows the wizard modally; SetWizardRunner can replace it.
    FRunWizard = [](TNewTaskWizard& wizard) { wizard.exec(); };
    resize(860, 360);
    // With the list still empty this disables Properties, Run and Delete.
    UpdateButtons();
}

bool TTaskListForm::Refresh() {
    // Both are cleared before reading, so a failed read leaves an empty list rather than stale
    // rows that no longer match FTasks.
    FList->clear();
    FTasks.clear();
    bool read = true;
    try {
        FTasks = FScheduler.Tasks();
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        read = false;
    }
    // A time set with SetNow takes the place of the clock for every row's next run.
    const TLocalMinute now = FNow ? *FNow : TLocalMinute::Now();
    for (const TScheduledTask& task : FTasks) {
        // Items are appended in FTasks order, which keeps row i matching FTasks[i].
        auto* item = new QTreeWidgetItem(FList, {Q(task.Name), Q(task.Program), Q(task.Trigger.Describe()),
                                                 Q(task.Trigger.NextRunText(now))});
        item->setToolTip(1, Q(task.Program));
    }
    UpdateButtons();
    return read;
}

void TTaskListForm::Select(const std::vector<std::string>& names) {
    FList->clearSelection();
    // Each row is selected when its task's name appears in names; names that match no task are
    // ignored.
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        for (const std::string& name : names)
            if (FTasks[static_cast<std::size_t>(i)].Name == name) FList->topLevelItem(i)->setSelected(true);
}

std::vector<TScheduledTask> TTaskListForm::SelectedTasks() const {
    std::vector<TScheduledTask> tasks;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        if (FList->topLevelItem(i)->isSelected()) tasks.push_back(FTasks[static_cast<std::size_t>(i)]);
    return tasks;
}

void TTaskListForm::UpdateButtons() {
    // Properties and Run need exactly one selected task; Delete needs at least one.
    const std::size_t selected = SelectedTasks().size();
    FProperties->setEnabled(selected == 1);
    FRun->setEnabled(selected == 1);
    FDelete->setEnabled(selected > 0);
}

void TTaskListForm::ShowWizard(TNewTaskWizard& wizard) {
    FRunWizard(wizard);
    // The list is re-read only after an accepted wizard, that is, after a successful save.
    if (wizard.result() == QDialog::Accepted) Refresh();
}

void TTaskListForm::NewTask(const std::string& program) {
    TNewTaskWizard wizard(FScheduler, this);
    if (!program.empty()) wizard.SetProgram(program);
    ShowWizard(wizard);
}

void TTaskListForm::Properties() {
    const std::vector<TScheduledTask> selected = SelectedTasks();
    if (selected.size() != 1) return;
    TNewTaskWizard wizard(FScheduler, this);
    wizard.Edit(selected.front());
    ShowWizard(wizard);
}

void TTaskListForm::RunTask() {
    const std::vector<TScheduledTask> selected = SelectedTasks();
    if (selected.size() != 1) return;
    const TScheduledTask& task = selected.front();
    std::string log;
    try {
        // The log file is looked up before the start, so an error here stops the run before any
        // process is started.
        log = ScriptLogFile(task.Program);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
        return;
    }
    if (!TDialogs::Current().StartProcess(task.Program, {})) {
        TDialogs::Current().ShowError(this, "Cannot start \"" + task.Program + "\".", {});
        return;
    }
    TDialogs::Current().ShowMessage(this, "The task \"" + task.Name + "\" has been started. " +
                                              (log.empty() ? std::string("Its script names no log file.")
                                                           : "Its log goes to " + log + "."));
}

void TTaskListForm::DeleteTasks() {
    const std::vector<TScheduledTask> selected = SelectedTasks();
    if (selected.empty()) return;
    if (!TDialogs::Current().Confirm(this, "Are you sure you want to delete the selected task(s)?")) return;
    std::vector<std::string> names;
    for (const TScheduledTask& task : selected) names.push_back(task.Name);
    try {
        // All names go to the scheduler in one call. On failure the error is shown, and the list
        // is still re-read so it shows what the crontab holds now.
        FScheduler.Delete(names);
    } catch (const std::exception& e) {
        TDialogs::Current().ShowError(this, e.what(), {});
    }
    Refresh();
}

void ShowTaskList(QWidget* parent, const std::string& newTaskProgram) {
    TTaskListForm form(parent);
    // The list is filled before the dialog appears.
    form.Refresh();
    if (!newTaskProgram.empty())
        QTimer::singleShot(0, &form, [&form, newTaskProgram] { form.NewTask(newTaskProgram); });
    form.exec();
}

}  // namespace dalvera
