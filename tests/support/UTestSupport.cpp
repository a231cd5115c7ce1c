/*
 * Provides shared test helpers: temporary folders, a scoped XDG_CONFIG_HOME, whole-file reads and
 * writes, shell commands, and launching the built dalvera program. TDalveraProcess spawns the
 * program with standard input from /dev/null and standard output and error written to files in its
 * own temporary folder. Running, Kill and Wait reap it once, guarded by FReaped, and Result reads
 * the captured files back. RunDalvera is the blocking form.
 */
#include "support/UTestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace dalvera::test {

TTempDir::TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "dalvera-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why templ is passed as writable
    // data.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = templ;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::File(const std::string& name) const { return FPath + "/" + name; }

TScopedConfigHome::TScopedConfigHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        FOld = old;
        FHadOld = true;
    }
    ::setenv("XDG_CONFIG_HOME", FDir.Path().c_str(), 1);
}

TScopedConfigHome::~TScopedConfigHome() {
    if (FHadOld)
        ::setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Checked after writing, so a failure to open or to write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // When popen fails, the result is an empty string.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

bool HavePython(const std::string& module) {
    // std::system returns 0 only when the import succeeds; all output is discarded.
    return std::system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

TDalveraProcess::TDalveraProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                 const std::string& workingFolder) {
    std::vector<std::string> argStore{DALVERA_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argStore, which must stay alive until posix_spawn returns; envp relies on
    // envStore the same way.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // An entry "NAME=value" replaces the inherited variable of that name; "NAME" alone removes it.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Example: with env {"TZ=UTC", "HOME"}, the inherited TZ and HOME are dropped and only
        // TZ=UTC is added below. An entry without '=' has its whole text as its name.
        for (const std::string& given : env) replaced = replaced || nameOf(given) == nameOf(entry);
        if (!replaced) envStore.push_back(entry);
    }
    for (const std::string& given : env)
        if (given.find('=') != std::string::npos) envStore.push_back(given);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outFile = FCapture.File("out"), errFile = FCapture.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Standard input comes from /dev/null, so the program never waits for input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] is used as a path.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(DALVERA_EXE));
    FPid = pid;
}

TDalveraProcess::~TDalveraProcess() {
    if (!FReaped) Kill();
}

bool TDalveraProcess::Running() {
    if (FReaped) return false;
    int status = 0;
    // WNOHANG returns at once while the program runs; the status is kept for Result.
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
        FReaped = true;
        FStatus = status;
    }
    return !FReaped;
}

TRunResult TDalveraProcess::Kill() {
    if (!FReaped) {
        ::kill(FPid, SIGKILL);
        // Retries only when a signal interrupted waitpid.
        while (::waitpid(FPid, &FStatus, 0) < 0 && errno == EINTR) {
        }
        FReaped = true;
    }
    return Result();
}

TRunResult TDalveraProcess::Wait(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            TRunResult r = Kill();
            r.timedOut = true;
            return r;
        }
        // Polls every 5 ms until the program ends or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Result();
}

TRunResult TDalveraProcess::Result() {
    TRunResult result;
    // Example: a program ended by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
    result.out = ReadFile(FCapture.File("out"));
    result.err = ReadFile(FCapture.File("err"));
    return result;
}

TRunResult RunDalvera(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& workingFolder) {
    TDalveraProcess process(args, env, workingFolder);
    // 1e9 seconds means waiting with no practical limit.
    return process.Wait(1e9);
}

}  // namespace dalvera::test
