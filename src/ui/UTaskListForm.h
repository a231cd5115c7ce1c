// The "Task Scheduler" window: Dalvera's scheduled tasks in the user's crontab with their program,
// schedule and next run, and the commands New Task, Refresh, Properties, Run, Delete and Close;
// and the new-task wizard that creates a task or changes one. The crontab work itself is
// TTaskScheduler's; the windows show its tasks and its errors and never leave a half-done table.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UTaskScheduler.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;

namespace dalvera {

// One form: the task's name, the program (a batch script) it runs and one trigger. Finish checks
// the form, asks before it replaces another task of the same name, and saves the task.
class TNewTaskWizard : public QDialog {
    Q_OBJECT
public:
    explicit TNewTaskWizard(const TTaskScheduler& scheduler, QWidget* parent = nullptr);
    // A new task that runs the program; its name is proposed from the program's file name.
    void SetProgram(const std::string& program);
    // Changes the task: the form shows it, and Finish writes over its line.
    void Edit(const TScheduledTask& task);
    // The task as the form shows it.
    TScheduledTask Task() const;
    // Saves the task and closes the form; false (the form stays) when the form has a problem, the
    // user keeps the other task of the name, or the crontab fails (the error shown).
    bool Finish();

private:
    void ChooseProgram();
    void UpdateTriggerControls();

    const TTaskScheduler& FScheduler;
    std::string FEditing;  // the name of the task being changed; empty for a new one
    QLineEdit* FName;
    QLineEdit* FProgram;
    QComboBox* FTrigger;
    QDateEdit* FDate;
    QTimeEdit* FTime;
    std::vector<QCheckBox*> FWeekdays;  // Sunday .. Saturday, cron's order
    QSpinBox* FDayOfMonth;
};

class TTaskListForm : public QDialog {
    Q_OBJECT
public:
    // Shows the wizard modally; tests drive it instead.
    using TWizardRunner = std::function<void(TNewTaskWizard&)>;

    explicit TTaskListForm(QWidget* parent = nullptr);
    void SetWizardRunner(TWizardRunner runner) { FRunWizard = std::move(runner); }
    // Next runs are counted from this time instead of the clock's.
    void SetNow(const TLocalMinute& now) { FNow = now; }

    // Reads the tasks again; false (the list empty, the error shown) when the crontab cannot be read.
    bool Refresh();
    const std::vector<TScheduledTask>& Tasks() const { return FTasks; }
    // Selects the tasks with the names (the list's selection).
    void Select(const std::vector<std::string>& names);

    // New Task: the wizard, with the program filled in when given.
    void NewTask(const std::string& program = {});
    // Properties: the wizard for the one selected task.
    void Properties();
    // Run: starts the selected task's script and says where its log goes.
    void RunTask();
    // Delete: asks, then removes the selected tasks.
    void DeleteTasks();

private:
    std::vector<TScheduledTask> SelectedTasks() const;
    void UpdateButtons();
    void ShowWizard(TNewTaskWizard& wizard);

    TTaskScheduler FScheduler;
    std::vector<TScheduledTask> FTasks;
    std::optional<TLocalMinute> FNow;
    TWizardRunner FRunWizard;
    QTreeWidget* FList;
    QPushButton* FProperties;
    QPushButton* FRun;
    QPushButton* FDelete;
};

// Shows the task list modally; with a program, the new-task wizard starts at once for it.
void ShowTaskList(QWidget* parent, const std::string& newTaskProgram = {});

}  // namespace dalvera
