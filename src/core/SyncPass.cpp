#include "core/SyncPass.h"

#include "core/SoundLibrary.h"
#include "core/SyncDownload.h"
#include "platform/BackgroundTasks.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

namespace quorvel {

using namespace syncfiles;

namespace {

constexpr int downloadLanes = 2;

} // namespace

SyncPass::SyncPass(const LibrarySync::Options& options, RemoteLibraryStore& store,
                   SyncJournal& journal, const LibrarySync::ProgressSink& progress,
                   std::stop_token stop)
    : m_options(options)
    , m_store(store)
    , m_journal(journal)
    , m_progress(progress)
    , m_stop(std::move(stop))
    , m_folder(options.folder)
    , m_retriesBefore(store.retries()) {
}

LibrarySync::Summary SyncPass::summary() const {
    LibrarySync::Summary summary = m_summary;
    summary.retried = m_store.retries() - m_retriesBefore;
    return summary;
}

void SyncPass::checkpoint(const QString& point) const {
    if (m_options.checkpoint)
        m_options.checkpoint(point);
}

LibrarySync::Summary SyncPass::run() {
    SoundLibrary(m_options.folder).setupSavedDirectory();
    finishRenames();
    m_store.forgetUploads(false);
    m_local = localFiles(m_options.folder, m_options.userEmail);
    for (const RemoteObject& object : m_store.list(m_stop))
        m_remote.insert(object.name, object);
    m_now = m_options.clock();
    compare();
    trashDeletedElsewhere();
    renameConflicts();
    removeDeletedHere();
    upload();
    download();
    return summary();
}

void SyncPass::report(const LibrarySync::Progress& step) {
    if (!m_progress)
        return;
    const std::lock_guard lock(m_mutex);
    m_progress(step);
}

// Not while its size and time are unchanged, else by its SHA-256 (or, for a file fetched
// from the store, by the store's MD5 tag, so a download is never read a second time to hash
// it).
bool SyncPass::changedSinceSync(const QString& name, const LocalFile& file) const {
    const auto known = m_journal.entry(name);
    if (!known)
        return true;
    if (known->size == file.size && known->modifiedMs == file.modifiedMs)
        return false;
    if (!known->sha256.isEmpty())
        return hashOf(file.path, QCryptographicHash::Sha256) != known->sha256;
    return !isMd5Tag(known->eTag) || hashOf(file.path, QCryptographicHash::Md5) != known->eTag;
}

bool SyncPass::sameContent(const QString& name, const LocalFile& file) {
    const RemoteObject object = m_remote.value(name);
    if (file.size != object.size)
        return false;
    if (isMd5Tag(object.eTag))
        return hashOf(file.path, QCryptographicHash::Md5) == object.eTag;
    const QString probe = QFileInfo(m_options.journalPath).path() + QStringLiteral("/compare.part");
    m_store.download(name, probe, m_stop);
    const bool same =
        hashOf(probe, QCryptographicHash::Sha256) == hashOf(file.path, QCryptographicHash::Sha256);
    QFile::remove(probe);
    return same;
}

void SyncPass::record(const QString& name, const QString& path, const QString& eTag,
                      const QString& sha256) {
    const QFileInfo info(path);
    m_journal.setEntry(name, {sha256, info.size(), info.lastModified().toMSecsSinceEpoch(), eTag});
}

void SyncPass::compare() {
    QStringList alike;
    for (auto it = m_local.cbegin(); it != m_local.cend(); ++it) {
        const bool known = m_journal.entry(it.key()).has_value();
        const bool remote = m_remote.contains(it.key());
        if (remote && !known) {
            if (sameContent(it.key(), *it))
                alike.append(it.key());
            else
                m_conflicting.insert(baseOf(it.key()));
        } else if (!remote && known) {
            // A file changed here since it was synced is no longer the one deleted
            // elsewhere: it is uploaded again instead of going to the trash.
            if (!changedSinceSync(it.key(), *it))
                m_deletedElsewhere.insert(baseOf(it.key()));
            else
                m_journal.removeEntry(it.key());
        } else if (remote && known) {
            m_journal.clearDeleted(it.key());
            const auto entry = m_journal.entry(it.key());
            const QString eTag = m_remote.value(it.key()).eTag;
            if (entry->eTag.isEmpty() && !eTag.isEmpty())
                m_journal.setEntry(it.key(), {entry->sha256, entry->size, entry->modifiedMs, eTag});
        }
    }
    // A sound is one whole: when one of its files differs from the store's, none of them is
    // taken for the store's (its sidecar may well read the same).
    for (const QString& name : std::as_const(alike)) {
        if (m_conflicting.contains(baseOf(name)))
            continue;
        const QString eTag = m_remote.value(name).eTag;
        record(name, m_local.value(name).path, eTag,
               isMd5Tag(eTag) ? QString()
                              : hashOf(m_local.value(name).path, QCryptographicHash::Sha256));
    }
}

void SyncPass::trashDeletedElsewhere() {
    for (const QString& base : std::as_const(m_deletedElsewhere)) {
        AudioFile sound;
        for (auto it = m_local.cbegin(); it != m_local.cend(); ++it) {
            if (baseOf(it.key()) == base && isAudioName(it.key()))
                sound.url = QUrl::fromLocalFile(it->path);
        }
        if (sound.url.isEmpty()) // a sidecar alone
            sound.url = QUrl::fromLocalFile(m_folder.filePath(base + QStringLiteral(".wav")));
        SoundLibrary(m_options.folder).trashAudioFile(sound);
        removeRemoteMark(sound.url.toLocalFile());
        ++m_summary.trashedHere;
        for (const QString& name : m_local.keys()) {
            if (baseOf(name) == base) {
                m_journal.removeEntry(name);
                m_local.remove(name);
            }
        }
    }
}

void SyncPass::finishRenames() {
    const QMap<QString, QString> renames = m_journal.renames();
    for (auto it = renames.cbegin(); it != renames.cend(); ++it) {
        const QString from = m_folder.filePath(it.key());
        const QString to = m_folder.filePath(*it);
        if (QFileInfo::exists(from) && !QFileInfo::exists(to) && !QFile::rename(from, to))
            throw platform::FileError(QStringLiteral("Could not rename ") + it.key());
    }
    m_journal.setRenames({});
}

void SyncPass::renameConflicts() {
    for (const QString& base : std::as_const(m_conflicting)) {
        auto taken = [this](const QString& candidate) {
            auto sameBase = [&](const QString& name) { return baseOf(name) == candidate; };
            const QStringList localNames = m_local.keys();
            const QStringList remoteNames = m_remote.keys();
            return std::any_of(localNames.cbegin(), localNames.cend(), sameBase) ||
                   std::any_of(remoteNames.cbegin(), remoteNames.cend(), sameBase) ||
                   QFileInfo::exists(m_folder.filePath(candidate + QStringLiteral(".json")));
        };
        int suffix = 2;
        while (taken(base + QStringLiteral("-%1").arg(suffix)))
            ++suffix;
        const QString renamed = base + QStringLiteral("-%1").arg(suffix);
        // The audio first: until the sidecar follows, neither name is listed as a sound.
        QStringList names = m_local.keys();
        names.removeIf([&base](const QString& name) { return baseOf(name) != base; });
        std::stable_partition(names.begin(), names.end(), isAudioName);
        // Recorded first: a crash between the renames leaves the sound's files under two
        // names, which the next pass brings together before it looks at the folder.
        QMap<QString, QString> renames;
        for (const QString& name : std::as_const(names))
            renames.insert(name, renamed + name.mid(base.size()));
        m_journal.setRenames(renames);
        checkpoint(QStringLiteral("renames recorded"));
        for (const QString& name : std::as_const(names)) {
            const QString target = renames.value(name);
            if (!QFile::rename(m_local.value(name).path, m_folder.filePath(target)))
                throw platform::FileError(QStringLiteral("Could not rename ") + name);
            LocalFile moved = m_local.take(name);
            moved.path = m_folder.filePath(target);
            m_local.insert(target, moved);
            checkpoint(QStringLiteral("renamed ") + name);
        }
        m_journal.setRenames({});
        ++m_summary.renamed;
    }
}

void SyncPass::removeDeletedHere() {
    QStringList removals;
    const QMap<QString, SyncJournal::Entry> known = m_journal.entries();
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (m_local.contains(it.key()))
            continue;
        if (!m_remote.contains(it.key())) {
            m_journal.removeEntry(it.key());
            removeRemoteMark(m_folder.filePath(it.key()));
            continue;
        }
        if (awaitsDownload(it.key())) {
            m_journal.clearDeleted(it.key()); // its card's delete was undone
            ++m_summary.waiting;              // to come down with this pass
            continue;
        }
        const auto since = m_journal.deletedSince(it.key());
        if (!since) {
            m_journal.setDeletedSince(it.key(), m_now);
            ++m_summary.waiting;
        } else if (since->msecsTo(m_now) >= m_options.undoTime.count()) {
            removals.append(it.key());
        } else {
            ++m_summary.waiting;
        }
    }
    if (removals.isEmpty())
        return;
    m_store.remove(removals, m_stop);
    for (const QString& name : std::as_const(removals)) {
        m_journal.removeEntry(name);
        m_remote.remove(name);
        removeRemoteMark(m_folder.filePath(name));
    }
    m_summary.removedRemotely += static_cast<int>(removals.size());
}

void SyncPass::upload() {
    QStringList uploads;
    for (auto it = m_local.cbegin(); it != m_local.cend(); ++it) {
        // Not synced yet, or changed here since it was.
        if (changedSinceSync(it.key(), *it))
            uploads.append(it.key());
    }
    // Oldest sound first, so that the store's times (which another computer sorts its copies
    // by) follow the order the sounds were made in; each sound's audio before its sidecar.
    QMap<QString, QDateTime> made;
    for (const QString& name : std::as_const(uploads))
        made.insert(baseOf(name),
                    std::min(made.value(baseOf(name), QDateTime::currentDateTimeUtc()),
                             SoundLibrary::fileCreationTime(m_local.value(name).path)));
    std::stable_sort(uploads.begin(), uploads.end(), [&made](const QString& a, const QString& b) {
        if (baseOf(a) == baseOf(b))
            return isAudioName(a) && !isAudioName(b);
        const QDateTime first = made.value(baseOf(a));
        const QDateTime second = made.value(baseOf(b));
        return first != second ? first < second : baseOf(a) < baseOf(b);
    });
    for (qsizetype index = 0; index < uploads.size(); ++index) {
        const QString& name = uploads[index];
        const QString path = m_local.value(name).path;
        report({LibrarySync::Progress::Step::uploading, name, static_cast<int>(index + 1),
                static_cast<int>(uploads.size())});
        const QString sha256 = hashOf(path, QCryptographicHash::Sha256);
        const RemoteObject stored = m_store.upload(name, path, m_stop);
        record(name, path, stored.eTag, sha256);
        ++m_summary.uploaded;
    }
    // Everything here is in the store now: the state of an upload left unfinished is of a
    // file since changed, renamed or removed.
    m_store.forgetUploads(true);
}

bool SyncPass::awaitsDownload(const QString& name) const {
    const QString path = m_folder.filePath(name);
    const QString sidecar = baseOf(name) + QStringLiteral(".json");
    // Known to the journal as on its way (never here: no modification time of its own).
    const auto known = m_journal.entry(name);
    return isAudioName(name) && !QFileInfo::exists(path) && known && known->modifiedMs == 0 &&
           (QFileInfo::exists(m_folder.filePath(sidecar)) || !m_remote.contains(sidecar));
}

void SyncPass::download() {
    // Every sidecar first (the cards), then the audio files, newest first. The audio of a
    // sound new here is marked as on its way before its sidecar comes down, and known to the
    // journal from then on: its card shows, and a delete of the card before the audio has
    // come is a delete of the sound like any other.
    QStringList sidecars;
    QStringList audio;
    QMap<QString, SyncJournal::Entry> coming;
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it) {
        if (m_local.contains(it.key()))
            continue;
        const auto known = m_journal.entry(it.key());
        if (!known) {
            if (isAudioName(it.key())) {
                writeRemoteMark(m_folder.filePath(it.key()), *it);
                coming.insert(it.key(), {{}, it->size, 0, it->eTag});
            } else {
                sidecars.append(it.key());
            }
        } else if (known->modifiedMs == 0 && isAudioName(it.key()) &&
                   !QFileInfo::exists(remoteMarkPath(m_folder.filePath(it.key())))) {
            writeRemoteMark(m_folder.filePath(it.key()), *it); // lost in a crash
        }
        if (isAudioName(it.key()))
            audio.append(it.key());
    }
    m_journal.setEntries(coming);
    auto newestFirst = [this](const QString& a, const QString& b) {
        return m_remote.value(a).updatedAt > m_remote.value(b).updatedAt;
    };
    std::stable_sort(sidecars.begin(), sidecars.end(), newestFirst);
    std::stable_sort(audio.begin(), audio.end(), newestFirst);
    // Counted for the progress before the sidecars come (an audio file whose sidecar does
    // not arrive is passed over).
    const int count = static_cast<int>(sidecars.size() + audio.size());
    fetchAll(sidecars, 0, count);
    m_journal.flush();
    audio.removeIf([this](const QString& name) { return !awaitsDownload(name); });
    fetchAll(audio, static_cast<int>(sidecars.size()), count);
    m_journal.flush();
    m_summary.waiting += static_cast<int>(m_summary.skipped.size());
}

void SyncPass::fetchAll(const QStringList& names, int first, int count) {
    std::atomic<qsizetype> next{0};
    std::atomic<int> downloaded{0};
    // Two lanes take the next file in turn; the store's listing is only read from here on.
    auto lane = [&](std::stop_token laneStop) {
        for (qsizetype index = next++; index < names.size(); index = next++) {
            const QString& name = names[index];
            report({LibrarySync::Progress::Step::downloading, name,
                    first + static_cast<int>(index) + 1, count});
            try {
                if (SyncDownload::fetch(m_store, m_journal, m_options.folder, m_remote.value(name),
                                        laneStop) == SyncDownload::Result::fetched)
                    ++downloaded;
            } catch (const RemoteObjectMissing&) {
                const std::lock_guard lock(m_mutex);
                m_summary.skipped.append(name + QStringLiteral(": gone from the store"));
            }
        }
    };
    QList<platform::BackgroundTasks::Started<void>> lanes;
    for (int index = 0; index < std::min<qsizetype>(downloadLanes, names.size()); ++index)
        lanes.append(platform::BackgroundTasks::run(lane));
    {
        const std::stop_callback relay(m_stop, [&lanes] {
            for (auto& started : lanes)
                started.stop.request_stop();
        });
        platform::BackgroundTasks::waitForAll(lanes);
    }
    m_summary.downloaded += downloaded.load();
    for (const auto& started : lanes)
        started.result(); // the first failure of a lane
}

} // namespace quorvel
