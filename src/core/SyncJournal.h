#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <mutex>
#include <optional>

namespace quorvel {

// What one machine knows of its library's remote copy between sync passes, in one small JSON
// file rewritten atomically after every change (a crash leaves the last whole version):
//
// - the files known to be the same on both sides, each with its SHA-256, size and local
//   modification time (so an unchanged file is not hashed again) and the store's tag;
// - the files deleted here while their remote copy remained, with the time the deletion was
//   first seen (their remote copy goes once the undo time is over);
// - the renames a pass is making (a sound whose name the store holds for another sound),
//   written before the first of its files is renamed and cleared after the last, so that
//   the next pass finishes a rename a crash cut in two;
// - the outcome of the last pass, for `quorvel-cli sync --status` and the library header.
//
// Every step of a pass changes the disk or the store first and the journal after, so a
// crash between the two leaves a state the next pass recognises (a file on both sides with
// no entry is compared, an entry with no file on either side is dropped): nothing is lost
// and nothing is stored twice. Safe to use from several threads.
class SyncJournal {
public:
    struct Entry {
        QString sha256;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        QString eTag;
    };
    struct LastPass {
        QDateTime at;
        // "synced", "offline", "refused" or "failed".
        QString outcome;
        QString message;
        int waiting = 0;
    };

    explicit SyncJournal(QString path);

    const QString& path() const { return m_path; }
    // Reads the file again (another process may have run a pass since).
    void reload();

    std::optional<Entry> entry(const QString& name) const;
    QMap<QString, Entry> entries() const;
    void setEntry(const QString& name, const Entry& entry);
    // Several at once, in one write of the file.
    void setEntries(const QMap<QString, Entry>& entries);
    // As setEntry, written with the next change that is written at once, or by `flush`, or
    // at the latest a quarter of a second after the last write: a pass's many downloads
    // are not each a synced write of the whole file. Losing it in a crash is safe (a file
    // on both sides that the journal does not know is compared).
    void setEntrySoon(const QString& name, const Entry& entry);
    // Writes what `setEntrySoon` left unwritten.
    void flush();
    void removeEntry(const QString& name);

    // When the deletion of `name` here was first seen, if it was.
    std::optional<QDateTime> deletedSince(const QString& name) const;
    void setDeletedSince(const QString& name, const QDateTime& at);
    void clearDeleted(const QString& name);

    // The renames under way: old file name -> new file name; empty when none is.
    QMap<QString, QString> renames() const;
    void setRenames(const QMap<QString, QString>& renames);

    std::optional<LastPass> lastPass() const;
    void setLastPass(const LastPass& pass);

private:
    void load();
    void save() const;

    QString m_path;
    mutable std::mutex m_mutex;
    QMap<QString, Entry> m_entries;
    QMap<QString, QDateTime> m_deleted;
    QMap<QString, QString> m_renames;
    mutable bool m_unsaved = false;
    mutable QElapsedTimer m_sinceSave;
    std::optional<LastPass> m_lastPass;
};

} // namespace quorvel
