#pragma once

#include "core/AudioStems.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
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

// A prediction a client is about to ask the service for: exactly what it sends. A run writes
// it down before the request leaves, so that when the answer is lost (the connection closed,
// a stall past the time-out) the prediction can be looked up on the service by its input and
// adopted instead of being asked for, and paid for, a second time.
struct PredictionIntent {
    // "owner/name".
    QString model;
    std::optional<QString> version;
    // The whole "input" object sent.
    QJsonObject input;
    // When the request was about to leave (this computer's clock).
    QDateTime sentAt;

    QJsonObject toJson() const;
    // No value when `json` is not an intent.
    static std::optional<PredictionIntent> fromJson(const QJsonObject& json);
    // Whether a prediction of the service's list ("model", "input") is this one.
    bool matches(const QJsonObject& listed) const;
};

// Told of the intent just before the creation request is sent.
using PredictionIntended = std::function<void(const PredictionIntent& intent)>;

// Told that the service refused a creation for now (HTTP 429: nothing was made) and asks to
// come back after `wait`. A client given one waits that long and sends the creation again, for
// as long as the service keeps refusing (a stop ends the wait), telling the intent again first.
using ServiceHeld = std::function<void(std::chrono::milliseconds wait)>;

// A creation may have reached the service, its answer was lost, and the prediction is not
// to be found on the service (yet): the run must be kept so that a later look-up adopts it.
class PredictionUnconfirmed : public platform::Failure {
public:
    using Failure::Failure;
};

// The prediction succeeded (it is paid for) but its output could not be fetched or stored:
// the run must be kept so that a later try fetches it.
class OutputNotFetched : public platform::Failure {
public:
    using Failure::Failure;
};

// A prediction exists on the service, but how it is going could not be learned (its status
// requests kept failing, or their answers could not be read): it may have finished, and it is
// never cancelled for that. The run must be kept so that a later poll follows it to its end.
class PredictionUnfollowed : public platform::Failure {
public:
    using Failure::Failure;
};

// The service has no prediction of an intent: the creation never reached it.
class PredictionNotFound : public platform::Failure {
public:
    using Failure::Failure;
};

// A prediction as the service lists it.
struct ListedPrediction {
    QString id;
    // "starting", "processing", "succeeded", "failed" or "canceled".
    QString status;
    QDateTime createdAt;
};

class AudioGenerationClient {
public:
    virtual ~AudioGenerationClient() = default;
    // Generates audio for `prompt` and returns the local WAV file it was downloaded to.
    virtual QUrl generateAudio(const QString& prompt, const std::optional<QString>& negativePrompt,
                               std::stop_token stop = {}) = 0;
    // The same, telling `intended` what it is about to send and `created` the prediction's
    // identifier once it exists; `seed`, when given, is sent as the model's seed; `held`, when
    // given, hears of each refusal of the creation (see ServiceHeld).
    virtual QUrl generateAudioReporting(const QString& prompt,
                                        const std::optional<QString>& negativePrompt,
                                        std::stop_token stop, const PredictionCreated& created,
                                        std::optional<qint64> seed,
                                        const PredictionIntended& intended = {},
                                        const ServiceHeld& held = {}) {
        static_cast<void>(created);
        static_cast<void>(seed);
        static_cast<void>(intended);
        static_cast<void>(held);
        return generateAudio(prompt, negativePrompt, std::move(stop));
    }
    // Follows a prediction created earlier (by a run that died) to its end and downloads its
    // output as `generateAudio` would.
    virtual QUrl resumeGeneration(const QString& predictionId, std::stop_token stop) {
        static_cast<void>(predictionId);
        static_cast<void>(stop);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
    // Looks up the prediction of `intent` on the service (a run died, or lost the answer,
    // between sending its creation and hearing of it), tells `created` of it and follows it
    // as `resumeGeneration` would. Throws `PredictionNotFound` when the service has none.
    virtual QUrl adoptGeneration(const PredictionIntent& intent, std::stop_token stop,
                                 const PredictionCreated& created) {
        static_cast<void>(intent);
        static_cast<void>(stop);
        static_cast<void>(created);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
    // The predictions of this client's model that the service lists as made from `from` to
    // `to`, newest first (a run whose journal entry cannot be read is looked for among them).
    // Transport failures and unsuccessful answers are thrown as `TransportError`.
    virtual QList<ListedPrediction> listPredictions(const QDateTime& from, const QDateTime& to,
                                                    std::stop_token stop) {
        static_cast<void>(from);
        static_cast<void>(to);
        static_cast<void>(stop);
        return {};
    }
};

// The stems a separation fetches: the named ones, or all four when none are named.
using StemsWanted = std::optional<QSet<StemType>>;

class StemSeparationClient {
public:
    virtual ~StemSeparationClient() = default;
    // Separates the local audio file into stems and returns their local files.
    virtual AudioStems separateAudio(const QUrl& audioURL, std::stop_token stop = {}) = 0;
    // The same, telling `intended` what it is about to send and `created` the prediction's
    // identifier once it exists, and downloading only the `wanted` stems (all four when
    // none are named): the others are never fetched.
    virtual AudioStems separateAudioReporting(const QUrl& audioURL, std::stop_token stop,
                                              const PredictionCreated& created,
                                              const PredictionIntended& intended = {},
                                              const StemsWanted& wanted = std::nullopt) {
        static_cast<void>(created);
        static_cast<void>(intended);
        static_cast<void>(wanted);
        return separateAudio(audioURL, std::move(stop));
    }
    // Follows a separation created earlier to its end and downloads its `wanted` stems.
    virtual AudioStems resumeSeparation(const QString& predictionId, std::stop_token stop,
                                        const StemsWanted& wanted = std::nullopt) {
        static_cast<void>(predictionId);
        static_cast<void>(stop);
        static_cast<void>(wanted);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
    // As `AudioGenerationClient::adoptGeneration`, for a separation.
    virtual AudioStems adoptSeparation(const PredictionIntent& intent, std::stop_token stop,
                                       const PredictionCreated& created,
                                       const StemsWanted& wanted = std::nullopt) {
        static_cast<void>(intent);
        static_cast<void>(stop);
        static_cast<void>(created);
        static_cast<void>(wanted);
        throw platform::Failure(QStringLiteral("This client cannot resume a prediction"));
    }
};

} // namespace quorvel
