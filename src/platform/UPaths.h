// Per-user folders, following the XDG base-directory conventions.
#pragma once

#include <string>

namespace dalvera {

// $HOME, else the password database's home folder, else "/tmp".
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; without trailing "/".
std::string ConfigHome();

// $XDG_DOCUMENTS_DIR when set, else ~/Documents; without trailing "/".
std::string DocumentsFolder();

// ConfigHome() + "/" + name + "/", created when missing; raises
// "Cannot create " + '"' + folder + '"' when it cannot be created.
std::string ProgramFolder(const std::string& name);

// The per-user folder of this program: ProgramFolder("Dalvera").
std::string DalveraFolder();

// The full path of the running program (/proc/self/exe); raises EInOutError when it cannot be read.
std::string RunningProgram();

}  // namespace dalvera
