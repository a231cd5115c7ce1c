// Scheduled tasks kept in the user's crontab: the tasks that run batch scripts unattended.
//
// The crontab is read and written only through the crontab command ("crontab -l" prints it,
// "crontab -" replaces it with standard input); the command is "crontab" (Debian's package
// "cron") unless the environment variable DALVERA_CRONTAB names another one. A failing "crontab -l"
// whose message says "no crontab for" is an empty crontab; any other failure raises
// ETaskSchedulerError with the command's message, and the crontab is then never written.
//
// Each task is one crontab line that ends in the tag "# Dalvera task: <name>" (a comment for sh).
// Every other line (other jobs, comments, variable settings, blank lines, and lines of ours that
// were edited by hand so that they no longer read back exactly) is kept byte for byte and in its
// place. A new task is appended; a replaced task keeps its line's position; a deleted task loses
// only its own line. cron turns an unescaped "%" of a command into a line break, so every "%"
// of a line is written as "\%".
//
// The command of a line sets what cron's environment lacks, the working folder and a PATH that
// starts with the program's folder:
//     cd '<script folder>' && PATH='<program folder>':/usr/local/bin:/usr/bin:/bin '<script>'
// Paths are single-quoted for sh (a quote inside becomes '\'').
//
// Schedules (cron fields "minute hour day-of-month month weekday"):
//     Daily        M H * * *
//     Weekly       M H * * d,d,...      (0 = Sunday .. 6 = Saturday)
//     Monthly      M H D * *            (cron skips the months without day D)
//     AtStartup    @reboot
//     Once         M H D Mon *          runs only in its year and then removes its own line
// cron has no one-off jobs and "at" is not always installed, so a once-task is a yearly line whose
// command first checks the year ([ "$(date +%Y)" = YYYY ]); after the script has run, it reads the
// crontab with the crontab command, drops every line that has the task's schedule and tag, and
// writes the rest back. That command is written as the absolute path it had when the task was
// saved, since cron's environment has neither DALVERA_CRONTAB nor the user's PATH. A crontab that
// cannot be read then is left alone. In another year the line does nothing; the task list shows it
// with no next run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UExceptions.h"

namespace dalvera {

// The crontab command failed, could not be started, or a task cannot be written as a line.
class ETaskSchedulerError : public EDalveraError {
public:
    using EDalveraError::EDalveraError;
};

// A local date and time to the minute.
struct TLocalMinute {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    auto operator<=>(const TLocalMinute&) const = default;
    // "YYYY-MM-DD HH:MM"
    std::string Text() const;
    // The current local time.
    static TLocalMinute Now();
};

enum class TTriggerKind { Once, Daily, Weekly, Monthly, AtStartup };

// When a task runs. Hour and Minute apply to every kind but AtStartup.
struct TTaskTrigger {
    TTriggerKind Kind = TTriggerKind::Daily;
    int Year = 2000, Month = 1, Day = 1;  // Once: the date
    int Hour = 0, Minute = 0;
    std::uint8_t Weekdays = 0;  // Weekly: bit d set for weekday d, 0 = Sunday .. 6 = Saturday
    int DayOfMonth = 1;         // Monthly: 1..31
    bool operator==(const TTaskTrigger&) const = default;

    // "At 02:30 every day", "At 02:30 every Mon, Fri", "At 02:30 on day 15 of every month",
    // "At 14:00 on 2027-03-05", "At system start-up".
    std::string Describe() const;
    // The first minute after now at which cron starts the task; nothing for a once-task whose
    // time has passed and for AtStartup, which has no time.
    std::optional<TLocalMinute> NextRun(const TLocalMinute& now) const;
    // For the task list: the next run as "YYYY-MM-DD HH:MM", "At system start-up", or "Never".
    std::string NextRunText(const TLocalMinute& now) const;
    // Why the trigger cannot be scheduled ("Choose at least one day of the week." ...); empty when
    // it can.
    std::string Problem() const;
};

struct TScheduledTask {
    std::string Name;
    std::string Program;  // the script the task runs, an absolute path
    TTaskTrigger Trigger;
};

// Why the task cannot be saved: no name, a name with a line break or other control character,
// no program, a program that is not a file, or its trigger's problem; empty when it can.
std::string TaskProblem(const TScheduledTask& task);

class TTaskScheduler {
public:
    // The crontab command of DALVERA_CRONTAB, else "crontab"; the running program's folder.
    TTaskScheduler();
    // command: a name looked up in PATH or a path; programFolder: put first in the tasks' PATH.
    TTaskScheduler(std::string command, std::string programFolder);

    // The tasks of the crontab in the order of their lines.
    std::vector<TScheduledTask> Tasks() const;
    bool Exists(const std::string& name) const;
    // Writes the task: over the line of previousName (when given) or of its own name, else at the
    // end. A task of the new name on another line is dropped (the caller has asked about it).
    // Raises ETaskSchedulerError when the task has a problem or the crontab cannot be read or
    // written.
    void Save(const TScheduledTask& task, const std::string& previousName = {}) const;
    // Removes the lines of the named tasks; names without a task are ignored.
    void Delete(const std::vector<std::string>& names) const;

    // The crontab line of the task (without line end), every "%" escaped.
    std::string LineFor(const TScheduledTask& task) const;
    // The task of a line that this class writes exactly so; nothing for any other line.
    static std::optional<TScheduledTask> ParseLine(const std::string& line);

    // The absolute path of the crontab command (PATH searched for a bare name); raises when it
    // cannot be found.
    std::string CommandPath() const;

private:
    std::string ReadTable() const;
    void WriteTable(const std::string& table) const;

    std::string FCommand;
    std::string FProgramFolder;
};

// The file named by logfile="..." on the command line of a batch script (the first line that
// runs something); empty when the script names none. Raises EInOutError when it cannot be read.
std::string ScriptLogFile(const std::string& script);

// ISO 8601 durations of whole minutes: "P1DT1H0M" for 1500, "PT1H30M" for 90, "PT45M" for 45.
std::string MinutesToIsoDuration(int minutes);
// The minutes of such a duration: the digits before "D" count 1440 each, before "H" 60 and
// before "M" (after "T") one.
int IsoDurationToMinutes(const std::string& text);

}  // namespace dalvera
