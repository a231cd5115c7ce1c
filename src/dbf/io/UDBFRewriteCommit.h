// Replaces several files beside a table (the table and its memo file) in one crash-safe step: the
// new files are complete and flushed under temporary names before Commit is called; Commit writes
// a commit marker, then renames them over the old files, then removes the marker. Whoever opens
// the table later finishes the renames of a marker it finds (Recover), so after a crash at any
// moment the table and its memo file are both the old ones or both the new ones.
//
// The marker is the file "<table file name>.COMMIT" in the table's folder (for T.DBF:
// T.DBF.COMMIT), plain text in lines ending with "\n":
//   line 1      "DALVERA-COMMIT 1"       — format name and version
//   then, per rename, in the order done:  <from> TAB <to>
//                                          — file names in the table's folder (no "/", no TAB or
//                                            line break, not empty); <from> is the new file under
//                                            its temporary name, <to> the file it replaces
//   last line   "END"                    — the marker was written completely
// A marker without its "END" line was cut short before the commit point (the old files are all
// still in place): Recover removes it and renames nothing. A complete marker that breaks this
// format is reported, never guessed at.
//
// Invariants:
// - The marker exists only while every new file is complete on disk (flushed before the marker is
//   written; the marker and the folder are flushed before the first rename).
// - A rename whose source no longer exists was done already and is skipped, so finishing the
//   renames twice (a crash during Recover, or Recover racing the end of Commit) is harmless.
// - The table's rename comes last, so while Commit runs the file at the table's path is still the
//   one its writer holds exclusively; Recover works only under a shared open lock on that file
//   (TDBFTableStream), which no writer in the middle of a pack can hold alongside.
#pragma once

#include <string>
#include <vector>

namespace dalvera {

class TDBFRewriteCommit {
public:
    struct TRename {
        std::string from;  // full path of the new file (same folder as the table)
        std::string to;    // full path of the file it replaces
    };

    // The marker's path for the table file tablePath.
    static std::string MarkerPath(const std::string& tablePath);

    // Renames every from over its to, all or none after a crash. The caller holds the table
    // exclusively; the table's own rename must be the last. Before the commit point a failure
    // removes the marker and every from, and raises EDBFError; after it (a failing rename) the
    // marker stays and the next open finishes the renames.
    // REQUIRES: the caller holds the table exclusively; every from is complete and flushed; the
    // last rename's to is tablePath.
    static void Commit(const std::string& tablePath, const std::vector<TRename>& renames);

    // Finishes the renames of a marker left by an interrupted Commit, then removes the marker.
    // Does nothing when there is no marker, or when the table is held exclusively (a Commit may
    // be running). Returns true when a marker was found and dealt with. Raises EDBFError naming
    // the marker when it is damaged or a rename fails.
    static bool Recover(const std::string& tablePath);
};

}  // namespace dalvera
