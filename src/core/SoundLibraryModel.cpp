#include "core/SoundLibraryModel.h"

#include "platform/AudioReader.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

namespace quorvel {

namespace {

// Files whose length one worker pass reads before it hands them over, so that the first
// screenful of a large library shows its lengths early.
constexpr int lengthBatch = 256;

struct LearntLength {
    QUrl url;
    std::optional<double> seconds;
};

std::optional<double> readLength(const QString& path) {
    try {
        const platform::AudioReader reader(path);
        if (reader.sampleRate() <= 0)
            return 0.0;
        return static_cast<double>(reader.frameCount()) / reader.sampleRate();
    } catch (const platform::Failure& failure) {
        // A sound deleted while its length was read is no error.
        if (QFileInfo::exists(path))
            platform::diagnostic(QStringLiteral("Error loading duration: ") +
                                 failure.description());
        return std::nullopt;
    }
}

bool isStoredSound(const AudioFile& record) {
    return !record.url.path().isEmpty();
}

} // namespace

SoundLibraryModel::SoundLibraryModel(SoundLibrary storage, QObject* parent)
    : QObject(parent)
    , m_storage(std::move(storage)) {
    m_storage.setupSavedDirectory();
    m_settle.setSingleShot(true);
    m_settle.setInterval(defaultSettleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, [this] { startListing(true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &SoundLibraryModel::refreshSoon);
    watchFolder();
}

SoundLibraryModel::~SoundLibraryModel() = default;

void SoundLibraryModel::setUserEmail(const std::optional<QString>& email) {
    if (email == m_userEmail)
        return;
    m_userEmail = email;
    reload();
}

void SoundLibraryModel::reload() {
    startListing(false);
}

void SoundLibraryModel::refreshSoon() {
    m_settle.start();
}

void SoundLibraryModel::watchFolder() {
    const QString folder = m_storage.folder();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

// Reading every sidecar of a large library takes a while, so the listing runs on a worker and
// lands as one hand-over. A listing asked for later wins; a merge asked for while one runs
// follows it.
void SoundLibraryModel::startListing(bool merge) {
    if (merge && m_loading) {
        m_refreshAgain = true;
        return;
    }
    const quint64 number = ++m_listings;
    m_loading = true;
    m_refreshAgain = false;
    m_addedDuringListing.clear();
    watchFolder();
    if (merge) {
        // Only the sidecars of files the list does not show yet are read.
        QSet<QString> shown;
        for (const AudioFile& record : std::as_const(m_records)) {
            if (isStoredSound(record))
                shown.insert(record.url.toLocalFile());
        }
        platform::BackgroundTasks::run(
            this,
            [storage = m_storage, email = m_userEmail, shown](std::stop_token) {
                return storage.loadChanges(email, shown);
            },
            [this, number](const std::optional<SoundLibrary::FolderChanges>& changes) {
                if (!landed(number))
                    return;
                if (changes)
                    mergeIn(*changes);
                settleListing(false);
            });
        return;
    }
    platform::BackgroundTasks::run(
        this,
        [storage = m_storage, email = m_userEmail](std::stop_token) {
            return storage.loadSavedFiles(email);
        },
        [this, number](const std::optional<QList<AudioFile>>& files) {
            if (!landed(number))
                return;
            if (files)
                replaceWith(*files);
            settleListing(true);
        });
}

bool SoundLibraryModel::landed(quint64 number) {
    if (number != m_listings)
        return false;
    m_loading = false;
    return true;
}

void SoundLibraryModel::settleListing(bool announce) {
    m_addedDuringListing.clear();
    if (announce)
        emit loaded();
    learnLengths();
    if (m_refreshAgain)
        startListing(true);
}

// A new listing as one reset: the placeholders of the user's runs on top, then the records
// added while the folder was read that it did not see yet, then the listing.
void SoundLibraryModel::replaceWith(const QList<AudioFile>& files) {
    QSet<QUrl> listed;
    for (const AudioFile& file : files)
        listed.insert(file.url);
    QList<AudioFile> records;
    for (const AudioFile& placeholder : std::as_const(m_placeholderRecords)) {
        if (m_placeholders.value(placeholder.id) == m_userEmail)
            records.append(placeholder);
    }
    for (const AudioFile& record : std::as_const(m_records)) {
        if (m_addedDuringListing.contains(record.url) && !listed.contains(record.url))
            records.append(record);
    }
    records.append(files);
    emit aboutToBeReset();
    m_records = std::move(records);
    emit wasReset();
    emit changed();
}

// What changed in the folder, row by row: records whose files are gone are removed, new ones
// are inserted where their creation time puts them (newest first), and the records that stay
// keep their ids. Placeholders and records added while the folder was read stay.
void SoundLibraryModel::mergeIn(const SoundLibrary::FolderChanges& changes) {
    for (int row = static_cast<int>(m_records.size()) - 1; row >= 0; --row) {
        const AudioFile& record = m_records.at(row);
        if (isPlaceholder(record) || m_addedDuringListing.contains(record.url) ||
            changes.present.contains(record.url.toLocalFile()))
            continue;
        removeAt(row);
    }
    // A sound whose audio has come from the store keeps its row; its length can be read now.
    QList<int> arrived;
    for (int row = 0; row < m_records.size(); ++row) {
        AudioFile& record = m_records[row];
        if (!record.remoteOnly || isPlaceholder(record) ||
            changes.remoteOnly.contains(record.url.toLocalFile()))
            continue;
        record.remoteOnly = false;
        m_lengthsAsked.remove(record.url);
        arrived.append(row);
    }
    if (!arrived.isEmpty())
        emit recordsChanged(arrived);
    for (const AudioFile& file : changes.added) {
        const bool shown =
            std::any_of(m_records.cbegin(), m_records.cend(),
                        [&](const AudioFile& record) { return record.url == file.url; });
        if (shown)
            continue;
        int row = 0;
        while (row < m_records.size() &&
               (isPlaceholder(m_records.at(row)) || m_records.at(row).createdAt > file.createdAt))
            ++row;
        insertAt(row, file);
    }
}

void SoundLibraryModel::addPlaceholder(const AudioFile& placeholder,
                                       const std::optional<QString>& userEmail) {
    m_placeholders.insert(placeholder.id, userEmail);
    emit runsChanged();
    QMetaObject::invokeMethod(
        this,
        [this, placeholder] {
            // Unless the run has ended, or its user is no longer the listed one, meanwhile.
            const auto user = m_placeholders.constFind(placeholder.id);
            if (user == m_placeholders.cend())
                return;
            m_placeholderRecords.append(placeholder);
            if (*user == m_userEmail)
                insertAt(0, placeholder);
        },
        Qt::QueuedConnection);
}

bool SoundLibraryModel::hasRunInProgress() const {
    for (auto run = m_placeholders.cbegin(); run != m_placeholders.cend(); ++run) {
        if (run.value() == m_userEmail && !m_endedRuns.contains(run.key()))
            return true;
    }
    return false;
}

void SoundLibraryModel::removePlaceholder(const QUuid& id) {
    Removed removed;
    for (const AudioFile& record : std::as_const(m_placeholderRecords)) {
        if (record.id == id)
            removed.record = record;
    }
    m_placeholderRecords.removeIf([&](const AudioFile& record) { return record.id == id; });
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id == id) {
            removed.row = row;
            removeAt(row);
            break;
        }
    }
    removed.user = m_placeholders.value(id);
    removed.card = m_runCards.value(id);
    m_placeholders.remove(id);
    m_runCards.remove(id);
    m_endedRuns.remove(id);
    if (!removed.record.id.isNull()) {
        // Kept for this turn of the event loop only: the run's end is reported right after.
        if (m_justRemoved.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { m_justRemoved.clear(); }, Qt::QueuedConnection);
        m_justRemoved.append(removed);
    }
    emit runsChanged();
}

bool SoundLibraryModel::keepEndedRun(const QUuid& id, const QString& error) {
    const auto found =
        std::find_if(m_justRemoved.cbegin(), m_justRemoved.cend(),
                     [&](const Removed& removed) { return removed.record.id == id; });
    if (found == m_justRemoved.cend())
        return false;
    const Removed removed = *found;
    m_justRemoved.erase(found);
    m_placeholders.insert(id, removed.user);
    m_placeholderRecords.append(removed.record);
    RunCard card = removed.card;
    card.error = error;
    card.preview.clear();
    card.heldUntil = QDateTime();
    m_runCards.insert(id, card);
    m_endedRuns.insert(id);
    if (removed.user == m_userEmail && removed.row >= 0) {
        int row = 0;
        while (row < removed.row && row < m_records.size() && isPlaceholder(m_records.at(row)))
            ++row;
        insertAt(row, removed.record);
    }
    emit runsChanged();
    return true;
}

void SoundLibraryModel::dismissEndedRun(const QUuid& id) {
    if (!m_endedRuns.contains(id))
        return;
    removePlaceholder(id);
    m_justRemoved.removeIf([&](const Removed& removed) { return removed.record.id == id; });
}

void SoundLibraryModel::setPlaceholderStage(const QUuid& id, const QString& stage) {
    updateRunCard(id, [&](RunCard& card) { card.stage = stage; });
}

void SoundLibraryModel::updateRunCard(const QUuid& id,
                                      const std::function<void(RunCard&)>& update) {
    if (!m_placeholders.contains(id))
        return;
    RunCard& card = m_runCards[id];
    const RunCard before = card;
    update(card);
    if (card == before)
        return;
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id == id) {
            emit placeholderStageChanged(row);
            break;
        }
    }
}

void SoundLibraryModel::addStored(const AudioFile& record) {
    if (!m_userEmail || record.userEmail != m_userEmail)
        return;
    if (m_loading)
        m_addedDuringListing.insert(record.url);
    const bool listed = std::any_of(m_records.cbegin(), m_records.cend(),
                                    [&](const AudioFile& file) { return file.url == record.url; });
    if (listed)
        return;
    // On top of the stored sounds; the cards of runs in progress stay above it.
    int row = 0;
    while (row < m_records.size() && isPlaceholder(m_records.at(row)))
        ++row;
    insertAt(row, record);
    learnLengths();
}

void SoundLibraryModel::deleteAudioFile(const AudioFile& listed) {
    // `listed` may be a record of this very list (a list model's `record(row)`): removing its
    // row would make it another sound's, whose files would then go. Hold a copy.
    const AudioFile record = listed;
    for (int row = static_cast<int>(m_records.size()) - 1; row >= 0; --row) {
        if (m_records.at(row).id == record.id)
            removeAt(row);
    }
    m_storage.deleteAudioFile(record);
}

std::optional<TrashedSound> SoundLibraryModel::trashAudioFile(const AudioFile& record) {
    for (int row = static_cast<int>(m_records.size()) - 1; row >= 0; --row) {
        if (m_records.at(row).id == record.id)
            removeAt(row);
    }
    return m_storage.trashAudioFile(record);
}

bool SoundLibraryModel::restoreAudioFile(const TrashedSound& trashed) {
    if (!m_storage.restoreAudioFile(trashed))
        return false;
    refreshSoon();
    return true;
}

void SoundLibraryModel::insertAt(int row, const AudioFile& record) {
    emit aboutToBeInserted(row);
    m_records.insert(row, record);
    emit inserted(row);
    emit changed();
}

void SoundLibraryModel::removeAt(int row) {
    emit aboutToBeRemoved(row);
    m_records.removeAt(row);
    emit removed(row);
    emit changed();
}

std::optional<double> SoundLibraryModel::duration(const QUrl& url) const {
    const auto found = m_durations.constFind(url);
    if (found == m_durations.cend())
        return std::nullopt;
    return *found;
}

void SoundLibraryModel::setDuration(const QUrl& url, double seconds) {
    if (!isStoredSound(AudioFile{{}, url}))
        return;
    const auto known = m_durations.constFind(url);
    if (known != m_durations.cend() && *known == seconds)
        return;
    m_durations.insert(url, seconds);
    QList<int> rows;
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).url == url)
            rows.append(row);
    }
    if (!rows.isEmpty())
        emit durationsLearnt(rows);
}

// Reads the lengths of the listed files not asked for yet, a batch per worker pass, and goes
// on while files are left.
void SoundLibraryModel::learnLengths() {
    if (m_learning)
        return;
    QList<QUrl> batch;
    for (const AudioFile& record : std::as_const(m_records)) {
        if (batch.size() == lengthBatch)
            break;
        if (!isStoredSound(record) || record.remoteOnly || m_lengthsAsked.contains(record.url) ||
            m_durations.contains(record.url))
            continue;
        m_lengthsAsked.insert(record.url);
        batch.append(record.url);
    }
    if (batch.isEmpty()) {
        emit lengthsSettled();
        return;
    }
    m_learning = true;
    const auto read = [batch](std::stop_token stop) {
        QList<LearntLength> learnt;
        for (const QUrl& url : batch) {
            if (stop.stop_requested())
                break;
            learnt.append({url, readLength(url.toLocalFile())});
        }
        return learnt;
    };
    platform::BackgroundTasks::run(this, read, [this](const QList<LearntLength>& learnt) {
        m_learning = false;
        QHash<QUrl, double> seconds;
        for (const LearntLength& file : learnt) {
            if (file.seconds && !m_durations.contains(file.url))
                seconds.insert(file.url, *file.seconds);
        }
        m_durations.insert(seconds);
        QList<int> rows;
        for (int row = 0; row < m_records.size() && !seconds.isEmpty(); ++row) {
            if (seconds.contains(m_records.at(row).url))
                rows.append(row);
        }
        if (!rows.isEmpty())
            emit durationsLearnt(rows);
        learnLengths();
    });
}

} // namespace quorvel
