// Helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

namespace dalvera::test {

// A fresh temporary folder, removed with its content when the object goes out of scope.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    std::string FPath;
};

// Points XDG_CONFIG_HOME at a temporary folder for the life of the object, so that tests never
// touch the real per-user files; restores the previous value afterwards.
class TScopedConfigHome {
public:
    TScopedConfigHome();
    ~TScopedConfigHome();
    const std::string& Path() const { return FDir.Path(); }

private:
    TTempDir FDir;
    std::string FOld;
    bool FHadOld = false;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);

// Runs a shell command and returns what it wrote to standard output.
std::string RunCommand(const std::string& command);
// True when /usr/bin/python3 can import the module (the independent DBF readers).
bool HavePython(const std::string& module);

struct TRunResult {
    int exitCode = -1;  // 128 + signal number when a signal ended the program
    std::string out;
    std::string err;
    bool timedOut = false;  // Wait gave up and killed the program
};

// The built dalvera program running in the background, started like RunDalvera. The destructor
// kills it (SIGKILL) and reaps it when it still runs.
class TDalveraProcess {
public:
    TDalveraProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& workingFolder = {});
    ~TDalveraProcess();
    TDalveraProcess(const TDalveraProcess&) = delete;
    TDalveraProcess& operator=(const TDalveraProcess&) = delete;

    // True while the program runs (reaps it when it has ended).
    bool Running();
    // Sends SIGKILL (when still running) and reaps the program.
    TRunResult Kill();
    // Waits for the end of the program; after timeoutSeconds it is killed and timedOut is set.
    TRunResult Wait(double timeoutSeconds);

private:
    TRunResult Result();

    TTempDir FCapture;
    int FPid = -1;
    bool FReaped = false;
    int FStatus = 0;
};

// Runs the built dalvera program with the arguments (each one argv element) and the extra
// environment entries ("NAME=value" sets, "NAME" alone removes), capturing standard output and standard error.
// With a working folder, the program runs there.
TRunResult RunDalvera(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      const std::string& workingFolder = {});

}  // namespace dalvera::test
