#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel::platform {

// The most a small text file that the application reads whole (a sidecar, Config.plist)
// may hold.
constexpr qint64 smallFileLimit = 1024 * 1024;

// Why readSmallFile() gave nothing.
enum class SmallFileProblem { none, missing, unreadable, notRegular, tooLarge };

struct SmallFile {
    std::optional<QByteArray> bytes;
    SmallFileProblem problem = SmallFileProblem::none;
    // A readable text for `problem` ("not a regular file", "larger than 1 MiB", the
    // platform's text of a failed open).
    QString problemText;
};

// Reads `path` whole when it is a regular file (a link to one counts) of at most `limit`
// bytes. Anything else is not read at all: a device such as /dev/zero would never end, a
// FIFO would block until somebody writes to it, a huge or sparse file would take all memory.
// The type and size are checked on the opened file, so a swap after a check does not count.
SmallFile readSmallFile(const QString& path, qint64 limit = smallFileLimit);

} // namespace quorvel::platform
