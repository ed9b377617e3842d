#include "core/LibrarySync.h"

#include "core/SoundLibrary.h"
#include "core/SoundSidecar.h"
#include "platform/BackgroundTasks.h"
#include "platform/FileLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int downloadLanes = 2;

struct LocalFile {
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

QString baseOf(const QString& name) {
    return name.left(name.lastIndexOf(u'.'));
}

bool isSidecarName(const QString& name) {
    return name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

bool isAudioName(const QString& name) {
    return name.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive);
}

// The files of the folder that sync for `email`: each sidecar of the user's and the audio
// files of its base name. Temporary files of a store in progress, a run's temporary copy and
// names the store cannot keep are left out.
QMap<QString, LocalFile> localFiles(const QString& folder, const QString& email) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QMap<QString, QFileInfo> byName;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (RemoteLibraryStore::isSafeFileName(name) && !SoundLibrary::runOfTemporaryName(name) &&
            !name.endsWith(QStringLiteral("_temp.wav")))
            byName.insert(name, entry);
    }
    QSet<QString> ownBases;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (!isSidecarName(it.key()))
            continue;
        const auto sidecar = SoundSidecar::read(it->filePath());
        if (sidecar && sidecar->userEmail == email)
            ownBases.insert(baseOf(it.key()));
    }
    QMap<QString, LocalFile> files;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (ownBases.contains(baseOf(it.key())) &&
            (isSidecarName(it.key()) || isAudioName(it.key())))
            files.insert(it.key(),
                         {it->filePath(), it->size(), it->lastModified().toMSecsSinceEpoch()});
    }
    return files;
}

QString hashOf(const QString& path, QCryptographicHash::Algorithm algorithm) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::FileError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                                  file.errorString());
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        throw platform::FileError(QStringLiteral("Could not read ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

bool isMd5Tag(const QString& tag) {
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    return md5.match(tag).hasMatch();
}

} // namespace

LibrarySync::LibrarySync(Options options, std::shared_ptr<RemoteLibraryStore> store)
    : m_options(std::move(options))
    , m_store(std::move(store))
    , m_journal(m_options.journalPath) {
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
}

std::optional<QString> LibrarySync::journalPathFor(const QString& folder, const QString& userId,
                                                   const QString& store) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    if (!plain.match(userId).hasMatch())
        return std::nullopt;
    const QString storeKey =
        store.isEmpty() ? QString()
                        : u'/' + QString::fromLatin1(QCryptographicHash::hash(
                                                         store.toUtf8(), QCryptographicHash::Sha256)
                                                         .toHex()
                                                         .left(16));
    return QDir(folder).filePath(QStringLiteral(".quorvel-sync/") + userId + storeKey +
                                 QStringLiteral("/journal.json"));
}

QString LibrarySync::statusText(const QString& outcome, int waiting) {
    if (outcome == u"synced")
        return waiting > 0 ? QStringLiteral("Synced — %1 waiting").arg(waiting)
                           : QStringLiteral("Synced");
    if (outcome == u"offline")
        return QStringLiteral("Offline — %1 waiting").arg(waiting);
    if (outcome == u"refused")
        return QStringLiteral("Sync is off: the bucket refuses access (policy?)");
    if (outcome == u"off")
        return QStringLiteral("Sync is off on this computer");
    if (outcome == u"never")
        return QStringLiteral("Not synced yet — %1 waiting").arg(waiting);
    if (outcome == u"busy")
        return QStringLiteral("Syncing in another Quorvel program");
    return QStringLiteral("Sync failed — %1 waiting").arg(waiting);
}

QString LibrarySync::progressText(const Progress& progress) {
    return (progress.step == Progress::Step::uploading ? QStringLiteral("Uploading %1 of %2")
                                                       : QStringLiteral("Downloading %1 of %2"))
        .arg(progress.index)
        .arg(progress.count);
}

int LibrarySync::waitingChanges() const {
    const QMap<QString, LocalFile> local = localFiles(m_options.folder, m_options.userEmail);
    const QMap<QString, SyncJournal::Entry> known = m_journal.entries();
    int waiting = 0;
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        waiting += known.contains(it.key()) ? 0 : 1;
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        waiting += local.contains(it.key()) ? 0 : 1;
    return waiting;
}

LibrarySync::Summary LibrarySync::runPass(std::stop_token stop, const ProgressSink& progress) {
    Summary summary;
    std::mutex progressMutex;
    auto report = [&](const Progress& step) {
        if (!progress)
            return;
        const std::lock_guard lock(progressMutex);
        progress(step);
    };
    // One pass at a time on this journal, whichever process runs it (the window and the
    // companion): a second one finds the lock taken and leaves the work to the first.
    QDir().mkpath(QFileInfo(m_options.journalPath).path());
    const int lock = platform::tryLockFile(QFileInfo(m_options.journalPath).path() +
                                           QStringLiteral("/pass.lock"));
    if (lock < 0) {
        summary.outcome = QStringLiteral("busy");
        summary.waiting = waitingChanges();
        return summary;
    }
    const std::unique_ptr<int, void (*)(int*)> unlock(new int(lock), [](int* held) {
        ::close(*held);
        delete held;
    });
    m_journal.reload();
    try {
        SoundLibrary(m_options.folder).setupSavedDirectory();
        QMap<QString, LocalFile> local = localFiles(m_options.folder, m_options.userEmail);
        QMap<QString, RemoteObject> remote;
        for (const RemoteObject& object : m_store->list(stop))
            remote.insert(object.name, object);
        const QDateTime now = m_options.clock();
        const QDir folder(m_options.folder);

        // Whether the file differs from what was synced under its name: not while its size
        // and time are unchanged, else by its SHA-256 (or, for a file fetched from the store,
        // by the store's MD5 tag, so a download is never read a second time to hash it).
        auto changedSinceSync = [this](const QString& name, const LocalFile& file) {
            const auto known = m_journal.entry(name);
            if (!known)
                return true;
            if (known->size == file.size && known->modifiedMs == file.modifiedMs)
                return false;
            if (!known->sha256.isEmpty())
                return hashOf(file.path, QCryptographicHash::Sha256) != known->sha256;
            return !isMd5Tag(known->eTag) ||
                   hashOf(file.path, QCryptographicHash::Md5) != known->eTag;
        };
        auto record = [this](const QString& name, const QString& path, const QString& eTag,
                             const QString& sha256) {
            const QFileInfo info(path);
            m_journal.setEntry(
                name, {sha256, info.size(), info.lastModified().toMSecsSinceEpoch(), eTag});
        };
        // Whether the file here holds what the store holds under its name.
        auto sameContent = [&](const QString& name, const LocalFile& file) {
            const RemoteObject object = remote.value(name);
            if (file.size != object.size)
                return false;
            if (isMd5Tag(object.eTag))
                return hashOf(file.path, QCryptographicHash::Md5) == object.eTag;
            const QString probe = folder.filePath(QStringLiteral(".quorvel-sync/compare.part"));
            m_store->download(name, probe, stop);
            const bool same = hashOf(probe, QCryptographicHash::Sha256) ==
                              hashOf(file.path, QCryptographicHash::Sha256);
            QFile::remove(probe);
            return same;
        };

        // Sounds to rename (a different sound of that name is in the store) and sounds deleted
        // in the store, by base name.
        QSet<QString> conflicting;
        QSet<QString> deletedRemotely;
        QStringList alike;
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            const bool known = m_journal.entry(it.key()).has_value();
            if (remote.contains(it.key()) && !known) {
                if (sameContent(it.key(), *it))
                    alike.append(it.key());
                else
                    conflicting.insert(baseOf(it.key()));
            } else if (!remote.contains(it.key()) && known) {
                // A file changed here since it was synced is no longer the one deleted
                // elsewhere: it is uploaded again instead of going to the trash.
                if (!changedSinceSync(it.key(), *it))
                    deletedRemotely.insert(baseOf(it.key()));
                else
                    m_journal.removeEntry(it.key());
            } else if (remote.contains(it.key()) && known) {
                m_journal.clearDeleted(it.key());
                const auto entry = m_journal.entry(it.key());
                if (entry->eTag.isEmpty() && !remote.value(it.key()).eTag.isEmpty())
                    m_journal.setEntry(it.key(), {entry->sha256, entry->size, entry->modifiedMs,
                                                  remote.value(it.key()).eTag});
            }
        }

        // A sound is one whole: when one of its files differs from the store's, none of them
        // is taken for the store's (its sidecar may well read the same).
        for (const QString& name : std::as_const(alike)) {
            if (!conflicting.contains(baseOf(name)))
                record(name, local.value(name).path, remote.value(name).eTag,
                       isMd5Tag(remote.value(name).eTag)
                           ? QString()
                           : hashOf(local.value(name).path, QCryptographicHash::Sha256));
        }

        for (const QString& base : std::as_const(deletedRemotely)) {
            AudioFile record;
            for (auto it = local.cbegin(); it != local.cend(); ++it) {
                if (baseOf(it.key()) == base && isAudioName(it.key()))
                    record.url = QUrl::fromLocalFile(it->path);
            }
            if (record.url.isEmpty()) // a sidecar alone
                record.url = QUrl::fromLocalFile(folder.filePath(base + QStringLiteral(".wav")));
            SoundLibrary(m_options.folder).trashAudioFile(record);
            ++summary.trashedHere;
            for (const QString& name : local.keys()) {
                if (baseOf(name) == base) {
                    m_journal.removeEntry(name);
                    local.remove(name);
                }
            }
        }

        for (const QString& base : std::as_const(conflicting)) {
            auto taken = [&](const QString& candidate) {
                auto sameBase = [&](const QString& name) { return baseOf(name) == candidate; };
                const QStringList localNames = local.keys();
                const QStringList remoteNames = remote.keys();
                return std::any_of(localNames.cbegin(), localNames.cend(), sameBase) ||
                       std::any_of(remoteNames.cbegin(), remoteNames.cend(), sameBase) ||
                       QFileInfo::exists(folder.filePath(candidate + QStringLiteral(".json")));
            };
            int suffix = 2;
            while (taken(base + QStringLiteral("-%1").arg(suffix)))
                ++suffix;
            const QString renamed = base + QStringLiteral("-%1").arg(suffix);
            // The audio first: until the sidecar follows, neither name is listed as a sound.
            QStringList names = local.keys();
            std::stable_partition(names.begin(), names.end(), isAudioName);
            for (const QString& name : names) {
                if (baseOf(name) != base)
                    continue;
                const QString target = renamed + name.mid(base.size());
                if (!QFile::rename(local[name].path, folder.filePath(target)))
                    throw platform::FileError(QStringLiteral("Could not rename ") + name);
                LocalFile moved = local.take(name);
                moved.path = folder.filePath(target);
                local.insert(target, moved);
            }
            ++summary.renamed;
        }

        // Deleted here: the remote copy goes once the undo time is over.
        QStringList removals;
        const QMap<QString, SyncJournal::Entry> known = m_journal.entries();
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (local.contains(it.key()))
                continue;
            if (!remote.contains(it.key())) {
                m_journal.removeEntry(it.key());
                continue;
            }
            const auto since = m_journal.deletedSince(it.key());
            if (!since) {
                m_journal.setDeletedSince(it.key(), now);
                ++summary.waiting;
            } else if (since->msecsTo(now) >= m_options.undoTime.count()) {
                removals.append(it.key());
            } else {
                ++summary.waiting;
            }
        }
        if (!removals.isEmpty()) {
            m_store->remove(removals, stop);
            for (const QString& name : std::as_const(removals)) {
                m_journal.removeEntry(name);
                remote.remove(name);
            }
            summary.removedRemotely += static_cast<int>(removals.size());
        }

        // Only here: uploaded one at a time, each sound's audio before its sidecar.
        QStringList uploads;
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            // Not synced yet, or changed here since it was.
            if (changedSinceSync(it.key(), *it))
                uploads.append(it.key());
        }
        // Oldest sound first, so that the store's times (which another computer sorts its
        // copies by) follow the order the sounds were made in.
        QMap<QString, QDateTime> made;
        for (const QString& name : std::as_const(uploads))
            made.insert(baseOf(name),
                        std::min(made.value(baseOf(name), QDateTime::currentDateTimeUtc()),
                                 SoundLibrary::fileCreationTime(local.value(name).path)));
        std::stable_sort(uploads.begin(), uploads.end(),
                         [&made](const QString& a, const QString& b) {
                             if (baseOf(a) == baseOf(b))
                                 return isAudioName(a) && !isAudioName(b);
                             const QDateTime first = made.value(baseOf(a));
                             const QDateTime second = made.value(baseOf(b));
                             return first != second ? first < second : baseOf(a) < baseOf(b);
                         });
        for (qsizetype index = 0; index < uploads.size(); ++index) {
            const QString& name = uploads[index];
            report({Progress::Step::uploading, name, static_cast<int>(index + 1),
                    static_cast<int>(uploads.size())});
            const QString sha256 = hashOf(local[name].path, QCryptographicHash::Sha256);
            const RemoteObject stored = m_store->upload(name, local[name].path, stop);
            record(name, local[name].path, stored.eTag, sha256);
            ++summary.uploaded;
        }

        // Only in the store: every sidecar first, then the audio files, newest first.
        QStringList downloads;
        for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
            if (!local.contains(it.key()) && !m_journal.entry(it.key()))
                downloads.append(it.key());
        }
        std::stable_sort(downloads.begin(), downloads.end(),
                         [&](const QString& a, const QString& b) {
                             if (isSidecarName(a) != isSidecarName(b))
                                 return isSidecarName(a);
                             return remote.value(a).updatedAt > remote.value(b).updatedAt;
                         });
        std::atomic<qsizetype> next{0};
        std::atomic<int> downloaded{0};
        std::mutex skippedMutex;
        auto lane = [&](std::stop_token laneStop) {
            for (qsizetype index = next++; index < downloads.size(); index = next++) {
                const QString& name = downloads[index];
                const QString target = folder.filePath(name);
                if (QFileInfo::exists(target))
                    continue;
                report({Progress::Step::downloading, name, static_cast<int>(index + 1),
                        static_cast<int>(downloads.size())});
                try {
                    m_store->download(name, target, laneStop);
                } catch (const RemoteObjectMissing&) {
                    const std::lock_guard lock(skippedMutex);
                    summary.skipped.append(name + QStringLiteral(": gone from the store"));
                    continue;
                }
                // The sound sorts by when it was stored, not by when it arrived here.
                if (const QDateTime stored = remote.value(name).updatedAt; stored.isValid()) {
                    QFile arrived(target);
                    if (arrived.open(QIODevice::ReadWrite))
                        arrived.setFileTime(stored, QFileDevice::FileModificationTime);
                }
                const QString eTag = remote.value(name).eTag;
                record(name, target, eTag,
                       isMd5Tag(eTag) ? QString() : hashOf(target, QCryptographicHash::Sha256));
                ++downloaded;
            }
        };
        QList<platform::BackgroundTasks::Started<void>> lanes;
        for (int index = 0; index < std::min<qsizetype>(downloadLanes, downloads.size()); ++index)
            lanes.append(platform::BackgroundTasks::run(lane));
        {
            const std::stop_callback relay(stop, [&lanes] {
                for (auto& started : lanes)
                    started.stop.request_stop();
            });
            platform::BackgroundTasks::waitForAll(lanes);
        }
        for (const auto& started : lanes)
            started.result(); // the first failure of a lane
        summary.downloaded = downloaded.load();
        summary.waiting += static_cast<int>(summary.skipped.size());
    } catch (const RemoteAccessRefused& refused) {
        summary.outcome = QStringLiteral("refused");
        summary.detail = refused.description();
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const platform::TransportError& lost) {
        summary.outcome = QStringLiteral("offline");
        summary.detail = lost.description();
        summary.waiting = waitingChanges();
    } catch (const platform::Failure& failure) {
        summary.outcome = QStringLiteral("failed");
        summary.detail = failure.description();
        summary.waiting = waitingChanges();
    }
    m_journal.setLastPass({m_options.clock(), summary.outcome, summary.detail, summary.waiting});
    return summary;
}

} // namespace quorvel
