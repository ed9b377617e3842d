#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

namespace quorvel::fakes {

// One stored object of the fake Storage.
struct FakeStoredObject {
    QString bucket;
    // The whole name inside the bucket, "<user id>/<file name>".
    QString name;
    QString id;
    qint64 size = 0;
    QString mimetype;
    // Quoted MD5 of the bytes, as the hosted store answers for a single upload.
    QString eTag;
    QDateTime createdAt;
    QDateTime updatedAt;
};

// A resumable upload in progress.
struct FakeResumableUpload {
    QString id;
    QString bucket;
    QString name;
    QString owner;
    qint64 length = 0;
    qint64 offset = 0;
    QString mimetype;
    bool upsert = false;
};

// The objects and resumable uploads behind the fake Storage, kept in a data folder: each
// object's bytes in a file named after the hash of its bucket and name, with a JSON file of
// its record beside; each upload's bytes so far and its record likewise, so that both
// outlive a restart of the server. Bytes go to disk as they come; nothing holds an object in
// memory. Safe to use from several threads.
class FakeStorageObjects {
public:
    explicit FakeStorageObjects(QString dataFolder);

    std::optional<FakeStoredObject> object(const QString& bucket, const QString& name) const;
    // The objects of `bucket` whose names start with `prefix`, by name.
    QList<FakeStoredObject> list(const QString& bucket, const QString& prefix) const;
    // The file holding an object's bytes.
    QString bytesPath(const FakeStoredObject& object) const;
    // Stores `bytes` as the object; false when it exists and `upsert` is not set.
    bool put(const QString& bucket, const QString& name, const QByteArray& bytes,
             const QString& mimetype, bool upsert);
    // Removes the object; false when there was none.
    bool remove(const QString& bucket, const QString& name);

    FakeResumableUpload startUpload(const QString& bucket, const QString& name,
                                    const QString& owner, qint64 length, const QString& mimetype,
                                    bool upsert);
    std::optional<FakeResumableUpload> upload(const QString& id) const;
    // Appends a chunk at the upload's offset and, with the last byte, turns it into the object.
    // The upload as it is afterwards; none when it is unknown.
    std::optional<FakeResumableUpload> append(const QString& id, const QByteArray& chunk);

    // Bytes received for objects so far, by single and by resumable uploads.
    qint64 bytesReceived() const { return m_received.load(); }

private:
    QString keyFile(const QString& bucket, const QString& name) const;
    void saveRecord(const FakeStoredObject& object) const;
    void saveUpload(const FakeResumableUpload& upload) const;
    void finish(const FakeResumableUpload& upload);
    void load();

    QString m_folder;
    mutable std::mutex m_mutex;
    // By "<bucket>/<name>".
    QMap<QString, FakeStoredObject> m_objects;
    QMap<QString, FakeResumableUpload> m_uploads;
    std::atomic<qint64> m_received{0};
};

} // namespace quorvel::fakes
