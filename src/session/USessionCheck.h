// Checks a session file before it runs, so that a mistake stops an unattended run before anything
// is written and the message says what to change.
//
// Errors stop the run: a key the run needs that is missing or empty (the source file of a .ldr
// session or the folder of a .ldm session, the destination table, the destination fields, and
// the [TargetDB] logon when the command line does not give it), a whole-number or flag key whose
// value is no whole number, a load type out of range, and a delimiter that is none of the
// accepted forms. Warnings do not: a key of [Load] or [TargetDB] that this version does not read
// (files written by newer versions may hold such keys) is named with the nearest known key.
//
// Every message names the session file, the section and the key:
//   session file a.ldr, [Load] LoadType: "abc" is not a whole number
#pragma once

#include <string>
#include <vector>

namespace dalvera {

struct TSessionCheckResult {
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
    bool Ok() const { return Errors.empty(); }
};

// logonFromCommandLine: the command line gives the logon, so [TargetDB] is not needed.
TSessionCheckResult CheckSessionFile(const std::string& fileName, bool logonFromCommandLine);

}  // namespace dalvera
