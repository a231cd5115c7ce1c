#include "dbf/io/UDBFRewriteCommit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "dbf/core/UDBFErrors.h"
#include "dbf/io/UDBFTableStream.h"
#include "platform/UFileUtil.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

namespace {

constexpr const char* kMarkerMagic = "DALVERA-COMMIT 1";
constexpr const char* kMarkerEnd = "END";

std::string FolderOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return folder.empty() ? std::string("./") : folder;
}

// Flushes the folder entry changes (renames, creations, removals) to disk.
void SyncFolder(const std::string& folder) {
    TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

bool ValidName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\t\n\r") == std::string::npos;
}

// Renames from over to; false when from does not exist (the rename was done before).
bool RenameIfPresent(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw EDBFError(from + " -> " + to + ": Cannot rename file, error \"" + SystemErrorText(errno) + "\"");
}

}  // namespace

std::string TDBFRewriteCommit::MarkerPath(const std::string& tablePath) { return tablePath + ".COMMIT"; }

void TDBFRewriteCommit::Commit(const std::string& tablePath, const std::vector<TRename>& renames) {
    assert(!renames.empty() && renames.back().to == tablePath);
    const std::string folder = FolderOf(tablePath);
    const std::string marker = MarkerPath(tablePath);
    bool committed = false;
    struct TCleanup {
        const std::vector<TRename>& renames;
        const std::string& marker;
        const bool& committed;
        ~TCleanup() {
            if (committed) return;
            ::unlink(marker.c_str());
            for (const TRename& r : renames) ::unlink(r.from.c_str());
        }
    } cleanup{renames, marker, committed};

    std::string text = std::string(kMarkerMagic) + "\n";
    for (const TRename& r : renames) {
        const std::string from = ExtractFileName(r.from), to = ExtractFileName(r.to);
        if (FolderOf(r.from) != folder || FolderOf(r.to) != folder || !ValidName(from) || !ValidName(to))
            throw EDBFError("Cannot commit " + r.from + " -> " + r.to + ": the files must be plain names beside " +
                            tablePath);
        text += from + "\t" + to + "\n";
    }
    text += std::string(kMarkerEnd) + "\n";
    {
        TPositionalFile file{TUniqueFd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))};
        if (!file.Valid()) throw EDBFError("Cannot create " + marker + ": " + SystemErrorText(errno));
        const TIoResult r = file.WriteAt(0, text.data(), text.size());
        if (r.done < text.size()) throw EDBFError("Cannot write " + marker + ": " + SystemErrorText(r.error));
        if (const int err = file.Sync(); err != 0) throw EDBFError("Cannot flush " + marker + ": " + SystemErrorText(err));
    }
    SyncFolder(folder);
    committed = true;  // from here on the new files win, now or at the next open
    for (const TRename& r : renames) RenameIfPresent(r.from, r.to);
    SyncFolder(folder);
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot remove " + marker + ": " + SystemErrorText(errno));
    // A removal lost in a crash would bring the marker back over the next pack's temporary files.
    SyncFolder(folder);
}

bool TDBFRewriteCommit::Recover(const std::string& tablePath) {
    const std::string marker = MarkerPath(tablePath);
    if (::access(marker.c_str(), F_OK) != 0) return false;
    // A shared open lock keeps any pack out while the renames are finished; a table held
    // exclusively may be in the middle of its commit and is left to its holder.
    TDBFTableStream table;
    try {
        table.Open(tablePath, false, TDBFConnectMode::cmShared);
    } catch (const EDalveraError&) {
        return false;
    }
    std::string text;
    try {
        text = ReadFileText(marker);
    } catch (const EDalveraError&) {
        if (::access(marker.c_str(), F_OK) != 0) return false;  // removed by its own commit meanwhile
        throw;
    }
    const std::string folder = FolderOf(tablePath);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;  // a last line without its end was cut short
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.empty() || lines.back() != kMarkerEnd) {
        // Written only in part: the commit point was never reached and the old files stand.
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
            throw EDBFError("Cannot remove " + marker + ": " + SystemErrorText(errno));
        SyncFolder(folder);
        return true;
    }
    if (lines.front() != kMarkerMagic) throw EDBFError("Commit marker " + marker + " is damaged: unknown format");
    std::vector<TRename> renames;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        const std::string from = tab == std::string::npos ? std::string() : lines[i].substr(0, tab);
        const std::string to = tab == std::string::npos ? std::string() : lines[i].substr(tab + 1);
        if (!ValidName(from) || !ValidName(to))
            throw EDBFError("Commit marker " + marker + " is damaged: line " + std::to_string(i + 1));
        renames.push_back({folder + from, folder + to});
    }
    for (const TRename& r : renames) RenameIfPresent(r.from, r.to);
    SyncFolder(folder);
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot remove " + marker + ": " + SystemErrorText(errno));
    SyncFolder(folder);
    return true;
}

}  // namespace dalvera
