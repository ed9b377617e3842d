#pragma once

#include "core/AudioClients.h"
#include "platform/HttpClient.h"
#include "services/ReplicateExchange.h"

#include <chrono>
#include <memory>

namespace quorvel {

// Text-to-audio generation with the model google/lyria-2 of the Replicate service: version
// lookup, prediction creation, polling, and the download of the produced WAV file into the
// application's temporary folder. Constant after construction, so calls from several
// threads need no locks.
class ReplicateAPIService final : public AudioGenerationClient {
public:
    explicit ReplicateAPIService(std::shared_ptr<platform::HttpClient> http = nullptr,
                                 std::chrono::milliseconds pollPause = std::chrono::seconds(1),
                                 int maxPollAttempts = 120);

    QUrl generateAudio(const QString& prompt, const std::optional<QString>& negativePrompt,
                       std::stop_token stop = {}) override;
    QUrl generateAudioReporting(const QString& prompt, const std::optional<QString>& negativePrompt,
                                std::stop_token stop, const PredictionCreated& created,
                                std::optional<qint64> seed, const PredictionIntended& intended = {},
                                const ServiceHeld& held = {}) override;
    QUrl resumeGeneration(const QString& predictionId, std::stop_token stop) override;
    QUrl adoptGeneration(const PredictionIntent& intent, std::stop_token stop,
                         const PredictionCreated& created) override;
    QList<ListedPrediction> listPredictions(const QDateTime& from, const QDateTime& to,
                                            std::stop_token stop) override;

    const QString& apiKey() const { return m_exchange.apiKey(); }
    const QString& baseURL() const { return m_exchange.baseURL(); }
    static QString model() { return QStringLiteral("google/lyria-2"); }

private:
    struct ModelVersion {
        std::optional<QString> id;
        // Official models take predictions only at /models/<owner>/<name>/predictions.
        bool isOfficial = false;
    };
    ModelVersion getLatestVersion(const std::stop_token& stop) const;
    QUrl pollForCompletion(const QString& predictionId, const std::stop_token& stop) const;
    QUrl downloadAudio(const QUrl& url, const std::stop_token& stop) const;

    ReplicateExchange m_exchange;
    std::chrono::milliseconds m_pollPause;
    int m_maxPollAttempts;
};

} // namespace quorvel
