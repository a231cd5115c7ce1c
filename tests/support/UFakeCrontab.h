// A stand-in for the crontab command, so that tests never touch the user's real crontab: a small
// sh script that keeps the table in a file beside it. "crontab -l" prints the file, or fails with
// "no crontab for tester" while there is none; "crontab -" stores standard input. FailWith makes
// "crontab -l" fail with another message, as an unreadable crontab does.
#pragma once

#include <string>

#include "support/UTestSupport.h"

namespace dalvera::test {

class TFakeCrontab {
public:
    // folderName: the folder (inside a temporary one) that holds the script and its table.
    explicit TFakeCrontab(const std::string& folderName = "cron");
    const std::string& Folder() const { return FFolder; }
    // The script's absolute path.
    std::string Command() const { return FFolder + "/crontab"; }
    bool HasTable() const;
    std::string Table() const;
    void SetTable(const std::string& table) const;
    // "crontab -l" fails with the message (exit code 1) until Recover().
    void FailWith(const std::string& message) const;
    void Recover() const;

private:
    TTempDir FDir;
    std::string FFolder;
};

// Sets DALVERA_CRONTAB to the command for the life of the object; restores the previous value.
class TScopedCrontabCommand {
public:
    explicit TScopedCrontabCommand(const std::string& command);
    ~TScopedCrontabCommand();
    TScopedCrontabCommand(const TScopedCrontabCommand&) = delete;
    TScopedCrontabCommand& operator=(const TScopedCrontabCommand&) = delete;

private:
    std::string FOld;
    bool FHadOld = false;
};

}  // namespace dalvera::test
