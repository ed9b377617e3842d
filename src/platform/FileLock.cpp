/*
 * Turns a file into a lock whose ownership is the returned descriptor, which the caller must
 * close.
 */
#include "platform/FileLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

int tryLockFile(const QString& path) {
    // O_CLOEXEC stops an exec'd program from inheriting the descriptor and prolonging the lock.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                                  S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return -1;
    // A second call within this process fails too, since each open is locked separately.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace quorvel::platform
