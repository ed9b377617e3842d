#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel::platform {

// The per-user persistent key-value store: opaque byte strings under text keys, kept in one
// JSON file. It holds secrets (the account session), so the file is created 0600 inside a
// 0700 folder, and looser permissions found on an existing folder or file are tightened when
// the store is opened. Every change is a locked read-modify-write of the whole file, written
// atomically, so several threads and processes can share one store: a value written by one
// process is seen by the next read of any other. Reads always go to the file.
class KeyValueStore {
public:
    // Opens (and creates when needed) the store kept in `filePath`.
    explicit KeyValueStore(QString filePath);

    // The file of the current user's store: "Quorvel/defaults.json" in the user's
    // configuration folder, the same for every Quorvel program.
    static QString standardFilePath();

    const QString& filePath() const { return m_filePath; }

    // The value under `key`, or none when there is no such entry or the file is unreadable.
    std::optional<QByteArray> value(const QString& key) const;
    // Replaces the value under `key`. False when the file could not be written.
    bool setValue(const QString& key, const QByteArray& value);
    // Deletes the entry under `key`; true also when there was none. False when the file
    // could not be written.
    bool remove(const QString& key);

private:
    bool change(const QString& key, const std::optional<QByteArray>& value);

    QString m_filePath;
};

} // namespace quorvel::platform
