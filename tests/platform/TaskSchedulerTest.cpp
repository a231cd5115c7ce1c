// Scheduled tasks in the crontab, through a fake crontab command that keeps the table in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/UTaskScheduler.h"
#include "support/UFakeCrontab.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

const char* const kProgramFolder = "/opt/dalvera";

// A batch script that records the folder it runs in and its PATH in ran.txt.
std::string MakeScript(const std::string& folder, const std::string& name = "nightly.sh") {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    WriteFile(path, "#!/bin/sh\necho \"$(pwd)|$PATH\" >> ran.txt\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TTaskTrigger Daily(int hour, int minute) {
    TTaskTrigger t;
    t.Kind = TTriggerKind::Daily;
    t.Hour = hour;
    t.Minute = minute;
    return t;
}

TTaskTrigger Once(int year, int month, int day, int hour, int minute) {
    TTaskTrigger t = Daily(hour, minute);
    t.Kind = TTriggerKind::Once;
    t.Year = year;
    t.Month = month;
    t.Day = day;
    return t;
}

// The command cron hands to sh for a line: what follows the schedule, with "\%" read as "%" and
// the text cut at the first other "%" (the rest would go to the command's standard input).
std::string CronCommand(const std::string& line) {
    std::size_t pos = 0;
    if (line.rfind("@reboot ", 0) == 0) {
        pos = 8;
    } else {
        for (int field = 0; field < 5; ++field) pos = line.find(' ', pos) + 1;
    }
    std::string command;
    for (std::size_t i = pos; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%') {
            command += '%';
            ++i;
        } else if (line[i] == '%') {
            break;
        } else {
            command += line[i];
        }
    }
    return command;
}

// Runs the line's command as cron does: sh -c in an environment with nothing but a minimal PATH.
void RunAsCron(const std::string& line, const TTempDir& scratch) {
    WriteFile(scratch.File("command"), CronCommand(line));
    RunCommand("cd / && env -i PATH=/usr/bin:/bin sh -c \"$(cat '" + scratch.File("command") + "')\" >/dev/null 2>&1");
}

const std::string kForeign =
    "SHELL=/bin/bash\n"
    "# m h dom mon dow command\n"
    "\n"
    "*/5 * * * * /usr/local/bin/backup --quiet  # every five minutes\n";

}  // namespace

TEST(TaskScheduler, AddReplaceAndDeleteLeaveOtherLinesAsTheyAre) {
    TFakeCrontab cron;
    TTempDir scripts;
    TTaskScheduler scheduler(cron.Command(), kProgramFolder);
    // A line of ours edited by hand no longer reads back: it stays as it is and is not listed.
    const std::string edited = "30 2 * * * cd /tmp && ./x.sh # Dalvera task: Orders";
    cron.SetTable(kForeign + edited + "\n");
    const std::string script = MakeScript(scripts.Path());

    const TScheduledTask orders{"Orders", script, Daily(2, 30)};
    TTaskTrigger weekly = Daily(23, 5);
    weekly.Kind = TTriggerKind::Weekly;
    weekly.Weekdays = 0b0100010;  // Monday, Friday
    const TScheduledTask customers{"Customers", script, weekly};
    scheduler.Save(orders);
    scheduler.Save(customers);
    const std::string ordersLine = scheduler.LineFor(orders), customersLine = scheduler.LineFor(customers);
    EXPECT_EQ(cron.Table(), kForeign + edited + "\n" + ordersLine + "\n" + customersLine + "\n");

    // The same name replaces the task in its place.
    const TScheduledTask moved{"Orders", script, Daily(4, 0)};
    ASSERT_TRUE(scheduler.Exists("Orders"));
    scheduler.Save(moved);
    EXPECT_EQ(cron.Table(), kForeign + edited + "\n" + scheduler.LineFor(moved) + "\n" + customersLine + "\n");
    const std::vector<TScheduledTask> tasks = scheduler.Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].Name, "Orders");
    EXPECT_EQ(tasks[0].Program, script);
    EXPECT_EQ(tasks[0].Trigger, moved.Trigger);
    EXPECT_EQ(tasks[1].Name, "Customers");
    EXPECT_EQ(tasks[1].Trigger, weekly);

    // Renaming keeps the place too; a task that had the new name goes.
    const TScheduledTask renamed{"Customers", script, Daily(5, 15)};
    scheduler.Save(renamed, "Orders");
    EXPECT_EQ(cron.Table(), kForeign + edited + "\n" + scheduler.LineFor(renamed) + "\n");

    scheduler.Save(orders);
    scheduler.Delete({"Customers", "No such task"});
    EXPECT_EQ(cron.Table(), kForeign + edited + "\n" + ordersLine + "\n");
    scheduler.Delete({"Orders"});
    EXPECT_EQ(cron.Table(), kForeign + edited + "\n");
    EXPECT_TRUE(scheduler.Tasks().empty());
}

TEST(TaskScheduler, NoCrontabIsEmptyButAnUnreadableOneIsNeverWritten) {
    TFakeCrontab cron;
    TTempDir scripts;
    TTaskScheduler scheduler(cron.Command(), kProgramFolder);
    const TScheduledTask task{"Orders", MakeScript(scripts.Path()), Daily(2, 30)};
    EXPECT_TRUE(scheduler.Tasks().empty());
    scheduler.Save(task);
    EXPECT_EQ(cron.Table(), scheduler.LineFor(task) + "\n");

    cron.FailWith("crontab: cannot open your crontab: Permission denied");
    const std::string before = cron.Table();
    for (const auto& step : std::vector<std::function<void()>>{[&] { scheduler.Tasks(); },
                                                              [&] { scheduler.Save({"New", task.Program, Daily(1, 0)}); },
                                                              [&] { scheduler.Delete({"Orders"}); }}) {
        try {
            step();
            ADD_FAILURE() << "an unreadable crontab was taken for a readable one";
        } catch (const ETaskSchedulerError& e) {
            EXPECT_STREQ(e.what(), "Cannot read the crontab: crontab: cannot open your crontab: Permission denied");
        }
    }
    EXPECT_EQ(cron.Table(), before);

    // A command that is not there says so, whether given as a path or as a name to look up.
    EXPECT_THROW(TTaskScheduler(cron.Folder() + "/missing", kProgramFolder).Tasks(), ETaskSchedulerError);
    try {
        TTaskScheduler("dalvera-no-such-crontab", kProgramFolder).Tasks();
        ADD_FAILURE() << "a missing command was run";
    } catch (const ETaskSchedulerError& e) {
        EXPECT_NE(std::string(e.what()).find("\"cron\""), std::string::npos) << e.what();
    }
}

TEST(TaskScheduler, EachTriggerHasItsLine) {
    TTempDir scripts;
    const std::string folder = scripts.File("batch");
    const std::string script = MakeScript(folder);
    const std::string run = "cd '" + folder + "' && PATH='/opt/dalvera':/usr/local/bin:/usr/bin:/bin '" + script + "'";
    TTaskScheduler scheduler("/usr/bin/crontab", kProgramFolder);

    TTaskTrigger weekly = Daily(23, 5);
    weekly.Kind = TTriggerKind::Weekly;
    weekly.Weekdays = 0b1000001;  // Sunday, Saturday
    TTaskTrigger monthly = Daily(6, 45);
    monthly.Kind = TTriggerKind::Monthly;
    monthly.DayOfMonth = 31;
    TTaskTrigger startup;
    startup.Kind = TTriggerKind::AtStartup;
    struct TCase {
        TTaskTrigger trigger;
        std::string line;
        std::string schedule;
    };
    const TCase cases[] = {
        {Daily(2, 30), "30 2 * * * " + run + " # Dalvera task: T", "At 02:30 every day"},
        {weekly, "5 23 * * 0,6 " + run + " # Dalvera task: T", "At 23:05 every Sat, Sun"},
        {monthly, "45 6 31 * * " + run + " # Dalvera task: T", "At 06:45 on day 31 of every month"},
        {startup, "@reboot " + run + " # Dalvera task: T", "At system start-up"},
        {Once(2027, 3, 5, 14, 0),
         "0 14 5 3 * [ \"$(date +\\%Y)\" = 2027 ] && { " + run +
             "; t=$('/usr/bin/crontab' -l && echo x) && printf \\%s \"${t\\%x}\" | while IFS= read -r l || [ -n \"$l\" ]; "
             "do case $l in '0 14 5 3 * '*' # Dalvera task: T') ;; *) printf '\\%s\\n' \"$l\";; esac; done | "
             "'/usr/bin/crontab' -; } # Dalvera task: T",
         "At 14:00 on 2027-03-05"},
    };
    for (const TCase& c : cases) {
        const TScheduledTask task{"T", script, c.trigger};
        EXPECT_EQ(scheduler.LineFor(task), c.line);
        EXPECT_EQ(c.trigger.Describe(), c.schedule);
        const auto back = TTaskScheduler::ParseLine(c.line);
        ASSERT_TRUE(back.has_value()) << c.line;
        EXPECT_EQ(back->Name, "T");
        EXPECT_EQ(back->Program, script);
        EXPECT_EQ(back->Trigger, c.trigger) << c.line;
        // One changed character and the line is no longer ours.
        for (std::size_t at : {std::size_t{0}, c.line.size() / 2, c.line.find("Dalvera task") - 3})
            EXPECT_FALSE(TTaskScheduler::ParseLine(std::string(c.line).insert(at, " "))) << at;
    }
}

TEST(TaskScheduler, QuotesDollarsAndPercentsInPathsAndNamesSurviveTheLine) {
    TTempDir scripts;
    TFakeCrontab cron("it's a \"$HOME\" 100% `dir`");
    const std::string script = MakeScript(cron.Folder(), "load 50% $x 'a'.sh");
    TTaskScheduler scheduler(cron.Command(), cron.Folder());
    const TScheduledTask task{"Nightly 100% 'orders' # Dalvera task: x", script, Daily(2, 30)};
    scheduler.Save(task);
    const std::string line = scheduler.LineFor(task);
    EXPECT_EQ(line.find("100% "), std::string::npos) << "an unescaped % ends cron's command: " << line;
    const std::vector<TScheduledTask> tasks = scheduler.Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Name, task.Name);
    EXPECT_EQ(tasks[0].Program, script);

    RunAsCron(line, scripts);
    EXPECT_EQ(ReadFile(cron.Folder() + "/ran.txt"), cron.Folder() + "|" + cron.Folder() + ":/usr/local/bin:/usr/bin:/bin\n");
}

// A once-task runs its script in its year and then takes its own line out of the crontab, which
// it reaches through the command path it was saved with (cron's environment has no
// DALVERA_CRONTAB). In another year it does nothing.
TEST(TaskScheduler, OnceLineRunsInItsYearAndRemovesItself) {
    TTempDir scratch;
    TFakeCrontab cron("cron 100% 'fake'");
    const std::string script = MakeScript(cron.Folder());
    const int year = TLocalMinute::Now().Year;
    for (const int taskYear : {year + 1, year}) {
        std::filesystem::remove(cron.Folder() + "/ran.txt");
        cron.SetTable(kForeign);
        TTaskScheduler scheduler(cron.Command(), kProgramFolder);
        const TScheduledTask once{"Once 5% 'off'", script, Once(taskYear, 3, 5, 14, 0)};
        const TScheduledTask daily{"Daily", script, Daily(1, 0)};
        scheduler.Save(once);
        scheduler.Save(daily);
        const std::string table = cron.Table();
        ASSERT_EQ(table, kForeign + scheduler.LineFor(once) + "\n" + scheduler.LineFor(daily) + "\n");

        RunAsCron(scheduler.LineFor(once), scratch);
        if (taskYear == year) {
            EXPECT_EQ(ReadFile(cron.Folder() + "/ran.txt"), cron.Folder() + "|/opt/dalvera:/usr/local/bin:/usr/bin:/bin\n");
            EXPECT_EQ(cron.Table(), kForeign + scheduler.LineFor(daily) + "\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(cron.Folder() + "/ran.txt"));
            EXPECT_EQ(cron.Table(), table);
        }
    }

    // With the crontab unreadable when the task ends, the script runs but nothing is written.
    std::filesystem::remove(cron.Folder() + "/ran.txt");
    cron.SetTable(kForeign);
    TTaskScheduler scheduler(cron.Command(), kProgramFolder);
    const TScheduledTask once{"Once", script, Once(year, 3, 5, 14, 0)};
    scheduler.Save(once);
    const std::string table = cron.Table();
    cron.FailWith("crontab: cannot open your crontab: Permission denied");
    RunAsCron(scheduler.LineFor(once), scratch);
    EXPECT_TRUE(std::filesystem::exists(cron.Folder() + "/ran.txt"));
    EXPECT_EQ(cron.Table(), table);
}

TEST(TaskScheduler, NextRunTime) {
    const TLocalMinute now{2026, 12, 31, 10, 30};  // a Thursday
    TTaskTrigger weekly = Daily(10, 30);
    weekly.Kind = TTriggerKind::Weekly;
    weekly.Weekdays = 1u << 4;  // Thursday
    TTaskTrigger monthly31 = Daily(9, 0);
    monthly31.Kind = TTriggerKind::Monthly;
    monthly31.DayOfMonth = 31;
    TTaskTrigger monthly29 = monthly31;
    monthly29.DayOfMonth = 29;
    TTaskTrigger startup;
    startup.Kind = TTriggerKind::AtStartup;
    const std::pair<TTaskTrigger, std::string> cases[] = {
        {Daily(10, 31), "2026-12-31 10:31"},
        {Daily(10, 30), "2027-01-01 10:30"},  // this minute has begun: tomorrow
        {weekly, "2027-01-07 10:30"},
        {monthly31, "2027-01-31 09:00"},
        {monthly29, "2027-01-29 09:00"},
        {Once(2027, 2, 28, 0, 0), "2027-02-28 00:00"},
        {Once(2026, 12, 31, 10, 30), "Never"},
        {startup, "At system start-up"},
    };
    for (const auto& [trigger, next] : cases) EXPECT_EQ(trigger.NextRunText(now), next) << trigger.Describe();
    // Day 31 skips the months without it; day 29 of February waits for a leap year.
    EXPECT_EQ(monthly31.NextRunText({2027, 1, 31, 9, 0}), "2027-03-31 09:00");
    EXPECT_EQ(monthly29.NextRunText({2027, 1, 29, 9, 0}), "2027-03-29 09:00");
    TTaskTrigger weekend = weekly;
    weekend.Weekdays = 0b1000001;
    EXPECT_EQ(weekend.NextRunText({2027, 1, 2, 11, 0}), "2027-01-03 10:30");
}

TEST(TaskScheduler, ProblemsStopASave) {
    TTempDir scripts;
    const std::string script = MakeScript(scripts.Path());
    TTaskTrigger noDays = Daily(1, 0);
    noDays.Kind = TTriggerKind::Weekly;
    const std::pair<TScheduledTask, std::string> cases[] = {
        {{" ", script, Daily(1, 0)}, "Please enter a task name."},
        {{"a\nb", script, Daily(1, 0)}, "A task name cannot hold line breaks or other control characters."},
        {{"T", "", Daily(1, 0)}, "Please choose the program to run."},
        {{"T", scripts.File("gone.sh"), Daily(1, 0)}, "The program \"" + scripts.File("gone.sh") + "\" does not exist."},
        {{"T", "nightly.sh", Daily(1, 0)}, "The program \"nightly.sh\" must be given with its full path."},
        {{"T", script, noDays}, "Choose at least one day of the week."},
        {{"T", script, Once(2027, 2, 29, 1, 0)}, "The date is not valid."},
        {{"T", script, Daily(24, 0)}, "The time is not valid."},
        {{"T", script, Daily(23, 59)}, ""},
    };
    TFakeCrontab cron;
    TTaskScheduler scheduler(cron.Command(), kProgramFolder);
    for (const auto& [task, problem] : cases) {
        EXPECT_EQ(TaskProblem(task), problem);
        if (!problem.empty()) {
            EXPECT_THROW(scheduler.Save(task), ETaskSchedulerError);
        }
    }
    EXPECT_FALSE(cron.HasTable());
}

TEST(TaskScheduler, LogFileOfABatchScript) {
    TTempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"#!/bin/sh\n\"/opt/dalvera/dalvera\"  session=\"/data/orders.ldr\" logfile=\"/data/orders.log\"\n",
         "/data/orders.log"},
        {"#!/bin/sh\n\"/opt/d\"  session=\"/d/x logfile=y.ldr\" logfile=\"/d/a \\\"b\\\" \\$c \\\\d.log\"\n",
         "/d/a \"b\" $c \\d.log"},
        {"#!/bin/sh\n\"/opt/dalvera/dalvera\"  session=\"/data/orders.ldr\"\n", ""},
    };
    for (const auto& [script, log] : cases) {
        WriteFile(dir.File("run.sh"), script);
        EXPECT_EQ(ScriptLogFile(dir.File("run.sh")), log) << script;
    }
    EXPECT_THROW(ScriptLogFile(dir.File("missing.sh")), EInOutError);
}

TEST(TaskScheduler, IsoDurations) {
    const std::pair<int, std::string> cases[] = {{1500, "P1DT1H0M"}, {90, "PT1H30M"}, {45, "PT45M"},
                                                 {0, "PT0M"},        {1440, "P1DT0H0M"}, {2 * 1440 + 5, "P2DT0H5M"}};
    for (const auto& [minutes, text] : cases) {
        EXPECT_EQ(MinutesToIsoDuration(minutes), text);
        EXPECT_EQ(IsoDurationToMinutes(text), minutes) << text;
    }
}
