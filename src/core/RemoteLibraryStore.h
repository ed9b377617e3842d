#pragma once

#include "platform/Failure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>

namespace quorvel {

// One file of the signed-in user's remote folder, by its plain file name (no folder).
struct RemoteObject {
    QString name;
    qint64 size = 0;
    // The store's entity tag, quotes removed; empty when the store gave none.
    QString eTag;
    QDateTime updatedAt;
};

// The store refused the signed-in user even after the access token was renewed (an expired
// session that cannot be renewed, or a bucket whose policy does not let the user in). Sync
// stops on it; the session is left alone.
class RemoteAccessRefused : public platform::Failure {
public:
    using Failure::Failure;
};

// The object asked for is not in the store (deleted elsewhere in the meantime).
class RemoteObjectMissing : public platform::Failure {
public:
    using Failure::Failure;
};

// The store answered that it is busy or failing (429, 5xx) and kept answering so after a few
// tries with pauses between them: what was asked waits for the next pass.
class RemoteBusy : public platform::TransportError {
public:
    using TransportError::TransportError;
};

// Told how many bytes of a transfer have gone out or come in so far, and of how many.
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

// The library's remote storage: the files of one user's folder in an object store. Every
// call blocks (it belongs on a worker), is safe from several threads, streams from and to
// disk (a file is never held whole in memory) and throws a `platform::Failure`:
// `RemoteAccessRefused`, `RemoteObjectMissing`, the HTTP client's `TransportError` when no
// answer came, `Cancelled` when `stop` fired, `FileError` for the local side. Names are plain
// file names; `isSafeFileName` says which ones are.
class RemoteLibraryStore {
public:
    virtual ~RemoteLibraryStore() = default;

    // Every file of the user's folder.
    virtual QList<RemoteObject> list(std::stop_token stop) = 0;
    // Stores the local file under `name`, replacing what is there; returns the stored object.
    // A large file goes out in chunks and, after a crash or a lost connection, a later call
    // for the same file and name goes on from what the store already has.
    virtual RemoteObject upload(const QString& name, const QString& localPath, std::stop_token stop,
                                const TransferProgress& progress = {}) = 0;
    // Writes the object into `localPath` (created or replaced only when the whole object
    // arrived). The bytes go first into `partialPathOf(localPath)`; what arrived of a
    // download cut short is kept there when `expected` (the object as the listing gave it)
    // has a tag, and a later call for the same object goes on from there when the object
    // still matches that size and tag, and starts again otherwise.
    virtual void download(const QString& name, const QString& localPath, std::stop_token stop,
                          const RemoteObject& expected = {}) = 0;
    // Where the bytes of a download into `localPath` arrive (beside it, so that it is put into
    // place in one step); its size is how far the download has come.
    static QString partialPathOf(const QString& localPath) {
        return localPath + QStringLiteral(".part");
    }
    // Beside it: which object (tag and size) the partial file is part of.
    static QString partialIdentityPathOf(const QString& localPath) {
        return partialPathOf(localPath) + QStringLiteral(".tag");
    }
    // Removes the objects; names that are not there are no failure.
    virtual void remove(const QStringList& names, std::stop_token stop) = 0;

    // Forgets what is kept on this computer of resumable uploads that will not go on: those
    // begun longer ago than the store keeps an unfinished upload, or with `all`, every one (a
    // pass that has sent every file calls it: what is left is of files since sent another
    // way, changed or removed).
    virtual void forgetUploads(bool all) { (void)all; }
    // How many requests were sent again so far because the store was busy or failing.
    virtual int retries() const { return 0; }

    // Whether `name` is a file name this library keeps remotely: a single path component that
    // cannot name a folder or climb out of one (no "/", "\", "..", leading "."), without
    // control characters, at most 255 bytes, ending in ".wav", ".mp3" or ".json". Names from
    // the store that are not are never written to disk.
    static bool isSafeFileName(const QString& name);
};

} // namespace quorvel
