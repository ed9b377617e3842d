/*
 * Keeps uploads, prediction records, output files and mix digests as files under one data folder,
 * and finds them there again after a restart. Writes replace whole files and throw on failure,
 * while lookups return an empty result for a bad identifier or a missing file. Predictions are
 * also cached as shared slots, so that callers asking for the same one get the same record and
 * lock. The store's mutex guards only that cache; the slot's own mutex guards the record.
 */
#include "fakes/ReplicateStore.h"

#include "platform/Failure.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace quorvel::fakes {

namespace {

// An empty file gives an empty array, which callers can tell from the nullopt of a file that does
// not open.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A missing file, broken JSON and JSON that is not an object all give the same nullopt.
std::optional<QJsonObject> readObject(const QString& path) {
    const auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString timestamp(const QDateTime& moment) {
    // Qt supplies milliseconds; the literal zeros after them pad the fraction to six digits. The
    // fixed width in UTC makes text order equal time order.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

} // namespace

ReplicateStore::ReplicateStore(const QString& directory)
    : m_directory(QDir(directory).absolutePath()) {
    // mkpath also succeeds for a folder that already exists, so an earlier data folder is taken
    // over with its contents.
    for (const char* folder : {"files", "predictions", "outputs", "mixes"}) {
        if (!QDir().mkpath(path(QString::fromLatin1(folder))))
            throw platform::FileError(QStringLiteral("Could not create the folder ") +
                                      path(QString::fromLatin1(folder)));
    }
}

QString ReplicateStore::path(const QString& relative) const {
    return m_directory + u'/' + relative;
}

// QSaveFile writes to a temporary file and renames it in commit(), so a reader sees the old or the
// new content, never half of it. Any failure before that leaves the old file in place.
void ReplicateStore::writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::FileError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") +
                                  file.errorString());
}

QString ReplicateStore::newId() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString id;
    // bounded(32) picks 0 to 31, which covers the 32 letters and digits but not the array's
    // terminating zero.
    for (int i = 0; i < 26; ++i)
        id += QChar::fromLatin1(alphabet[QRandomGenerator::system()->bounded(32)]);
    return id;
}

// The pattern admits no dot or slash, so an accepted identifier cannot lead out of its folder.
bool ReplicateStore::isId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z2-7]{26}$"));
    return pattern.match(text).hasMatch();
}

// "drums.wav" passes; "Drums.wav", "stem1.wav" and names with a slash do not.
bool ReplicateStore::isOutputName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z]+\\.wav$"));
    return pattern.match(text).hasMatch();
}

// The etag repeats the MD5 checksum. The expiry one day ahead is only recorded; no method of this
// class deletes an upload.
QJsonObject ReplicateStore::addFile(const QByteArray& content, const QString& name,
                                    const QString& contentType) {
    const QString id = newId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject metadata{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("content_type"), contentType},
        {QStringLiteral("size"), content.size()},
        {QStringLiteral("etag"),
         QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())},
        {QStringLiteral("checksums"),
         QJsonObject{{QStringLiteral("sha256"),
                      QString::fromLatin1(
                          QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
                     {QStringLiteral("md5"),
                      QString::fromLatin1(
                          QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())}}},
        {QStringLiteral("metadata"), QJsonObject()},
        {QStringLiteral("created_at"), timestamp(now)},
        {QStringLiteral("expires_at"), timestamp(now.addDays(1))},
    };
    // The bytes go first, so once the metadata can be found its content is there as well.
    writeFile(path(QStringLiteral("files/") + id + QStringLiteral(".data")), content);
    writeFile(path(QStringLiteral("files/") + id + QStringLiteral(".json")),
              QJsonDocument(metadata).toJson(QJsonDocument::Compact));
    return metadata;
}

std::optional<QJsonObject> ReplicateStore::fileMetadata(const QString& id) const {
    if (!isId(id))
        return std::nullopt;
    return readObject(path(QStringLiteral("files/") + id + QStringLiteral(".json")));
}

std::optional<QByteArray> ReplicateStore::fileContent(const QString& id) const {
    if (!isId(id))
        return std::nullopt;
    return readFile(path(QStringLiteral("files/") + id + QStringLiteral(".data")));
}

std::shared_ptr<PredictionSlot> ReplicateStore::newPrediction(const QJsonObject& record) {
    auto slot = std::make_shared<PredictionSlot>();
    slot->record = record;
    const QString id = record.value(u"id").toString();
    // Saving comes before the slot is published: if the write throws, no prediction is registered.
    // No slot lock is needed, as no other thread can reach the slot yet.
    save(*slot);
    const std::lock_guard lock(m_mutex);
    m_predictions.insert(id, slot);
    return slot;
}

std::shared_ptr<PredictionSlot> ReplicateStore::prediction(const QString& id) {
    if (!isId(id))
        return nullptr;
    // The lock is held across the disk read as well. Otherwise two threads could each build a slot
    // for one identifier, and their separate locks would no longer exclude each other.
    const std::lock_guard lock(m_mutex);
    if (auto found = m_predictions.value(id))
        return found;
    const auto record =
        readObject(path(QStringLiteral("predictions/") + id + QStringLiteral(".json")));
    if (!record)
        return nullptr;
    auto slot = std::make_shared<PredictionSlot>();
    slot->record = *record;
    m_predictions.insert(id, slot);
    return slot;
}

// The file name comes from the record itself, so the record must keep its "id".
void ReplicateStore::save(const PredictionSlot& slot) {
    const QString id = slot.record.value(u"id").toString();
    writeFile(path(QStringLiteral("predictions/") + id + QStringLiteral(".json")),
              QJsonDocument(slot.record).toJson(QJsonDocument::Compact));
}

// Reads the saved files rather than the cached slots, so changes not yet saved do not show and no
// lock is taken. Unreadable records are skipped.
QList<QJsonObject> ReplicateStore::predictionRecords() const {
    QList<QJsonObject> records;
    const QDir folder(path(QStringLiteral("predictions")));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (const auto record = readObject(folder.filePath(name)))
            records.append(*record);
    }
    // Times are compared as text, which gives time order only while all records use one
    // fixed-width format. The identifier breaks ties, so the order is repeatable.
    std::sort(records.begin(), records.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QString createdA = a.value(u"created_at").toString();
        const QString createdB = b.value(u"created_at").toString();
        if (createdA != createdB)
            return createdA > createdB;
        return a.value(u"id").toString() > b.value(u"id").toString();
    });
    return records;
}

// The arguments should satisfy isId and isOutputName, because outputFile finds no others. The
// leading slash makes the result a server path, such as "/outputs/<id>/mix.wav".
QString ReplicateStore::writeOutput(const QString& predictionId, const QString& name,
                                    const QByteArray& bytes) {
    const QString relative = QStringLiteral("outputs/") + predictionId;
    if (!QDir().mkpath(path(relative)))
        throw platform::FileError(QStringLiteral("Could not create the folder ") + path(relative));
    writeFile(path(relative + u'/' + name), bytes);
    return u'/' + relative + u'/' + name;
}

std::optional<QString> ReplicateStore::outputFile(const QString& predictionId,
                                                  const QString& name) const {
    if (!isId(predictionId) || !isOutputName(name))
        return std::nullopt;
    const QString file = path(QStringLiteral("outputs/") + predictionId + u'/' + name);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

// A later generation with the same digest overwrites the earlier entry.
void ReplicateStore::rememberMix(const QByteArray& digest, const QString& predictionId) {
    writeFile(path(QStringLiteral("mixes/") + QString::fromLatin1(digest.toHex()) +
                   QStringLiteral(".json")),
              QJsonDocument(QJsonObject{{QStringLiteral("prediction"), predictionId}})
                  .toJson(QJsonDocument::Compact));
}

std::optional<QString> ReplicateStore::generationOfMix(const QByteArray& digest) const {
    const auto record = readObject(path(
        QStringLiteral("mixes/") + QString::fromLatin1(digest.toHex()) + QStringLiteral(".json")));
    const QString id = record ? record->value(u"prediction").toString() : QString();
    // A missing record leaves the identifier empty, which this check rejects along with a
    // malformed one.
    if (!isId(id))
        return std::nullopt;
    return id;
}

} // namespace quorvel::fakes
