#pragma once

#include "core/AudioStems.h"
#include "platform/Failure.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stop_token>

namespace quorvel {

// The two outside services the generator model calls, each behind one blocking method that
// runs on a worker thread. Failures are thrown as `platform::Failure`s; a stop request ends
// a call promptly with `platform::Cancelled`.

// A prediction the service has just created, and the model it runs.
struct CreatedPrediction {
    QString id;
    // "owner/name".
    QString model;
    // The version the prediction runs; none for an official model, which runs without one.
    std::optional<QString> version;
    bool official = false;
};

// Told of a prediction as soon as the service has created it (from then on the work is paid
// for, and a run journal can find it again after a crash).
using PredictionCreated = std::function<void(const CreatedPrediction& prediction)>;

class AudioGenerationClient {
public:
    virtual ~AudioGenerationClient() = default;
    // Generates audio for `prompt` and returns the local WAV file it was downloaded to.
    virtual QUrl generateAudio(const QString& prompt, const std::optional<QString>& negativePrompt,
                               std::stop_token stop = {}) = 0;
    // The same, telling `created` the prediction's identifier once it exists; `seed`, when
    // given, is sent as the model's seed.
    virtual QUrl generateAudioReporting(const QString& prompt,
                                        const std::optional<QString>& negativePrompt,
                                        std::stop_token stop, const PredictionCreated& created,
                                        std::optional<qint64> seed) {
        static_cast<void>(created);
        static_cast<void>(seed);
        return generateAudio(prompt, negativePrompt, std::move(stop));
    }
    // Follows a prediction created earlier (by a run that died) to its end and downloads its
    // output as `generateAudio` would.
    virtual QUrl resumeGeneration(const QString& predictionId, std::stop_token stop) {
        static_cast<void>(predictionId);
        static_cast<void>(stop);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
};

class StemSeparationClient {
public:
    virtual ~StemSeparationClient() = default;
    // Separates the local audio file into stems and returns their local files.
    virtual AudioStems separateAudio(const QUrl& audioURL, std::stop_token stop = {}) = 0;
    // The same, telling `created` the prediction's identifier once it exists.
    virtual AudioStems separateAudioReporting(const QUrl& audioURL, std::stop_token stop,
                                              const PredictionCreated& created) {
        static_cast<void>(created);
        return separateAudio(audioURL, std::move(stop));
    }
    // Follows a separation created earlier to its end and downloads its stems.
    virtual AudioStems resumeSeparation(const QString& predictionId, std::stop_token stop) {
        static_cast<void>(predictionId);
        static_cast<void>(stop);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
};

} // namespace quorvel
