/*
 * Makes a wait stoppable: the token is checked before and after it, whether the time really passes
 * or a replacement waiter takes it. The waiter and the resume flag are process-wide atomics.
 */
#include "platform/Pause.h"

#include "platform/Failure.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvel::platform {

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Cancelled();
}

namespace {
std::atomic<bool> leavingRunsForResume{false};
std::atomic<PauseWaiter> pauseWaiter{nullptr};
} // namespace

void setPauseWaiter(PauseWaiter waiter) {
    pauseWaiter = waiter;
}

void setLeavingRunsForResume(bool leaving) {
    leavingRunsForResume = leaving;
}

bool isLeavingRunsForResume() {
    return leavingRunsForResume;
}

void pause(std::chrono::milliseconds duration, const std::stop_token& stop) {
    throwIfStopped(stop);
    if (const PauseWaiter waiter = pauseWaiter) {
        waiter(duration);
        throwIfStopped(stop);
        return;
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up does not end the wait; only the elapsed
    // duration or a stop request does.
    wake.wait_for(lock, stop, duration, [] { return false; });
    throwIfStopped(stop);
}

} // namespace quorvel::platform
