#pragma once

#include "fakes/FakeModel.h"
#include "fakes/ReplicateStore.h"
#include "fakes/SongPlan.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace quorvel::fakes {

// Runs the stand-in for a model: synthesis for the generation model, separation (the parts of
// a mix this server generated, else a band split) for the separation model. Outputs are
// written through the store; output URLs are paths relative to the server root.
class ModelRunner {
public:
    struct Result {
        QJsonValue output;
        QString logs;
        std::optional<QString> error;
    };

    explicit ModelRunner(ReplicateStore& store)
        : m_store(store) {}

    Result run(const FakeModel& model, const QJsonObject& input, const QString& predictionId);

    // The upload that an "audio" input URL names: ".../files/<id>" of this server.
    static std::optional<QString> uploadedFileId(const QString& url, const QString& prefix);
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    // Generated songs play this fraction off the prompt's tempo.
    void setTempoDrift(double drift) { m_tempoDrift = drift; }
    // Generated songs and their parts are the synthesised song repeated to this length.
    void setSongSeconds(int seconds) { m_songSeconds = seconds; }
    // The seed of a generation whose input names none; a random one when not set.
    void setDefaultSeed(std::optional<std::uint64_t> seed) { m_defaultSeed = seed; }

private:
    Result generate(const QJsonObject& input, const QString& predictionId);
    Result separate(const QJsonObject& input, const QString& predictionId);

    ReplicateStore& m_store;
    QString m_prefix = QStringLiteral("/v1");
    double m_tempoDrift = 0.0;
    int m_songSeconds = SongPlan::seconds;
    std::optional<std::uint64_t> m_defaultSeed;
};

} // namespace quorvel::fakes
