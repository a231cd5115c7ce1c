#include "dbf/table/UDBFEditHold.h"

#include <thread>
#include <utility>

#include "dbf/core/UDBFErrors.h"
#include "dbf/io/UDBFIndexMark.h"

namespace dalvera {

namespace {

// Longest time the edits of a transaction keep the write lock (cmShared) before they let other
// programs in between two of them.
constexpr std::chrono::milliseconds kMaxEditHold{500};
// The pause between letting go of such a hold and taking it again: a program waiting for the
// lock is woken by the release and takes it in the meantime.
constexpr std::chrono::microseconds kEditHoldPause{200};

}  // namespace

TDBFEditHold::TDBFEditHold(TDBFTableStream& stream, const std::string& tablePath, std::function<void()> onStabilityChange)
    : FStream(stream), FTablePath(tablePath), FOnStabilityChange(std::move(onStabilityChange)) {}

void TDBFEditHold::Hold(bool inTransaction) {
    if (!inTransaction || FStream.Mode() != TDBFConnectMode::cmShared) return;
    if (FMarkSeen) {
        Release();  // H3: another writer's keys wait: it needs the lock to add them
        return;
    }
    if (FStream.Holding()) {
        if (std::chrono::steady_clock::now() - FSince < kMaxEditHold) return;
        // Held long enough: programs waiting for the table get their turn first.
        Release();
        std::this_thread::sleep_for(kEditHoldPause);
    }
    // Another table's wait in this process makes this hold let go (the next edit takes it again).
    if (!FStream.HoldWriteLock([this] { Release(); })) return;
    FSince = std::chrono::steady_clock::now();
    FRun = true;
    FOnStabilityChange();
}

void TDBFEditHold::Release() {
    if (!FStream.Holding()) return;
    if (FMarkKept) {
        // H2, before the lock goes: another writer would take the mark for a dead writer's. One
        // that cannot be removed stays, and the next writer rebuilds: the hold is let go all the
        // same.
        FMarkKept = false;
        try {
            TDBFIndexMark::Clear(FTablePath);
        } catch (const EDBFError&) {
        }
    }
    FStream.ReleaseHold();
    FOnStabilityChange();
}

bool TDBFEditHold::MarkPresent() {
    if (FMarkKept) {
        FMarkSeen = false;
        return false;  // this handle's own, over changes that are complete
    }
    const std::uint64_t period = FStream.StablePeriod();
    if (period != 0 && period == FNoMarkPeriod && FNoMarkChanges == TDBFIndexMark::Changes()) return false;
    const std::uint64_t changes = TDBFIndexMark::Changes();
    const bool present = TDBFIndexMark::Present(FTablePath);
    FMarkSeen = present;
    if (!present) {
        FNoMarkPeriod = period;
        FNoMarkChanges = changes;
    }
    return present;
}

}  // namespace dalvera
