// The index mark: a file beside the table that says "the production index may not match the
// table". It guards every change that writes the index, or writes records whose keys the index
// does not hold yet, against the writer dying in the middle (a kill between the records and their
// keys, or between two node writes of one index update).
//
// The mark is the file "<table file name>.REINDEX" in the table's folder (for T.DBF:
// T.DBF.REINDEX). The index file itself is left in its own format, so other programs read it as
// before. The mark is empty (the plain mark), or lists holder slots, one decimal number per line:
// the writers of a cmShared table whose keys wait across calls (TDBFTableStream holder slots).
//
// The rule:
// - A writer leaves the mark before the first index write of an update, and before records whose
//   keys are not yet in the index reach the table; it removes the mark once every key is in. A
//   writer that keeps the write lock across calls (a cmShared edit hold) may leave its plain mark
//   from one change to the next and remove it before the lock goes: nobody sees it meanwhile.
// - A writer holds the table's write lock (in cmShared; the table itself in cmExclusive, and for
//   pack, zap and restructuring) for as long as the mark is its own. So a mark seen while holding
//   the write lock was left by a writer that died, or whose index update failed part way: the
//   index is not trusted and every tag is rebuilt from the records before it is used again; the
//   rebuild leaves the mark in place until it is complete, so a rebuild that is itself cut short
//   is done again.
// - Readers do not rebuild: a search that finds the mark (under the read lock) scans the table
//   instead of asking the index.
// - Keys that wait across calls (cmShared): a writer may let the keys of records it has written
//   wait after it releases the write lock, to add many batches' keys in one update. It then holds
//   a holder slot and the mark lists it; a writer that changes the index while such a list is
//   there lists its own slot too. Found under the write lock, a mark is a dead writer's when it
//   is plain, cannot be read as a list, or lists a slot that no live open holds (other than the
//   finder's own): every tag is rebuilt, which takes in every waiting key, and the mark is made
//   plain again. A writer whose slot the mark no longer lists knows that a rebuild took its
//   waiting keys in and drops them. A writer that fails in the middle gives its slot back and
//   leaves its line, so its failure shows as a death. Otherwise each writer takes its line out
//   when its keys are in, and the last one removes the mark. An edit whose record's old key is
//   not in the index (its key still waits in another writer) rebuilds every tag the same way, so
//   that the waiting key, now stale, is never added. Slots already listed are never taken, so
//   a slot freed by a death keeps showing it. A list is replaced by writing a new file and
//   renaming it over the mark, so a crash leaves the old list or the new one.
// - cmUnsafe takes no locks, so nothing tells a live writer's mark from a dead one's there: a
//   read-write open or a write in cmUnsafe takes any mark it finds for a dead writer's.
// - No fsync: the mark guards against a process dying, not against the machine losing power
//   (where the index and table writes are not flushed in order either).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dalvera {

class TDBFIndexMark {
public:
    // The mark's path for the table file tablePath.
    static std::string MarkPath(const std::string& tablePath);
    static bool Present(const std::string& tablePath);
    // Leaves the mark. Returns false when it was there already (left by a writer that died or
    // failed); raises EDBFError when it cannot be made.
    // REQUIRES: the caller holds the table's write lock, or has the table to itself.
    static bool Set(const std::string& tablePath);
    // Removes the mark; no error when there is none.
    // REQUIRES: the caller holds the table's write lock, has the table to itself, or the table
    // is gone (DropTable).
    static void Clear(const std::string& tablePath);

    struct TState {
        bool present = false;
        bool readable = true;    // false: content that is not a list of slots
        std::vector<int> slots;  // empty: the plain mark
        bool Lists(int slot) const { return std::find(slots.begin(), slots.end(), slot) != slots.end(); }
    };
    static TState Read(const std::string& tablePath);
    // Makes the mark list these slots (plain when empty), creating it when absent.
    // REQUIRES: the caller holds the table's write lock, or has the table to itself.
    static void WriteSlots(const std::string& tablePath, const std::vector<int>& slots);
    // Makes the mark one that every writer takes for a dead writer's (a line that is no slot).
    static void Condemn(const std::string& tablePath);
    // Counts the calls of this process that make, change or remove a mark (of any table): a
    // writer that has the table to itself and found no mark knows there is still none while the
    // count stays the same.
    static std::uint64_t Changes();
};

}  // namespace dalvera
