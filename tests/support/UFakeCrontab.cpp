/*
 * Builds a fake crontab in a temporary folder. The constructor writes an executable sh script, and
 * the other methods read, write or delete the table and fail files beside it, which the script
 * checks on each run. A fail file wins over the table, so FailWith breaks "crontab -l" even while
 * a table exists. TScopedCrontabCommand saves and restores DALVERA_CRONTAB around its lifetime.
 */
#include "support/UFakeCrontab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace dalvera::test {

// FDir is declared before FFolder, so the temporary folder exists when FFolder is built from it.
TFakeCrontab::TFakeCrontab(const std::string& folderName) : FFolder(FDir.File(folderName)) {
    std::filesystem::create_directories(FFolder);
    WriteFile(Command(),
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "case \"$1\" in\n"
              "-l) if [ -f \"$here/fail\" ]; then cat \"$here/fail\" >&2; exit 1; fi\n"
              "    if [ -f \"$here/table\" ]; then cat \"$here/table\"; exit 0; fi\n"
              "    echo \"no crontab for tester\" >&2; exit 1;;\n"
              "-) cat > \"$here/table\";;\n"
              "*) echo \"usage: crontab -l | crontab -\" >&2; exit 2;;\n"
              "esac\n");
    // Without the execute bits the script could not be run as a command.
    if (::chmod(Command().c_str(), 0755) != 0) throw std::runtime_error("cannot make the fake crontab executable");
}

bool TFakeCrontab::HasTable() const { return std::filesystem::exists(FFolder + "/table"); }

std::string TFakeCrontab::Table() const { return ReadFile(FFolder + "/table"); }

void TFakeCrontab::SetTable(const std::string& table) const { WriteFile(FFolder + "/table", table); }

void TFakeCrontab::FailWith(const std::string& message) const { WriteFile(FFolder + "/fail", message + "\n"); }

void TFakeCrontab::Recover() const { std::filesystem::remove(FFolder + "/fail"); }

TScopedCrontabCommand::TScopedCrontabCommand(const std::string& command) {
    // FHadOld lets the destructor tell an unset variable from an empty one.
    if (const char* old = std::getenv("DALVERA_CRONTAB")) {
        FOld = old;
        FHadOld = true;
    }
    ::setenv("DALVERA_CRONTAB", command.c_str(), 1);
}

TScopedCrontabCommand::~TScopedCrontabCommand() {
    if (FHadOld)
        ::setenv("DALVERA_CRONTAB", FOld.c_str(), 1);
    else
        ::unsetenv("DALVERA_CRONTAB");
}

}  // namespace dalvera::test
