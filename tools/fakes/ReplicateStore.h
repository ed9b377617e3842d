#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::fakes {

// One prediction of the fake service: its stored record and a lock held while it is read,
// advanced or run, so that two polls of the same prediction never run its model twice.
struct PredictionSlot {
    std::mutex mutex;
    QJsonObject record;
};

// The state of the fake prediction service in its data folder, so that a restarted server
// still knows its uploads, predictions and the mixes it generated:
//   files/<id>.json, files/<id>.data   uploads (metadata and bytes)
//   predictions/<id>.json               prediction records
//   outputs/<prediction id>/<name>      output files
//   mixes/<sha-256 of a mix>.json       which generation made a mix
// Identifiers are generated here and checked before they name a path, so a request can only
// ever reach files inside the data folder.
class ReplicateStore {
public:
    explicit ReplicateStore(const QString& directory);

    const QString& directory() const { return m_directory; }

    // A fresh identifier in the service's style: 26 lower-case base-32 characters.
    static QString newId();
    static bool isId(const QString& text);
    static bool isOutputName(const QString& text);

    // Stores an upload and returns its metadata (without "urls", which depend on the host).
    QJsonObject addFile(const QByteArray& content, const QString& name, const QString& contentType);
    std::optional<QJsonObject> fileMetadata(const QString& id) const;
    std::optional<QByteArray> fileContent(const QString& id) const;

    std::shared_ptr<PredictionSlot> newPrediction(const QJsonObject& record);
    // Nullptr when no prediction has that identifier.
    std::shared_ptr<PredictionSlot> prediction(const QString& id);
    // Writes the slot's record; the caller holds the slot's lock.
    void save(const PredictionSlot& slot);
    // The records of every prediction as last saved, newest first (equal times by id).
    QList<QJsonObject> predictionRecords() const;

    // Writes an output file and returns its path relative to the server root: "/outputs/...".
    QString writeOutput(const QString& predictionId, const QString& name, const QByteArray& bytes);
    // The file of "/outputs/<prediction id>/<name>", when it exists.
    std::optional<QString> outputFile(const QString& predictionId, const QString& name) const;

    // Remembers that generation `predictionId` made the mix whose SHA-256 is `digest`.
    void rememberMix(const QByteArray& digest, const QString& predictionId);
    std::optional<QString> generationOfMix(const QByteArray& digest) const;

private:
    QString path(const QString& relative) const;
    static void writeFile(const QString& path, const QByteArray& bytes);

    QString m_directory;
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<PredictionSlot>> m_predictions;
};

} // namespace quorvel::fakes
