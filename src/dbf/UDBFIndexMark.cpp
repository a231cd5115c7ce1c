#include "dbf/UDBFIndexMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dbf/UDBFErrors.h"
#include "platform/UFileUtil.h"

namespace dalvera {

namespace {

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
    TUniqueFd fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Valid()) return true;
    if (errno == EEXIST) return false;
    throw EDBFError("Cannot create " + mark + ": " + SystemErrorText(errno));
}

void TDBFIndexMark::Clear(const std::string& tablePath) {
    gChanges.fetch_add(1, std::memory_order_acq_rel);
    const std::string mark = MarkPath(tablePath);
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot remove " + mark + ": " + SystemErrorText(errno));
}

namespace {

void ReplaceMark(const std::string& mark, const std::string& content) {
    gChanges.fetch_add(1, std::memory_order_acq_rel);
    const std::string temp = mark + ".new";
    {
        TUniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.Valid()) throw EDBFError("Cannot create " + temp + ": " + SystemErrorText(errno));
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd.Get(), content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EDBFError("Cannot write " + temp + ": " + SystemErrorText(errno));
            done += static_cast<std::size_t>(n);
        }
    }
    if (::rename(temp.c_str(), mark.c_str()) != 0) throw EDBFError("Cannot replace " + mark + ": " + SystemErrorText(errno));
}

}  // namespace

TDBFIndexMark::TState TDBFIndexMark::Read(const std::string& tablePath) {
    TState state;
    const std::string mark = MarkPath(tablePath);
    TUniqueFd fd(::open(mark.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT) return state;
        throw EDBFError("Cannot open " + mark + ": " + SystemErrorText(errno));
    }
    state.present = true;
    std::string text;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EDBFError("Cannot read " + mark + ": " + SystemErrorText(errno));
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 64 * 1024) break;  // no list is this long
    }
    // Lines of decimal slot numbers, each ended by a line feed.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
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
    if (!state.readable) state.slots.clear();
    return state;
}

void TDBFIndexMark::WriteSlots(const std::string& tablePath, const std::vector<int>& slots) {
    std::string content;
    for (const int slot : slots) content += std::to_string(slot) + "\n";
    ReplaceMark(MarkPath(tablePath), content);
}

void TDBFIndexMark::Condemn(const std::string& tablePath) { ReplaceMark(MarkPath(tablePath), "rebuild\n"); }

}  // namespace dalvera
