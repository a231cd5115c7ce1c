// TDBFEditHold: the write lock a run of edits keeps across calls (cmShared), and what the table
// handler may take as still current while it lasts.
//
// Inside a transaction, an edit or a deletion flag keeps the write lock until the transaction
// ends without another following at once (the run of edits), so that a run of edits by key
// neither locks nor reads again for each one what it read already: the record count, records,
// index nodes and the absence of the index mark stay as this handle left them
// (TDBFTableStream::StablePeriod tells how long). The searches of the run hold it too. A hold
// older than kMaxEditHold is let go for a moment before it is taken again.
//
// Invariants:
// H1: FRun is true only while a transaction's edits (or retained ones before it) took the hold;
//     the hold itself may be let go meanwhile (another stream of this process waits, a mark was
//     seen, the hold grew old), and the next edit or search of the run takes it again.
// H2: FMarkKept: the plain index mark of this handle's finished changes stays while the hold
//     lasts (nobody else can see it; a death meanwhile leaves it for the next writer). It is
//     removed before the lock goes (Release), so no other writer takes it for a dead writer's.
// H3: FMarkSeen: the last search found the index mark. The next edit then lets the hold go and
//     does not take it until a search finds no mark: the writer whose keys wait needs the lock
//     to add them, and the searches meanwhile scan.
// H4: FNoMarkPeriod and FNoMarkChanges: a search found no mark in stable period FNoMarkPeriod,
//     when TDBFIndexMark::Changes() was FNoMarkChanges. While both are still so, nobody can have
//     made a mark, so MarkPresent does not ask the file system again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "dbf/io/UDBFTableStream.h"

namespace dalvera {

class TDBFEditHold {
public:
    // The stream and the table path must outlive the hold. onStabilityChange is called whenever
    // the hold is taken or let go (the handler tells its index file, TDBFIndexFile::SetStable).
    TDBFEditHold(TDBFTableStream& stream, const std::string& tablePath, std::function<void()> onStabilityChange);
    TDBFEditHold(const TDBFEditHold&) = delete;
    TDBFEditHold& operator=(const TDBFEditHold&) = delete;

    // Before an edit, a deletion flag or a search of the run: takes the hold, keeps it, or lets it
    // go (H3; a hold older than kMaxEditHold is let go and taken again). Does nothing outside a
    // transaction or outside cmShared.
    void Hold(bool inTransaction);
    // Lets go of the hold, if any, removing the kept mark first (H2). The run goes on (H1).
    void Release();
    // Ends the run of edits: its later edits lock for each call again.
    void EndRun() {
        FRun = false;
        Release();
    }
    // A run of edits is going on (H1): its searches take the hold too.
    bool Run() const { return FRun; }

    // TDBFIndexMark::Present, taken as false without asking again while this handle has the table
    // to itself and found no mark before (H4), and false for this handle's own kept mark (H2).
    // Notes what it finds for the next Hold (H3).
    bool MarkPresent();
    // H2: this handle's finished change leaves its plain mark until the hold ends.
    bool MarkKept() const { return FMarkKept; }
    void KeepMark() { FMarkKept = true; }
    // The kept mark is taken over by the next change, or gone with the index or the table.
    void ForgetKeptMark() { FMarkKept = false; }

private:
    TDBFTableStream& FStream;
    const std::string& FTablePath;
    std::function<void()> FOnStabilityChange;
    std::chrono::steady_clock::time_point FSince;  // when Hold took the write lock
    bool FRun = false;                             // H1
    bool FMarkKept = false;                        // H2
    bool FMarkSeen = false;                        // H3
    std::uint64_t FNoMarkPeriod = 0;               // H4: the stretch that found no index mark ...
    std::uint64_t FNoMarkChanges = 0;              // ... and TDBFIndexMark::Changes() then
};

}  // namespace dalvera
