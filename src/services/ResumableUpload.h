#pragma once

#include "core/RemoteLibraryStore.h"
#include "services/StorageExchange.h"

#include <QString>
#include <stop_token>

namespace quorvel {

// One upload by the Storage's resumable protocol (TUS 1.0.0 at <storage>/upload/resumable):
// the upload is created with its length and its bucket, object name and content type in
// "Upload-Metadata", then sent in chunks of exactly 6 MiB (the last one shorter), each a
// PATCH from the offset the store confirmed. The upload's address is kept in a small file
// of `stateFolder`, named after the object, the file's size and its modification time, so
// that a later try after a crash or a lost connection asks the store for its offset (HEAD)
// and sends only the rest; a store that no longer knows the upload gets a new one.
class ResumableUpload {
public:
    static constexpr qint64 chunkSize = 6LL * 1024 * 1024;

    ResumableUpload(const StorageExchange& exchange, QString stateFolder);

    // Sends `localPath` as the object `objectName` ("<user id>/<name>") of `bucket`,
    // replacing an object of that name.
    void upload(const QString& bucket, const QString& objectName, const QString& localPath,
                const QByteArray& contentType, std::stop_token stop,
                const TransferProgress& progress) const;

    // How long the store keeps an unfinished upload (its upload addresses expire after 24 h).
    static constexpr qint64 expirySeconds = 24 * 3600;
    // Removes the kept addresses of uploads begun more than `expirySeconds` ago, or with
    // `all` every one.
    void forget(bool all) const;

private:
    QString statePath(const QString& bucket, const QString& objectName, qint64 size,
                      qint64 modified) const;
    QString create(const QString& bucket, const QString& objectName, qint64 size,
                   const QByteArray& contentType, const std::stop_token& stop) const;
    // The store's offset of the upload at `location`; negative when it no longer has it.
    qint64 offsetOf(const QString& location, const std::stop_token& stop) const;
    // Whether `location` (from the store's answer) is on the store itself, where the token
    // may go.
    bool isOnStore(const QUrl& location) const;

    const StorageExchange& m_exchange;
    QString m_stateFolder;
};

} // namespace quorvel
