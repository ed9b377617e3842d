#include "platform/DownloadFolder.h"

#include "platform/Failure.h"
#include "platform/FileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

const QString lockName = QStringLiteral(".lock");

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Locks a run folder through the lock file inside it; see tryLockFile.
int tryLock(const QString& folder) {
    return tryLockFile(folder + u'/' + lockName);
}

} // namespace

QString downloadFolder() {
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("Quorvel-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw FileError(QStringLiteral("Could not create the folder ") + folder +
                        QStringLiteral(": ") + systemError());
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw FileError(QStringLiteral("The download folder ") + folder +
                        QStringLiteral(" is not a private folder of this user"));
    }
    return folder;
}

namespace {

// The process's download folder, removed with what is left in it when the process ends
// normally (a dead process's folder is swept by the next resume instead).
struct ProcessFolder {
    std::mutex mutex;
    QString path;
    ~ProcessFolder() {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

QString processDownloadFolder() {
    static ProcessFolder state;
    std::mutex& mutex = state.mutex;
    QString& folder = state.path;
    const std::lock_guard lock(mutex);
    // The folder is made again when something removed it (a sweep of the temporary
    // directory by the system, say); the lock of the first one then is of no use, so a new
    // one is made under a new name.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString candidate =
        QDir(downloadFolder())
            .filePath(QStringLiteral("run-%1-%2")
                          .arg(::getpid())
                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
    if (::mkdir(QFile::encodeName(candidate).constData(), S_IRWXU) != 0)
        throw FileError(QStringLiteral("Could not create the folder ") + candidate +
                        QStringLiteral(": ") + systemError());
    // Kept open (and so locked) until the process ends, however it ends.
    if (tryLock(candidate) < 0)
        throw FileError(QStringLiteral("Could not lock the folder ") + candidate);
    folder = candidate;
    return folder;
}

int sweepDownloads(std::chrono::seconds looseAge) {
    QString parent;
    try {
        parent = downloadFolder();
    } catch (const Failure&) {
        return 0;
    }
    const QDateTime oldest = QDateTime::currentDateTime().addSecs(-looseAge.count());
    int removed = 0;
    const QFileInfoList entries =
        QDir(parent).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink() && entry.fileName().startsWith(u"run-")) {
            const int descriptor = tryLock(entry.filePath());
            if (descriptor < 0)
                continue; // a live process's folder
            const bool gone = QDir(entry.filePath()).removeRecursively();
            ::close(descriptor);
            removed += gone ? 1 : 0;
        } else if (!entry.isDir() && entry.lastModified() < oldest) {
            removed += QFile::remove(entry.filePath()) ? 1 : 0;
        }
    }
    return removed;
}

} // namespace quorvel::platform
