/*
 * Keeps the window-run flag in one process-wide atomic; relaxed order lets any thread read it but
 * orders no other memory.
 */
#include "session/URunMode.h"

#include <atomic>

namespace dalvera {

namespace {
std::atomic<bool> gWindowRun{false};
}  // namespace

bool WindowRun() { return gWindowRun.load(std::memory_order_relaxed); }

void SetWindowRun(bool windowRun) { gWindowRun.store(windowRun, std::memory_order_relaxed); }

}  // namespace dalvera
