#pragma once

#include <QString>

namespace quorvel::platform {

// Opens the lock file at `path` (made when missing, 0600) and takes an exclusive flock on it
// without waiting. Returns the open descriptor, which holds the lock until it is closed or
// the process ends, however it ends; -1 when the file cannot be opened or another process
// holds the lock.
int tryLockFile(const QString& path);

} // namespace quorvel::platform
