// The index mark: a file beside the table that says "the production index may not match the
// table". It guards every change that writes the index, or writes records whose keys the index
// does not hold yet, against the writer dying in the middle (a kill between the records and their
// keys, or between two node writes of one index update).
//
// The mark is the empty file "<table file name>.REINDEX" in the table's folder (for T.DBF:
// T.DBF.REINDEX); only its presence counts. The index file itself is left in its own format, so
// other programs read it as before.
//
// The rule:
// - A writer leaves the mark before the first index write of an update, and before records whose
//   keys are not yet in the index reach the table; it removes the mark once every key is in.
// - A writer holds the table's write lock (in cmShared; the table itself in cmExclusive, and for
//   pack, zap and restructuring) for as long as the mark is its own. So a mark seen while holding
//   the write lock was left by a writer that died, or whose index update failed part way: the
//   index is not trusted and every tag is rebuilt from the records before it is used again; the
//   rebuild leaves the mark in place until it is complete, so a rebuild that is itself cut short
//   is done again.
// - Readers do not rebuild: a search that finds the mark (under the read lock) scans the table
//   instead of asking the index.
// - cmUnsafe takes no locks, so nothing tells a live writer's mark from a dead one's there: a
//   read-write open or a write in cmUnsafe takes any mark it finds for a dead writer's.
// - No fsync: the mark guards against a process dying, not against the machine losing power
//   (where the index and table writes are not flushed in order either).
#pragma once

#include <string>

namespace dalvera {

class TDBFIndexMark {
public:
    // The mark's path for the table file tablePath.
    static std::string MarkPath(const std::string& tablePath);
    static bool Present(const std::string& tablePath);
    // Leaves the mark. Returns false when it was there already (left by a writer that died or
    // failed); raises EDBFError when it cannot be made.
    static bool Set(const std::string& tablePath);
    // Removes the mark; no error when there is none.
    static void Clear(const std::string& tablePath);
};

}  // namespace dalvera
