#pragma once

#include "core/AudioClients.h"
#include "platform/HttpClient.h"
#include "services/ReplicateExchange.h"

#include <chrono>
#include <memory>

namespace quorvel {

// Stem separation with the Demucs model (htdemucs variant) of the Replicate service: the
// local file is uploaded, a separation prediction created and polled, and the wanted stems
// downloaded one after another into the application's temporary folder.
class DemucsAPIService final : public StemSeparationClient {
public:
    explicit DemucsAPIService(std::shared_ptr<platform::HttpClient> http = nullptr,
                              std::chrono::milliseconds pollPause = std::chrono::seconds(2),
                              int maxPollAttempts = 300);

    AudioStems separateAudio(const QUrl& audioURL, std::stop_token stop = {}) override;
    AudioStems separateAudioReporting(const QUrl& audioURL, std::stop_token stop,
                                      const PredictionCreated& created,
                                      const PredictionIntended& intended = {},
                                      const StemsWanted& wanted = std::nullopt) override;
    AudioStems resumeSeparation(const QString& predictionId, std::stop_token stop,
                                const StemsWanted& wanted = std::nullopt) override;
    AudioStems adoptSeparation(const PredictionIntent& intent, std::stop_token stop,
                               const PredictionCreated& created,
                               const StemsWanted& wanted = std::nullopt) override;

    const QString& apiKey() const { return m_exchange.apiKey(); }
    static QString model() { return QStringLiteral("ryan5453/demucs"); }

private:
    QUrl uploadAudio(const QUrl& fileURL, const std::stop_token& stop) const;
    QString getLatestVersion(const std::stop_token& stop) const;
    AudioStems pollForCompletion(const QString& predictionId, const std::stop_token& stop,
                                 const StemsWanted& wanted) const;
    // The stem's local file, or no value with `cause` set to why it is missing.
    std::optional<QUrl> downloadStem(const std::optional<QString>& urlText,
                                     const std::stop_token& stop, QString& cause) const;

    ReplicateExchange m_exchange;
    std::chrono::milliseconds m_pollPause;
    int m_maxPollAttempts;
};

} // namespace quorvel
