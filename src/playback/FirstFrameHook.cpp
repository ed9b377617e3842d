/*
 * Keeps one process-wide hook in an atomic, loaded once per call so that a concurrent reset cannot
 * come between test and call.
 */
#include "playback/FirstFrameHook.h"

#include <atomic>

namespace quorvel::playback {

namespace {
std::atomic<FirstFrameHook> hookFunction{nullptr};
}

void setFirstFrameHook(FirstFrameHook hook) {
    hookFunction.store(hook);
}

void callFirstFrameHook() {
    if (const FirstFrameHook hook = hookFunction.load(std::memory_order_relaxed))
        hook();
}

} // namespace quorvel::playback
