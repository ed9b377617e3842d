/*
 * Downloads one object under a lock that other threads and programs share, so two askers do not
 * fetch the same file at once. The lock comes first, then the check for a file already in place,
 * then the download, the file time, the journal entry and last the removal of the mark.
 */
#include "core/SyncDownload.h"

#include "core/SyncFiles.h"
#include "platform/FileLock.h"
#include "platform/Pause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr uint lockSlots = 64;

// Waits for the download lock of `name`; the descriptor that holds it.
int lockDownload(const SyncJournal& journal, const QString& name, const std::stop_token& stop) {
    const QString folder = QFileInfo(journal.path()).path() + QStringLiteral("/downloads");
    QDir().mkpath(folder);
    // The seed is fixed at 0 so that separate processes pick the same slot for a name: a hash of
    // 130 gives 130 % 64 = 2, slot-2.lock. Names that share a slot merely wait for each other.
    const QString path = folder + QStringLiteral("/slot-%1.lock").arg(qHash(name, 0) % lockSlots);
    for (;;) {
        const int held = platform::tryLockFile(path);
        if (held >= 0)
            return held;
        // With neither the lock file nor its folder there, the lock cannot be created, and waiting
        // for a holder would never end.
        if (!QFileInfo::exists(path) && !QFileInfo(folder).isDir())
            throw platform::FileError(QStringLiteral("Could not write ") + path);
        platform::pause(std::chrono::milliseconds(50), stop);
    }
}

} // namespace

SyncDownload::Result SyncDownload::fetch(RemoteLibraryStore& store, SyncJournal& journal,
                                         const QString& folder, const RemoteObject& object,
                                         const std::stop_token& stop) {
    const QString target = QDir(folder).filePath(object.name);
    // The deleter closes the descriptor on each way out, exceptions included, which lets the next
    // asker in.
    const std::unique_ptr<int, void (*)(int*)> lock(
        new int(lockDownload(journal, object.name, stop)), [](int* held) {
            ::close(*held);
            delete held;
        });
    // Never over a file already here: another download's, or another user's of this folder.
    if (QFileInfo::exists(target)) {
        QFile::remove(syncfiles::remoteMarkPath(target));
        return Result::present;
    }
    store.download(object.name, target, stop, object);
    if (object.updatedAt.isValid()) {
        QFile arrived(target);
        if (arrived.open(QIODevice::ReadWrite))
            arrived.setFileTime(object.updatedAt, QFileDevice::FileModificationTime);
    }
    // Taken after the time is set, so that the journal holds the modification time the file keeps.
    const QFileInfo info(target);
    // An MD5 tag already identifies the bytes, so the SHA-256 stays empty then and the file is not
    // read again.
    journal.setEntrySoon(object.name,
                         {syncfiles::isMd5Tag(object.eTag)
                              ? QString()
                              : syncfiles::hashOf(target, QCryptographicHash::Sha256),
                          info.size(), info.lastModified().toMSecsSinceEpoch(), object.eTag});
    QFile::remove(syncfiles::remoteMarkPath(target));
    return Result::fetched;
}

} // namespace quorvel
