#include "platform/UPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <pwd.h>
#include <unistd.h>

#include "platform/UExceptions.h"
#include "platform/UFileUtil.h"

namespace dalvera {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

static std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return WithoutTrailingSlash(xdg);
    return HomeFolder() + "/.config";
}

std::string DocumentsFolder() {
    const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
    if (xdg != nullptr && xdg[0] == '/') return WithoutTrailingSlash(xdg);
    return HomeFolder() + "/Documents";
}

std::string ProgramFolder(const std::string& name) {
    const std::string folder = ConfigHome() + "/" + name + "/";
    if (!ForceDirectories(folder)) throw EInOutError("Cannot create \"" + folder + "\"");
    return folder;
}

std::string DalveraFolder() { return ProgramFolder("Dalvera"); }

std::string RunningProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw EInOutError("Cannot find the running program: " + error.message());
    return self.string();
}

}  // namespace dalvera
