#pragma once

#include <chrono>
#include <stop_token>

namespace quorvel::platform {

// Waits for `duration` unless `stop` is requested first; then throws `Cancelled` at once.
// Poll loops use it so that a stopped run or a closing application never waits a pause out.
void pause(std::chrono::milliseconds duration, const std::stop_token& stop);

// Replaces the waiting in `pause` for the whole process (the stop checks stay): the waiter is
// handed each duration instead of the time passing, so a test can follow a loop's waits on a
// clock of its own. nullptr restores real waiting.
using PauseWaiter = void (*)(std::chrono::milliseconds duration);
void setPauseWaiter(PauseWaiter waiter);

// Throws `Cancelled` when `stop` has been requested.
void throwIfStopped(const std::stop_token& stop);

// Set when the application quits with runs in progress: the stop that follows then means
// "leave the run to be resumed at the next start" (its predictions are not cancelled and its
// journal entry stays), not "the user stopped it".
void setLeavingRunsForResume(bool leaving);
bool isLeavingRunsForResume();

} // namespace quorvel::platform
