#pragma once

#include <QFuture>
#include <QString>
#include <optional>

namespace quorvel::platform {

// Runs the calling thread's event loop until `future` has finished (results that reach the
// main thread through the main queue need that loop). Returns the description of the
// future's failure, "Cancelled" when it was cancelled, or no value when it succeeded.
std::optional<QString> awaitFuture(QFuture<void> future);

} // namespace quorvel::platform
