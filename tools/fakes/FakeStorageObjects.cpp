/*
 * Keeps stored objects and unfinished resumable uploads in memory, backed by a folder from which a
 * later run reloads them. An object arrives whole through put(), or in pieces through
 * startUpload() and repeated append() calls, the last of which hands over to finish(). Bytes and
 * JSON records lie side by side: "objects" names both after a hash of bucket and name, "uploads"
 * after the upload's id. One mutex guards both maps in the public calls, while the private helpers
 * take no lock themselves.
 */
#include "fakes/FakeStorageObjects.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

namespace quorvel::fakes {

namespace {

QString freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Gives the digest wrapped in double quotes, the form of an HTTP entity tag. It reads the file
// from disk, so the bytes must be closed or committed there first. A file that can't be opened
// yields the digest of no data.
QString md5Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return u'"' + QString::fromLatin1(hash.result().toHex()) + u'"';
}

// The keys must match those load() reads back. Times keep their milliseconds so that they survive
// the round trip.
QJsonObject recordJson(const FakeStoredObject& object) {
    return {{QStringLiteral("bucket"), object.bucket},
            {QStringLiteral("name"), object.name},
            {QStringLiteral("id"), object.id},
            {QStringLiteral("size"), object.size},
            {QStringLiteral("mimetype"), object.mimetype},
            {QStringLiteral("eTag"), object.eTag},
            {QStringLiteral("created_at"), object.createdAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("updated_at"), object.updatedAt.toString(Qt::ISODateWithMs)}};
}

// The offset is left out on purpose of the record: load() takes it from the size of the bytes
// file, so append() need not rewrite this JSON for each chunk.
QJsonObject uploadJson(const FakeResumableUpload& upload) {
    return {
        {QStringLiteral("id"), upload.id},         {QStringLiteral("bucket"), upload.bucket},
        {QStringLiteral("name"), upload.name},     {QStringLiteral("owner"), upload.owner},
        {QStringLiteral("length"), upload.length}, {QStringLiteral("mimetype"), upload.mimetype},
        {QStringLiteral("upsert"), upload.upsert}};
}

void writeJson(const QString& path, const QJsonObject& object) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // interrupted write leaves the former record whole.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace

FakeStorageObjects::FakeStorageObjects(QString dataFolder)
    : m_folder(std::move(dataFolder)) {
    // mkpath also creates missing parents and accepts a folder that exists. Both folders must be
    // there before any bytes or records are written.
    QDir().mkpath(m_folder + QStringLiteral("/objects"));
    QDir().mkpath(m_folder + QStringLiteral("/uploads"));
    load();
}

// Hashing turns any object name into 64 hex digits, so a name with slashes such as "a/b.wav" needs
// no subfolders and can't lead out of the folder. The hashed text is the same "bucket/name" string
// that keys m_objects.
QString FakeStorageObjects::keyFile(const QString& bucket, const QString& name) const {
    const QByteArray hash =
        QCryptographicHash::hash((bucket + u'/' + name).toUtf8(), QCryptographicHash::Sha256);
    return m_folder + QStringLiteral("/objects/") + QString::fromLatin1(hash.toHex());
}

QString FakeStorageObjects::bytesPath(const FakeStoredObject& object) const {
    return keyFile(object.bucket, object.name);
}

void FakeStorageObjects::saveRecord(const FakeStoredObject& object) const {
    writeJson(keyFile(object.bucket, object.name) + QStringLiteral(".json"), recordJson(object));
}

void FakeStorageObjects::saveUpload(const FakeResumableUpload& upload) const {
    writeJson(m_folder + QStringLiteral("/uploads/") + upload.id + QStringLiteral(".json"),
              uploadJson(upload));
}

// Runs from the constructor, before other calls can reach the maps, and so takes no lock. The
// "*.json" filter passes over the bytes files, which have no extension.
void FakeStorageObjects::load() {
    const QDir objects(m_folder + QStringLiteral("/objects"));
    for (const QString& entry : objects.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(objects.filePath(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        FakeStoredObject object{
            json.value(u"bucket").toString(),
            json.value(u"name").toString(),
            json.value(u"id").toString(),
            json.value(u"size").toInteger(),
            json.value(u"mimetype").toString(),
            json.value(u"eTag").toString(),
            QDateTime::fromString(json.value(u"created_at").toString(), Qt::ISODateWithMs),
            QDateTime::fromString(json.value(u"updated_at").toString(), Qt::ISODateWithMs)};
        m_objects.insert(object.bucket + u'/' + object.name, object);
    }
    const QDir uploads(m_folder + QStringLiteral("/uploads"));
    for (const QString& entry : uploads.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(uploads.filePath(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        // The sixth field, the offset, is the size of the bytes file. An upload of length 10 with
        // 4 bytes on disk resumes at 4; a missing file counts as 0.
        FakeResumableUpload upload{json.value(u"id").toString(),
                                   json.value(u"bucket").toString(),
                                   json.value(u"name").toString(),
                                   json.value(u"owner").toString(),
                                   json.value(u"length").toInteger(),
                                   QFileInfo(uploads.filePath(json.value(u"id").toString())).size(),
                                   json.value(u"mimetype").toString(),
                                   json.value(u"upsert").toBool()};
        m_uploads.insert(upload.id, upload);
    }
}

std::optional<FakeStoredObject> FakeStorageObjects::object(const QString& bucket,
                                                           const QString& name) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_objects.constFind(bucket + u'/' + name);
    if (found == m_objects.cend())
        return std::nullopt;
    // Returns a copy, which stays valid after the lock is released and the map changes.
    return *found;
}

QList<FakeStoredObject> FakeStorageObjects::list(const QString& bucket,
                                                 const QString& prefix) const {
    const std::lock_guard lock(m_mutex);
    QList<FakeStoredObject> found;
    for (const FakeStoredObject& object : m_objects) {
        // The prefix is plain text, not a folder: "a/" also finds "a/b/c", and an empty prefix
        // finds the whole bucket.
        if (object.bucket == bucket && object.name.startsWith(prefix))
            found.append(object);
    }
    return found;
}

bool FakeStorageObjects::put(const QString& bucket, const QString& name, const QByteArray& bytes,
                             const QString& mimetype, bool upsert) {
    // Counted before the checks, so a refused put adds its bytes too.
    m_received += bytes.size();
    const std::lock_guard lock(m_mutex);
    const QString key = bucket + u'/' + name;
    const auto existing = m_objects.constFind(key);
    // False here means the name is taken and upsert is off; a failed write below returns false as
    // well.
    if (existing != m_objects.cend() && !upsert)
        return false;
    // Until commit succeeds, the former bytes stay in place, so an early return leaves the stored
    // object as it was.
    QSaveFile file(keyFile(bucket, name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An overwrite keeps the id and creation time and renews only the rest. Both are read through
    // `existing` before the insert below, which may invalidate that iterator. The tag is computed
    // from the file just committed.
    FakeStoredObject object{bucket,
                            name,
                            existing != m_objects.cend() ? existing->id : freshId(),
                            bytes.size(),
                            mimetype,
                            md5Of(keyFile(bucket, name)),
                            existing != m_objects.cend() ? existing->createdAt : now,
                            now};
    saveRecord(object);
    m_objects.insert(key, object);
    return true;
}

bool FakeStorageObjects::remove(const QString& bucket, const QString& name) {
    const std::lock_guard lock(m_mutex);
    // The map decides whether the object exists; the files are touched only when an entry was
    // removed.
    if (m_objects.remove(bucket + u'/' + name) == 0)
        return false;
    QFile::remove(keyFile(bucket, name));
    QFile::remove(keyFile(bucket, name) + QStringLiteral(".json"));
    return true;
}

FakeResumableUpload FakeStorageObjects::startUpload(const QString& bucket, const QString& name,
                                                    const QString& owner, qint64 length,
                                                    const QString& mimetype, bool upsert) {
    const FakeResumableUpload upload{freshId(), bucket, name, owner, length, 0, mimetype, upsert};
    const std::lock_guard lock(m_mutex);
    // Creates the empty bytes file, so that a reload before the first chunk finds size 0.
    QFile bytes(m_folder + QStringLiteral("/uploads/") + upload.id);
    if (bytes.open(QIODevice::WriteOnly))
        bytes.close();
    saveUpload(upload);
    m_uploads.insert(upload.id, upload);
    return upload;
}

std::optional<FakeResumableUpload> FakeStorageObjects::upload(const QString& id) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_uploads.constFind(id);
    if (found == m_uploads.cend())
        return std::nullopt;
    return *found;
}

// Adds the chunk at the end of the bytes file. No position is passed in, so callers must send
// chunks in order. An unknown or already finished id gives nullopt.
std::optional<FakeResumableUpload> FakeStorageObjects::append(const QString& id,
                                                              const QByteArray& chunk) {
    m_received += chunk.size();
    const std::lock_guard lock(m_mutex);
    const auto found = m_uploads.find(id);
    if (found == m_uploads.end())
        return std::nullopt;
    QFile bytes(m_folder + QStringLiteral("/uploads/") + id);
    if (!bytes.open(QIODevice::Append) || bytes.write(chunk) != chunk.size())
        return *found;
    // Closing flushes the bytes, which finish() is about to move and hash.
    bytes.close();
    found->offset += chunk.size();
    // A copy is needed because finish() removes the map entry and goes on using the upload it was
    // given. With length 10 and offset 6, a chunk of 4 reaches 10 and finishes; the caller still
    // gets the upload with offset 10.
    FakeResumableUpload upload = *found;
    if (upload.offset >= upload.length)
        finish(upload);
    return upload;
}

// Turns a complete upload into a stored object. It must be called with m_mutex held, as append()
// does.
void FakeStorageObjects::finish(const FakeResumableUpload& upload) {
    const QString target = keyFile(upload.bucket, upload.name);
    // QFile::rename doesn't overwrite, so a former object's bytes must go first.
    QFile::remove(target);
    QFile::rename(m_folder + QStringLiteral("/uploads/") + upload.id, target);
    // Without its record the upload is no longer picked up by load().
    QFile::remove(m_folder + QStringLiteral("/uploads/") + upload.id + QStringLiteral(".json"));
    m_uploads.remove(upload.id);
    const QString key = upload.bucket + u'/' + upload.name;
    const auto existing = m_objects.constFind(key);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // As in put(), a replaced object keeps its id and creation time.
    const FakeStoredObject object{upload.bucket,
                                  upload.name,
                                  existing != m_objects.cend() ? existing->id : freshId(),
                                  upload.length,
                                  upload.mimetype,
                                  md5Of(target),
                                  existing != m_objects.cend() ? existing->createdAt : now,
                                  now};
    saveRecord(object);
    m_objects.insert(key, object);
}

} // namespace quorvel::fakes
