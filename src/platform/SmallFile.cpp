/*
 * Reads a small regular file whole through one descriptor. Type and reported size are checked
 * before any byte is read, and the read loop then enforces the limit again on what actually
 * arrives. Every failure comes back as a problem code with a text, never as an exception of its
 * own.
 */
#include "platform/SmallFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

SmallFile failed(SmallFileProblem problem, QString text) {
    return {std::nullopt, problem, std::move(text)};
}

QString tooLargeText(qint64 limit) {
    // 1048576 gives "larger than 1 MiB", 1500 gives "larger than 1500 bytes".
    return limit % (1024 * 1024) == 0
               ? QStringLiteral("larger than %1 MiB").arg(limit / (1024 * 1024))
               : QStringLiteral("larger than %1 bytes").arg(limit);
}

// Closes the descriptor on every return path; a negative value from a failed open is left alone.
class Descriptor {
public:
    explicit Descriptor(int value)
        : m_value(value) {}
    ~Descriptor() {
        if (m_value >= 0)
            ::close(m_value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_value; }

private:
    int m_value;
};

} // namespace

SmallFile readSmallFile(const QString& path, qint64 limit) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        return failed(error == ENOENT ? SmallFileProblem::missing : SmallFileProblem::unreadable,
                      QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failed(SmallFileProblem::unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return failed(SmallFileProblem::notRegular, QStringLiteral("not a regular file"));
    if (status.st_size > limit)
        return failed(SmallFileProblem::tooLarge, tooLargeText(limit));

    // The file may have grown since: one byte more than the limit tells.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    for (;;) {
        // A full buffer must grow before the next read, as a read of zero bytes would look like
        // the end of the file. Growth stops at limit + 1, so a buffer filled to that size proves
        // the file too large. An unchanged 100-byte file fills 100 of 101 bytes and ends without
        // growing.
        if (length == bytes.size()) {
            if (length > limit)
                return failed(SmallFileProblem::tooLarge, tooLargeText(limit));
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, limit + 1));
        }
        const ssize_t got =
            ::read(file.get(), bytes.data() + length, static_cast<size_t>(bytes.size() - length));
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(SmallFileProblem::unreadable,
                          QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        length += got;
    }
    if (length > limit)
        return failed(SmallFileProblem::tooLarge, tooLargeText(limit));
    bytes.truncate(length);
    return {bytes, SmallFileProblem::none, {}};
}

} // namespace quorvel::platform
