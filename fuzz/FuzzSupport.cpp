/*
 * Implements the fuzz helpers' failure report and the per-process scratch folder. Instance builds
 * the folder once, choosing DALVERA_FUZZ_SCRATCH, /dev/shm, TMPDIR or /tmp in that order. Write
 * puts each input's files there, Clear empties it between inputs, and the destructor removes it at
 * normal exit.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/UFileUtil.h"

namespace dalvera::fuzz {

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

TScratchFolder& TScratchFolder::Instance() {
    static TScratchFolder folder;
    return folder;
}

TScratchFolder::TScratchFolder() {
    // DALVERA_FUZZ_SCRATCH (scripts/fuzz sets it and removes it after a run that crashed), else
    // /dev/shm, else TMPDIR or /tmp.
    std::string base;
    struct stat st {};
    if (const char* set = std::getenv("DALVERA_FUZZ_SCRATCH"); set && *set)
        base = set;
    else if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
        base = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    else
        base = "/tmp";
    // mkdtemp replaces the six X's in place, so templ becomes the created folder's path.
    std::string templ = base + "/dalvera-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("Cannot create the fuzz scratch folder in " + base + ": " + std::strerror(errno));
    // The trailing '/' lets Write build paths by plain concatenation with a name.
    FPath = templ + "/";
}

TScratchFolder::~TScratchFolder() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, error);
}

std::string TScratchFolder::Write(const std::string& name, std::string_view bytes) const {
    const std::string path = FPath + name;
    const TUniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) throw std::runtime_error("Cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried, and a short write loops on the remaining
        // bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    return path;
}

void TScratchFolder::Clear() const {
    std::error_code error;
    // Only the entries are removed, so Path stays valid for the next input.
    for (const auto& entry : std::filesystem::directory_iterator(FPath, error))
        std::filesystem::remove_all(entry.path(), error);
}

}  // namespace dalvera::fuzz
