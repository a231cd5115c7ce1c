#include "dbf/UDBFIndexMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dbf/UDBFErrors.h"
#include "platform/UFileUtil.h"

namespace dalvera {

std::string TDBFIndexMark::MarkPath(const std::string& tablePath) { return tablePath + ".REINDEX"; }

bool TDBFIndexMark::Present(const std::string& tablePath) {
    return ::access(MarkPath(tablePath).c_str(), F_OK) == 0;
}

bool TDBFIndexMark::Set(const std::string& tablePath) {
    const std::string mark = MarkPath(tablePath);
    TUniqueFd fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Valid()) return true;
    if (errno == EEXIST) return false;
    throw EDBFError("Cannot create " + mark + ": " + SystemErrorText(errno));
}

void TDBFIndexMark::Clear(const std::string& tablePath) {
    const std::string mark = MarkPath(tablePath);
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        throw EDBFError("Cannot remove " + mark + ": " + SystemErrorText(errno));
}

}  // namespace dalvera
