#include "platform/UTaskScheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/UCalendar.h"
#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"
#include "platform/UPaths.h"
#include "platform/UStrUtil.h"

extern char** environ;

namespace dalvera {

namespace {

const char* const kTag = " # Dalvera task: ";
const char* const kPathTail = ":/usr/local/bin:/usr/bin:/bin ";
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string TwoDigits(int value) {
    std::string out;
    AppendZeroPadded(out, value, 2);
    return out;
}

std::string ClockText(int hour, int minute) { return TwoDigits(hour) + ":" + TwoDigits(minute); }

std::string DateText(int y, int m, int d) {
    std::string out;
    AppendZeroPadded(out, y, 4);
    return out + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

// 0 = Sunday .. 6 = Saturday; day 0 (1970-01-01) was a Thursday.
int WeekdayOf(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

// A text in single quotes for sh; a quote inside closes the quoting, adds \' and opens it again.
std::string ShellQuote(const std::string& text) { return "'" + ReplaceAll(text, "'", "'\\''") + "'"; }

// Reads a word written by ShellQuote at pos; false when the text there is not one.
bool ReadQuoted(const std::string& text, std::size_t& pos, std::string& word) {
    if (pos >= text.size() || text[pos] != '\'') return false;
    word.clear();
    ++pos;
    for (;;) {
        const std::size_t close = text.find('\'', pos);
        if (close == std::string::npos) return false;
        word.append(text, pos, close - pos);
        pos = close + 1;
        if (text.compare(pos, 3, "\\''") != 0) return true;
        word += '\'';
        pos += 3;
    }
}

bool Expect(const std::string& text, std::size_t& pos, const std::string& what) {
    if (text.compare(pos, what.size(), what) != 0) return false;
    pos += what.size();
    return true;
}

// A whole number 0..max without sign or leading blanks.
bool ReadNumber(const std::string& text, int max, int& value) {
    if (text.empty() || text.size() > 4) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

std::string FolderOfScript(const std::string& script) {
    std::string folder = ExtractFilePath(script);
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

std::string NameProblem(const std::string& name) {
    if (Trim(name).empty()) return "Please enter a task name.";
    for (unsigned char c : name)
        if (c < ' ' || c == 0x7F) return "A task name cannot hold line breaks or other control characters.";
    return {};
}

// The line with its "%" as written; crontabPath matters only for a once-task.
std::string BuildLine(const TScheduledTask& task, const std::string& programFolder, const std::string& crontabPath) {
    const TTaskTrigger& t = task.Trigger;
    const std::string time = std::to_string(t.Minute) + " " + std::to_string(t.Hour) + " ";
    std::string schedule;
    switch (t.Kind) {
        case TTriggerKind::Once:
            schedule = time + std::to_string(t.Day) + " " + std::to_string(t.Month) + " *";
            break;
        case TTriggerKind::Daily:
            schedule = time + "* * *";
            break;
        case TTriggerKind::Weekly: {
            std::vector<std::string> days;
            for (int d = 0; d < 7; ++d)
                if (t.Weekdays & (1u << d)) days.push_back(std::to_string(d));
            schedule = time + "* * " + JoinText(days, ",");
            break;
        }
        case TTriggerKind::Monthly:
            schedule = time + std::to_string(t.DayOfMonth) + " * *";
            break;
        case TTriggerKind::AtStartup:
            schedule = "@reboot";
            break;
    }
    const std::string run = "cd " + ShellQuote(FolderOfScript(task.Program)) + " && PATH=" + ShellQuote(programFolder) +
                            kPathTail + ShellQuote(task.Program);
    const std::string tag = kTag + task.Name;
    std::string command;
    if (t.Kind == TTriggerKind::Once) {
        // Keeps every line but those with this schedule and this tag. The stored line has "\%"
        // for each "%" of the tag, and sh never gets to see a "\%" from cron: "?%" matches it.
        std::string pattern = ShellQuote(schedule + " ") + "*";
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t percent = tag.find('%', start);
            parts.push_back(ShellQuote(tag.substr(start, percent == std::string::npos ? std::string::npos : percent - start)));
            if (percent == std::string::npos) break;
            start = percent + 1;
        }
        pattern += JoinText(parts, "?%");
        const std::string crontab = ShellQuote(crontabPath);
        command = "[ \"$(date +%Y)\" = " + std::to_string(t.Year) + " ] && { " + run + "; t=$(" + crontab +
                  " -l && echo x) && printf %s \"${t%x}\" | while IFS= read -r l || [ -n \"$l\" ]; do case $l in " +
                  pattern + ") ;; *) printf '%s\\n' \"$l\";; esac; done | " + crontab + " -; }";
    } else {
        command = run;
    }
    return ReplaceAll(schedule + " " + command + tag, "%", "\\%");
}

// A child process's end and what it wrote.
struct TCommandResult {
    int Status = 0;  // exit code, 128 + signal number when a signal ended it
    std::string Out;
    std::string Err;
};

class TSpawnActions {
public:
    TSpawnActions() { ::posix_spawn_file_actions_init(&FActions); }
    ~TSpawnActions() { ::posix_spawn_file_actions_destroy(&FActions); }
    TSpawnActions(const TSpawnActions&) = delete;
    TSpawnActions& operator=(const TSpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

void MakePipe(TUniqueFd& readEnd, TUniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ETaskSchedulerError("Cannot create a pipe. " + SystemErrorText(errno));
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
}

// Runs path with the arguments (no shell in between); input goes to its standard input from an
// in-memory file, so that a child that stops reading can never block or signal this process.
TCommandResult RunProgram(const std::string& path, const std::vector<std::string>& args, const std::string& input) {
    TUniqueFd in(::memfd_create("dalvera-crontab", MFD_CLOEXEC));
    if (!in.Valid()) throw ETaskSchedulerError("Cannot create a temporary file. " + SystemErrorText(errno));
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in.Get(), input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ETaskSchedulerError("Cannot write a temporary file. " + SystemErrorText(errno));
        done += static_cast<std::size_t>(n);
    }
    ::lseek(in.Get(), 0, SEEK_SET);
    TUniqueFd outRead, outWrite, errRead, errWrite;
    MakePipe(outRead, outWrite);
    MakePipe(errRead, errWrite);
    TSpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.Get(), in.Get(), 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), outWrite.Get(), 1);
    ::posix_spawn_file_actions_adddup2(actions.Get(), errWrite.Get(), 2);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argp.data(), environ);
    if (error != 0) throw ETaskSchedulerError("Cannot run \"" + path + "\". " + SystemErrorText(error));
    outWrite.Reset();
    errWrite.Reset();
    in.Reset();

    TCommandResult result;
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string FailureText(const std::string& what, const TCommandResult& result) {
    const std::string message = Trim(result.Err);
    return what + (message.empty() ? "it ended with exit code " + std::to_string(result.Status) : message);
}

std::string RunningProgramFolder() {
    try {
        return FolderOfScript(RunningProgram());
    } catch (const EInOutError&) {
        return "/usr/local/bin";
    }
}

// The crontab's lines without their line ends; whether the last one had one is not kept, since
// crontab refuses a table whose last line has none.
std::vector<std::string> TableLines(const std::string& table) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(table.substr(start));
            break;
        }
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string JoinTable(const std::vector<std::string>& lines) {
    std::string table;
    for (const std::string& line : lines) table += line + "\n";
    return table;
}

}  // namespace

std::string TLocalMinute::Text() const { return DateText(Year, Month, Day) + " " + ClockText(Hour, Minute); }

TLocalMinute TLocalMinute::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm = {};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::string TTaskTrigger::Describe() const {
    const std::string at = "At " + ClockText(Hour, Minute);
    switch (Kind) {
        case TTriggerKind::Once:
            return at + " on " + DateText(Year, Month, Day);
        case TTriggerKind::Daily:
            return at + " every day";
        case TTriggerKind::Weekly: {
            std::vector<std::string> days;
            for (int d : {1, 2, 3, 4, 5, 6, 0})
                if (Weekdays & (1u << d)) days.push_back(kDayNames[d]);
            return at + " every " + JoinText(days, ", ");
        }
        case TTriggerKind::Monthly:
            return at + " on day " + std::to_string(DayOfMonth) + " of every month";
        case TTriggerKind::AtStartup:
            break;
    }
    return "At system start-up";
}

std::optional<TLocalMinute> TTaskTrigger::NextRun(const TLocalMinute& now) const {
    if (!Problem().empty()) return std::nullopt;
    const auto at = [&](std::int64_t days) {
        TLocalMinute m;
        CivilFromDays(days, m.Year, m.Month, m.Day);
        m.Hour = Hour;
        m.Minute = Minute;
        return m;
    };
    const std::int64_t today = DaysFromCivil(now.Year, now.Month, now.Day);
    switch (Kind) {
        case TTriggerKind::Once: {
            const TLocalMinute when{Year, Month, Day, Hour, Minute};
            if (when > now) return when;
            return std::nullopt;
        }
        case TTriggerKind::Daily:
        case TTriggerKind::Weekly:
            for (std::int64_t day = today; day <= today + 7; ++day) {
                if (Kind == TTriggerKind::Weekly && !(Weekdays & (1u << WeekdayOf(day)))) continue;
                if (at(day) > now) return at(day);
            }
            return std::nullopt;
        case TTriggerKind::Monthly:
            // Day 31 comes at least every other month, day 29 of February in leap years only, but
            // day 29 comes in every other month.
            for (int i = 0; i < 24; ++i) {
                const int y = now.Year + (now.Month - 1 + i) / 12;
                const int m = (now.Month - 1 + i) % 12 + 1;
                if (DayOfMonth > DaysInMonth(y, m)) continue;
                const TLocalMinute when{y, m, DayOfMonth, Hour, Minute};
                if (when > now) return when;
            }
            return std::nullopt;
        case TTriggerKind::AtStartup:
            break;
    }
    return std::nullopt;
}

std::string TTaskTrigger::NextRunText(const TLocalMinute& now) const {
    if (Kind == TTriggerKind::AtStartup) return "At system start-up";
    const auto next = NextRun(now);
    return next ? next->Text() : "Never";
}

std::string TTaskTrigger::Problem() const {
    if (Kind == TTriggerKind::AtStartup) return {};
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59) return "The time is not valid.";
    switch (Kind) {
        case TTriggerKind::Once:
            if (!IsValidDate(Year, Month, Day)) return "The date is not valid.";
            break;
        case TTriggerKind::Weekly:
            if ((Weekdays & 0x7F) == 0) return "Choose at least one day of the week.";
            break;
        case TTriggerKind::Monthly:
            if (DayOfMonth < 1 || DayOfMonth > 31) return "The day of the month must be between 1 and 31.";
            break;
        default:
            break;
    }
    return {};
}

std::string TaskProblem(const TScheduledTask& task) {
    if (std::string problem = NameProblem(task.Name); !problem.empty()) return problem;
    if (task.Program.empty()) return "Please choose the program to run.";
    for (unsigned char c : task.Program)
        if (c < ' ' || c == 0x7F) return "The program's path cannot hold line breaks or other control characters.";
    if (task.Program[0] != '/') return "The program \"" + task.Program + "\" must be given with its full path.";
    if (!FileExists(task.Program)) return "The program \"" + task.Program + "\" does not exist.";
    return task.Trigger.Problem();
}

TTaskScheduler::TTaskScheduler() : FProgramFolder(RunningProgramFolder()) {
    const char* command = std::getenv("DALVERA_CRONTAB");
    FCommand = command != nullptr && *command != '\0' ? command : "crontab";
}

TTaskScheduler::TTaskScheduler(std::string command, std::string programFolder)
    : FCommand(std::move(command)), FProgramFolder(std::move(programFolder)) {}

std::string TTaskScheduler::CommandPath() const {
    if (FCommand.find('/') != std::string::npos) {
        if (FCommand[0] == '/') return FCommand;
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) throw ETaskSchedulerError("Cannot find \"" + FCommand + "\".");
        return IncludeTrailingPathDelimiter(cwd) + FCommand;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) + FCommand;
        if (FileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    throw ETaskSchedulerError("Cannot find the command \"" + FCommand +
                              "\" that keeps scheduled tasks; it comes with the package \"cron\".");
}

std::string TTaskScheduler::ReadTable() const {
    const TCommandResult result = RunProgram(CommandPath(), {"-l"}, {});
    if (result.Status == 0) return result.Out;
    if (result.Err.find("no crontab for") != std::string::npos) return {};
    throw ETaskSchedulerError(FailureText("Cannot read the crontab: ", result));
}

void TTaskScheduler::WriteTable(const std::string& table) const {
    const TCommandResult result = RunProgram(CommandPath(), {"-"}, table);
    if (result.Status != 0) throw ETaskSchedulerError(FailureText("Cannot write the crontab: ", result));
}

std::vector<TScheduledTask> TTaskScheduler::Tasks() const {
    std::vector<TScheduledTask> tasks;
    for (const std::string& line : TableLines(ReadTable()))
        if (auto task = ParseLine(line)) tasks.push_back(std::move(*task));
    return tasks;
}

bool TTaskScheduler::Exists(const std::string& name) const {
    for (const TScheduledTask& task : Tasks())
        if (task.Name == name) return true;
    return false;
}

std::string TTaskScheduler::LineFor(const TScheduledTask& task) const {
    if (const std::string problem = TaskProblem(task); !problem.empty()) throw ETaskSchedulerError(problem);
    return BuildLine(task, FProgramFolder, task.Trigger.Kind == TTriggerKind::Once ? CommandPath() : std::string());
}

void TTaskScheduler::Save(const TScheduledTask& task, const std::string& previousName) const {
    const std::string line = LineFor(task);
    const std::vector<std::string> lines = TableLines(ReadTable());
    std::vector<std::optional<TScheduledTask>> parsed;
    for (const std::string& existing : lines) parsed.push_back(ParseLine(existing));
    const auto lineOf = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < parsed.size(); ++i)
            if (parsed[i] && parsed[i]->Name == name) return i;
        return std::nullopt;
    };
    std::optional<std::size_t> place = previousName.empty() ? std::nullopt : lineOf(previousName);
    if (!place) place = lineOf(task.Name);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (place == i)
            kept.push_back(line);
        else if (!(parsed[i] && parsed[i]->Name == task.Name))
            kept.push_back(lines[i]);
    }
    if (!place) kept.push_back(line);
    WriteTable(JoinTable(kept));
}

void TTaskScheduler::Delete(const std::vector<std::string>& names) const {
    std::vector<std::string> lines = TableLines(ReadTable());
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const auto parsed = ParseLine(line);
        bool drop = false;
        for (const std::string& name : names) drop = drop || (parsed && parsed->Name == name);
        if (!drop) kept.push_back(line);
    }
    if (kept.size() != lines.size()) WriteTable(JoinTable(kept));
}

std::optional<TScheduledTask> TTaskScheduler::ParseLine(const std::string& line) {
    if (line.find(kTag) == std::string::npos) return std::nullopt;
    const std::string text = ReplaceAll(line, "\\%", "%");
    TScheduledTask task;
    TTaskTrigger& t = task.Trigger;
    std::size_t pos = 0;
    if (Expect(text, pos, "@reboot ")) {
        t.Kind = TTriggerKind::AtStartup;
    } else {
        std::string fields[5];
        for (std::string& field : fields) {
            const std::size_t blank = text.find(' ', pos);
            if (blank == std::string::npos) return std::nullopt;
            field = text.substr(pos, blank - pos);
            pos = blank + 1;
        }
        if (!ReadNumber(fields[0], 59, t.Minute) || !ReadNumber(fields[1], 23, t.Hour)) return std::nullopt;
        if (fields[2] == "*" && fields[3] == "*" && fields[4] == "*") {
            t.Kind = TTriggerKind::Daily;
        } else if (fields[2] == "*" && fields[3] == "*") {
            t.Kind = TTriggerKind::Weekly;
            for (const std::string& day : [&] {
                     std::vector<std::string> days;
                     std::size_t start = 0;
                     for (;;) {
                         const std::size_t comma = fields[4].find(',', start);
                         days.push_back(fields[4].substr(start, comma == std::string::npos ? comma : comma - start));
                         if (comma == std::string::npos) return days;
                         start = comma + 1;
                     }
                 }()) {
                int d = 0;
                if (!ReadNumber(day, 6, d)) return std::nullopt;
                t.Weekdays |= static_cast<std::uint8_t>(1u << d);
            }
        } else if (fields[3] == "*" && fields[4] == "*") {
            t.Kind = TTriggerKind::Monthly;
            if (!ReadNumber(fields[2], 31, t.DayOfMonth)) return std::nullopt;
        } else if (fields[4] == "*") {
            t.Kind = TTriggerKind::Once;
            if (!ReadNumber(fields[2], 31, t.Day) || !ReadNumber(fields[3], 12, t.Month)) return std::nullopt;
            if (!Expect(text, pos, "[ \"$(date +%Y)\" = ")) return std::nullopt;
            const std::size_t blank = text.find(' ', pos);
            if (blank == std::string::npos || !ReadNumber(text.substr(pos, blank - pos), 9999, t.Year)) return std::nullopt;
            pos = blank;
            if (!Expect(text, pos, " ] && { ")) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    std::string folder, programFolder, crontab;
    if (!Expect(text, pos, "cd ") || !ReadQuoted(text, pos, folder) || !Expect(text, pos, " && PATH=") ||
        !ReadQuoted(text, pos, programFolder) || !Expect(text, pos, kPathTail) || !ReadQuoted(text, pos, task.Program))
        return std::nullopt;
    if (t.Kind == TTriggerKind::Once && (!Expect(text, pos, "; t=$(") || !ReadQuoted(text, pos, crontab)))
        return std::nullopt;
    // The name is what follows the tag; the line is ours only when it is written exactly as this
    // task would be. A name may itself hold the tag's text, so every place of it is tried.
    for (std::size_t tag = text.find(kTag, pos); tag != std::string::npos; tag = text.find(kTag, tag + 1)) {
        task.Name = text.substr(tag + std::char_traits<char>::length(kTag));
        if (NameProblem(task.Name).empty() && BuildLine(task, programFolder, crontab) == line)
            return task;
    }
    return std::nullopt;
}

std::string ScriptLogFile(const std::string& script) {
    for (const std::string& line : SplitLines(ReadFileText(script))) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        // The words of the command line as sh reads them: quotes removed, backslashes applied.
        std::vector<std::string> words;
        std::string word;
        bool inWord = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == ' ' || c == '\t') {
                if (inWord) words.push_back(word);
                word.clear();
                inWord = false;
                continue;
            }
            inWord = true;
            if (c == '\'') {
                const std::size_t close = line.find('\'', i + 1);
                word.append(line, i + 1, (close == std::string::npos ? line.size() : close) - i - 1);
                i = close == std::string::npos ? line.size() : close;
            } else if (c == '"') {
                for (++i; i < line.size() && line[i] != '"'; ++i) {
                    if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\\$`\"").find(line[i + 1]) != std::string_view::npos)
                        ++i;
                    word += line[i];
                }
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
            }
        }
        if (inWord) words.push_back(word);
        for (const std::string& w : words)
            if (w.compare(0, 8, "logfile=") == 0) return w.substr(8);
        return {};
    }
    return {};
}

std::string MinutesToIsoDuration(int minutes) {
    const int d = minutes / 1440, h = (minutes % 1440) / 60, n = minutes % 60;
    if (d > 0) return "P" + std::to_string(d) + "DT" + std::to_string(h) + "H" + std::to_string(n) + "M";
    if (h > 0) return "PT" + std::to_string(h) + "H" + std::to_string(n) + "M";
    return "PT" + std::to_string(n) + "M";
}

int IsoDurationToMinutes(const std::string& text) {
    int minutes = 0, number = 0;
    bool time = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            continue;
        }
        if (c == 'T') time = true;
        if (c == 'D' && !time) minutes += number * 1440;
        if (c == 'H' && time) minutes += number * 60;
        if (c == 'M' && time) minutes += number;
        number = 0;
    }
    return minutes;
}

}  // namespace dalvera
