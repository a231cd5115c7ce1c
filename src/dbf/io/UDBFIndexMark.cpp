/*
 * Manages the "<table>.REINDEX" mark file with POSIX calls. Set creates it exclusively, so its
 * result tells whether a mark was there already; Clear unlinks it; WriteSlots and Condemn write a
 * temporary file and rename it over the mark; Read parses the content back into slot numbers.
 * Every call that makes, changes or removes a mark first bumps one process-wide atomic counter,
 * which Changes reads. Read treats a missing file as no mark, and any content other than short
 * decimal lines as unreadable.
 */
#include "dbf/io/UDBFIndexMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dbf/core/UDBFErrors.h"
#include "platform/UFileUtil.h"
#include "platform/UPositionalFile.h"

namespace dalvera {

namespace {

// One counter for all tables; it is bumped before the file operation, so a call that then fails
// still counts.
std::atomic<std::uint64_t> gChanges{0};

}  // namespace

std::uint64_t TDBFIndexMark::Changes() { return gChanges.load(std::memory_order_acquire); }

std::string TDBFIndexMark::MarkPath(const std::string& tablePath) { return tablePath + ".REINDEX"; }

bool TDBFIndexMark::Present(const std::string& tablePath) {
    return ::access(MarkPath(tablePath).c_str(), F_OK) == 0;
}

bool TDBFIndexMark::Set(const std::string& tablePath) {
    gChanges.fetch_add(1, std::memory_order_acq_rel);
    const std::string mark = MarkPath(tablePath);
    // O_EXCL makes the open fail with EEXIST when the mark exists, which is returned as false; any
    // other failure raises.
    TUniqueFd fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Valid()) return true;
    if (errno == EEXIST) return false;
    throw EDBFError("Cannot create " + mark + ": " + SystemErrorText(errno));
}

void TDBFIndexMark::Clear(const std::string& tablePath) {
    gChanges.fetch_add(1, std::memory_order_acq_rel);
    const std::string mark = MarkPath(tablePath);
    // ENOENT is not an error, so clearing an absent mark does nothing.
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot remove " + mark + ": " + SystemErrorText(errno));
}

namespace {

void ReplaceMark(const std::string& mark, const std::string& content) {
    gChanges.fetch_add(1, std::memory_order_acq_rel);
    const std::string temp = mark + ".new";
    {
        // The inner scope closes the temporary file before the rename.
        TPositionalFile file{TUniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))};
        if (!file.Valid()) throw EDBFError("Cannot create " + temp + ": " + SystemErrorText(errno));
        const TIoResult r = file.WriteAt(0, content.data(), content.size());
        if (r.done < content.size()) throw EDBFError("Cannot write " + temp + ": " + SystemErrorText(r.error));
    }
    // rename replaces the mark in one step, so a reader sees either the old content or the new.
    if (::rename(temp.c_str(), mark.c_str()) != 0) throw EDBFError("Cannot replace " + mark + ": " + SystemErrorText(errno));
}

}  // namespace

TDBFIndexMark::TState TDBFIndexMark::Read(const std::string& tablePath) {
    TState state;
    const std::string mark = MarkPath(tablePath);
    const TPositionalFile file{TUniqueFd(::open(mark.c_str(), O_RDONLY | O_CLOEXEC))};
    if (!file.Valid()) {
        // A missing mark returns present false, readable true and no slots.
        if (errno == ENOENT) return state;
        throw EDBFError("Cannot open " + mark + ": " + SystemErrorText(errno));
    }
    state.present = true;
    std::string text;
    char buf[512];
    for (;;) {
        // The file is read in 512-byte chunks at offset text.size(); a short read ends the loop.
        const TIoResult r = file.ReadAt(text.size(), buf, sizeof buf);
        if (r.error != 0) throw EDBFError("Cannot read " + mark + ": " + SystemErrorText(r.error));
        text.append(buf, r.done);
        if (r.done < sizeof buf) break;      // the end of the file
        // Reading stops after just over 64 KiB. A list cut there usually ends without a line feed
        // and so reads as unreadable.
        if (text.size() > 64 * 1024) break;  // no list is this long
    }
    // Lines of decimal slot numbers, each ended by a line feed.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // Each line must be 1 to 5 characters ending in a line feed. An empty line, a longer line
        // or a missing final line feed makes the mark unreadable. Example: "12\n3\n" gives slots
        // 12 and 3, while Condemn's "rebuild\n" fails the digit check.
        if (end == std::string::npos || end == at || end - at > 5) {
            state.readable = false;
            break;
        }
        int slot = 0;
        for (std::size_t i = at; i < end && state.readable; ++i) {
            if (text[i] < '0' || text[i] > '9') state.readable = false;
            slot = slot * 10 + (text[i] - '0');
        }
        if (!state.readable) break;
        state.slots.push_back(slot);
        at = end + 1;
    }
    // An unreadable mark also has empty slots, so readable is what tells it apart from the plain
    // mark. An empty file never enters the loop and stays readable.
    if (!state.readable) state.slots.clear();
    return state;
}

void TDBFIndexMark::WriteSlots(const std::string& tablePath, const std::vector<int>& slots) {
    std::string content;
    // An empty slot list writes empty content, which is the plain mark.
    for (const int slot : slots) content += std::to_string(slot) + "\n";
    ReplaceMark(MarkPath(tablePath), content);
}

void TDBFIndexMark::Condemn(const std::string& tablePath) { ReplaceMark(MarkPath(tablePath), "rebuild\n"); }

}  // namespace dalvera
