/*
 * Keeps the sync state in memory and mirrors it to one JSON file. The public methods that touch
 * this state take the mutex, change or copy the maps and, after a change, call save, which writes
 * everything again; setEntrySoon may put that write off until a later save or flush. The file is
 * read only on construction and by reload.
 */
#include "core/SyncJournal.h"

#include "platform/Diagnostics.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace quorvel {

SyncJournal::SyncJournal(QString path)
    : m_path(std::move(path)) {
    // No lock is needed here, as no other thread can have the object yet.
    load();
}

void SyncJournal::reload() {
    const std::lock_guard lock(m_mutex);
    // load only adds to the maps and returns early when the file cannot be read, so old state has
    // to go first. Entries that setEntrySoon has not written yet are dropped too; where they
    // matter, flush has to come before.
    m_entries.clear();
    m_deleted.clear();
    m_renames.clear();
    m_lastPass.reset();
    load();
}

void SyncJournal::load() {
    const auto bytes = platform::readSmallFile(m_path, 16 * platform::smallFileLimit).bytes;
    if (!bytes)
        return;
    // Text that does not parse gives an empty object, and the journal then starts empty, as it
    // does without a file.
    const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
    const QJsonObject files = root.value(u"files").toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject file = it.value().toObject();
        m_entries.insert(it.key(),
                         {file.value(u"sha256").toString(), file.value(u"size").toInteger(),
                          file.value(u"modified_ms").toInteger(), file.value(u"etag").toString()});
    }
    const QJsonObject deleted = root.value(u"deleted").toObject();
    for (auto it = deleted.constBegin(); it != deleted.constEnd(); ++it)
        m_deleted.insert(it.key(), QDateTime::fromMSecsSinceEpoch(it.value().toInteger()));
    const QJsonObject renames = root.value(u"renames").toObject();
    for (auto it = renames.constBegin(); it != renames.constEnd(); ++it)
        m_renames.insert(it.key(), it.value().toString());
    const QJsonObject last = root.value(u"last_pass").toObject();
    if (!last.isEmpty())
        m_lastPass = LastPass{QDateTime::fromMSecsSinceEpoch(last.value(u"at").toInteger()),
                              last.value(u"outcome").toString(), last.value(u"message").toString(),
                              last.value(u"waiting").toInt()};
}

// Runs with m_mutex held by the caller and must not lock it itself, since std::mutex is not
// recursive. It is const, which is why the two fields that track writing are mutable.
void SyncJournal::save() const {
    QJsonObject files;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        files.insert(it.key(), QJsonObject{{QStringLiteral("sha256"), it->sha256},
                                           {QStringLiteral("size"), it->size},
                                           {QStringLiteral("modified_ms"), it->modifiedMs},
                                           {QStringLiteral("etag"), it->eTag}});
    QJsonObject deleted;
    for (auto it = m_deleted.constBegin(); it != m_deleted.constEnd(); ++it)
        deleted.insert(it.key(), it->toMSecsSinceEpoch());
    QJsonObject root{{QStringLiteral("files"), files}, {QStringLiteral("deleted"), deleted}};
    if (!m_renames.isEmpty()) {
        QJsonObject renames;
        for (auto it = m_renames.constBegin(); it != m_renames.constEnd(); ++it)
            renames.insert(it.key(), *it);
        root.insert(QStringLiteral("renames"), renames);
    }
    if (m_lastPass)
        root.insert(QStringLiteral("last_pass"),
                    QJsonObject{{QStringLiteral("at"), m_lastPass->at.toMSecsSinceEpoch()},
                                {QStringLiteral("outcome"), m_lastPass->outcome},
                                {QStringLiteral("message"), m_lastPass->message},
                                {QStringLiteral("waiting"), m_lastPass->waiting}});
    QDir().mkpath(QFileInfo(m_path).path());
    // QSaveFile writes to a temporary file that replaces the journal only on commit, so a failed
    // write leaves the previous one whole. The failure is reported as a diagnostic and not thrown:
    // callers go on with the state in memory.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        platform::diagnostic(QStringLiteral("Error writing the sync journal: ") +
                             file.errorString());
    // Each write holds the whole state, so it also covers what setEntrySoon had put off.
    m_unsaved = false;
    m_sinceSave.start();
}

std::optional<SyncJournal::Entry> SyncJournal::entry(const QString& name) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.constFind(name);
    if (found == m_entries.cend())
        return std::nullopt;
    return *found;
}

QMap<QString, SyncJournal::Entry> SyncJournal::entries() const {
    const std::lock_guard lock(m_mutex);
    // A copy, as the lock ends with the return and another thread may change the map right after.
    return m_entries;
}

void SyncJournal::setEntry(const QString& name, const Entry& entry) {
    const std::lock_guard lock(m_mutex);
    m_entries.insert(name, entry);
    // A name recorded as the same on both sides is no longer a deleted one, so the deletion time
    // goes with the same write.
    m_deleted.remove(name);
    save();
}

void SyncJournal::setEntrySoon(const QString& name, const Entry& entry) {
    const std::lock_guard lock(m_mutex);
    m_entries.insert(name, entry);
    m_deleted.remove(name);
    m_unsaved = true;
    // The timer is invalid until the first save, so a first entry is written at once. After a
    // write at 0 ms, entries at 100 and 240 ms are only kept in memory, and one at 300 ms writes
    // all three. No timer fires by itself: the last entries of a burst wait for the next write or
    // for flush.
    if (!m_sinceSave.isValid() || m_sinceSave.hasExpired(250))
        save();
}

void SyncJournal::flush() {
    const std::lock_guard lock(m_mutex);
    if (m_unsaved)
        save();
}

void SyncJournal::setEntries(const QMap<QString, Entry>& entries) {
    if (entries.isEmpty())
        return;
    const std::lock_guard lock(m_mutex);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        m_entries.insert(it.key(), *it);
        m_deleted.remove(it.key());
    }
    save();
}

void SyncJournal::removeEntry(const QString& name) {
    const std::lock_guard lock(m_mutex);
    // The sum makes both removals run; with || the second would be skipped once the first had
    // removed something. A name in neither map causes no write.
    if (m_entries.remove(name) + m_deleted.remove(name) > 0)
        save();
}

std::optional<QDateTime> SyncJournal::deletedSince(const QString& name) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_deleted.constFind(name);
    if (found == m_deleted.cend())
        return std::nullopt;
    return *found;
}

void SyncJournal::setDeletedSince(const QString& name, const QDateTime& at) {
    const std::lock_guard lock(m_mutex);
    // Replaces an earlier time, so a caller that wants to keep the first one asks deletedSince
    // before. The entry of the name stays.
    m_deleted.insert(name, at);
    save();
}

void SyncJournal::clearDeleted(const QString& name) {
    const std::lock_guard lock(m_mutex);
    if (m_deleted.remove(name) > 0)
        save();
}

QMap<QString, QString> SyncJournal::renames() const {
    const std::lock_guard lock(m_mutex);
    return m_renames;
}

void SyncJournal::setRenames(const QMap<QString, QString>& renames) {
    const std::lock_guard lock(m_mutex);
    // Setting the same renames again, such as clearing an empty map, costs no write of the file.
    if (renames == m_renames)
        return;
    m_renames = renames;
    save();
}

std::optional<SyncJournal::LastPass> SyncJournal::lastPass() const {
    const std::lock_guard lock(m_mutex);
    return m_lastPass;
}

void SyncJournal::setLastPass(const LastPass& pass) {
    const std::lock_guard lock(m_mutex);
    m_lastPass = pass;
    save();
}

} // namespace quorvel
