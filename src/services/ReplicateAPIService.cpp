/*
 * Generates a sound from a prompt by looking up the model, creating a prediction, polling it and
 * downloading its output. The lookup decides which endpoint is used and whether the request names
 * a version. Resuming and adopting skip creation and join at the polling step, and the listing
 * reads past predictions without changing any. Failures before the download are the service's own
 * errors, while a failed download is reported as OutputNotFetched, so a caller can tell that the
 * sound exists but was not fetched.
 */
#include "services/ReplicateAPIService.h"

#include "platform/CurlHttpClient.h"
#include "platform/Diagnostics.h"
#include "platform/Pause.h"
#include "services/ReplicateError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace quorvel {

namespace {

// Warns once, when the service is built, and hands on an empty key; the methods that talk to the
// service then refuse to run with it.
QString resolveKeyWithWarning() {
    if (auto key = ReplicateExchange::resolveAPIKey())
        return *key;
    platform::diagnostic(QStringLiteral(
        "Warning: REPLICATE_API_KEY not found. Please set it in environment or Config.plist"));
    return {};
}

// The output URL text of a succeeded prediction: a text, or the first element of an array
// when that element is text.
std::optional<QString> outputText(const QJsonValue& output) {
    if (output.isString())
        return output.toString();
    // Later elements of an array are ignored, and an array whose first element is not text gives
    // no value.
    if (output.isArray() && !output.toArray().isEmpty() && output.toArray().first().isString())
        return output.toArray().first().toString();
    return std::nullopt;
}

} // namespace

ReplicateAPIService::ReplicateAPIService(std::shared_ptr<platform::HttpClient> http,
                                         std::chrono::milliseconds pollPause, int maxPollAttempts)
    : m_exchange(resolveKeyWithWarning(),
                 http ? std::move(http) : platform::CurlHttpClient::shared())
    , m_pollPause(ReplicateExchange::pollPauseOr(pollPause))
    , m_maxPollAttempts(maxPollAttempts) {
}

// The plain form: no callback for the created prediction and no seed.
QUrl ReplicateAPIService::generateAudio(const QString& prompt,
                                        const std::optional<QString>& negativePrompt,
                                        std::stop_token stop) {
    return generateAudioReporting(prompt, negativePrompt, std::move(stop), {}, std::nullopt);
}

// Creates nothing, so a generation already under way is not paid for twice; only its identifier is
// needed.
QUrl ReplicateAPIService::resumeGeneration(const QString& predictionId, std::stop_token stop) {
    if (m_exchange.apiKey().isEmpty())
        throw ReplicateError::make(ReplicateError::missingAPIKey,
                                   ReplicateExchange::apiKeyProblem().value_or(QString()));
    return pollForCompletion(predictionId, stop);
}

// Finds the prediction of a run that recorded its intent but lost the answer. When there is none,
// PredictionNotFound tells the caller that nothing was started, as opposed to a generation that
// failed.
QUrl ReplicateAPIService::adoptGeneration(const PredictionIntent& intent, std::stop_token stop,
                                          const PredictionCreated& created) {
    if (m_exchange.apiKey().isEmpty())
        throw ReplicateError::make(ReplicateError::missingAPIKey,
                                   ReplicateExchange::apiKeyProblem().value_or(QString()));
    const auto id = m_exchange.findPrediction(intent, stop);
    if (!id)
        throw PredictionNotFound(QStringLiteral("The sound service never started the generation"));
    // An intent carries no version exactly when generateAudioReporting used the official model's
    // endpoint, so a missing version is read back as official.
    if (created)
        created({*id, intent.model, intent.version, !intent.version});
    return pollForCompletion(*id, stop);
}

QList<ListedPrediction> ReplicateAPIService::listPredictions(const QDateTime& from,
                                                             const QDateTime& to,
                                                             std::stop_token stop) {
    if (m_exchange.apiKey().isEmpty())
        throw ReplicateError::make(ReplicateError::missingAPIKey,
                                   ReplicateExchange::apiKeyProblem().value_or(QString()));
    // The identifiers are shown to the user: only those the service makes (letters, digits,
    // '-' and '_') are listed.
    static const QRegularExpression plainIdentifier(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    QList<ListedPrediction> listed;
    m_exchange.visitPredictions(
        from, to,
        [&listed](const QJsonObject& prediction) {
            // The account can hold predictions of other models, such as the separations, so the
            // model is compared too. A creation time that cannot be parsed leaves an invalid
            // QDateTime in the entry and does not drop it.
            if (prediction.value(u"model").toString() == model() &&
                plainIdentifier.match(prediction.value(u"id").toString()).hasMatch())
                listed.append({prediction.value(u"id").toString(),
                               prediction.value(u"status").toString(),
                               QDateTime::fromString(prediction.value(u"created_at").toString(),
                                                     Qt::ISODate)});
            return false;
        },
        stop);
    return listed;
}

QUrl ReplicateAPIService::generateAudioReporting(
    const QString& prompt, const std::optional<QString>& negativePrompt, std::stop_token stop,
    const PredictionCreated& created, std::optional<qint64> seed,
    const PredictionIntended& intended, const ServiceHeld& held) {
    if (m_exchange.apiKey().isEmpty())
        throw ReplicateError::make(ReplicateError::missingAPIKey,
                                   ReplicateExchange::apiKeyProblem().value_or(QString()));

    // Looked up before the input is built, because it settles both the path and the body of the
    // request.
    const ModelVersion version = getLatestVersion(stop);

    QJsonObject input{{QStringLiteral("prompt"), prompt}};
    // An empty negative prompt is left out just like an absent one.
    if (negativePrompt && !negativePrompt->isEmpty())
        input.insert(QStringLiteral("negative_prompt"), *negativePrompt);
    // Tests whether a seed was given, not its value, so a seed of 0 is sent.
    if (seed)
        input.insert(QStringLiteral("seed"), *seed);
    QJsonObject body{{QStringLiteral("input"), input}};
    QString path = QStringLiteral("/models/") + model() + QStringLiteral("/predictions");
    // An official model is addressed by its name in the path; any other goes to the general
    // endpoint with its version in the body. The identifier can be dereferenced here because
    // getLatestVersion throws when a model is neither official nor has one.
    if (!version.isOfficial) {
        body.insert(QStringLiteral("version"), *version.id);
        path = QStringLiteral("/predictions");
    }
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);

    // For an official model the version is dropped even if the lookup found one, since the request
    // does not name it and adoptGeneration relies on its absence.
    PredictionIntent intent{model(), version.isOfficial ? std::nullopt : version.id, input,
                            QDateTime::currentDateTimeUtc()};
    // Told before sending, so that a run cut off before the answer arrives can still be adopted.
    if (intended)
        intended(intent);
    ReplicateExchange::Creation creation =
        m_exchange.createPrediction(path, json, intent, stop, held != nullptr);
    // A refusal told to `held` is waited out and sent again (told as a new intent, since the
    // journal must not take the old one for a creation that may have been made).
    while (held && !creation.id && creation.response.status == 429) {
        // The service's own wait is used when it names one, else 1000 ms.
        const auto wait =
            ReplicateExchange::askedWait(creation.response, QDateTime::currentDateTimeUtc())
                .value_or(std::chrono::milliseconds(1000));
        // Told before the pause begins, so the caller knows of the wait while it lasts.
        held(wait);
        platform::pause(wait, stop);
        // The refused attempt created nothing; the new time makes the intent describe the attempt
        // about to be sent.
        intent.sentAt = QDateTime::currentDateTimeUtc();
        if (intended)
            intended(intent);
        creation = m_exchange.createPrediction(path, json, intent, stop, true);
    }
    const platform::HttpResponse& response = creation.response;
    if (creation.id) {
        // Reported before polling, so that resumeGeneration can be used if the wait is
        // interrupted.
        if (created)
            created({*creation.id, model(), intent.version, version.isOfficial});
        return pollForCompletion(*creation.id, stop);
    }
    // Covers an answer without an HTTP status and a success that names no prediction; neither has
    // an error text worth showing.
    if (response.status == 0 || response.isSuccess())
        throw ReplicateError::make(ReplicateError::invalidResponse);

    // An unsuccessful answer: its "detail", else its "error", else the raw text.
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    // Non-text values are passed over: if "detail" is a list and "error" is text, the message
    // comes from "error".
    if (const QJsonValue detail = answer.value(u"detail"); detail.isString())
        throw ReplicateError::makeApiError(detail.toString());
    if (const QJsonValue error = answer.value(u"error"); error.isString())
        throw ReplicateError::makeApiError(error.toString());
    throw ReplicateError::makeApiError(ReplicateExchange::answerText(response));
}

ReplicateAPIService::ModelVersion
ReplicateAPIService::getLatestVersion(const std::stop_token& stop) const {
    const platform::HttpResponse response =
        m_exchange.get(QStringLiteral("/models/") + model(), stop);
    if (response.status == 0)
        throw ReplicateError::make(ReplicateError::invalidResponse);
    if (!response.isSuccess()) {
        throw ReplicateError::makeApiError(QStringLiteral("Failed to get model version: ") +
                                           ReplicateExchange::answerText(response));
    }
    const QJsonDocument document = ReplicateExchange::readJson(response.body);
    if (!document.isObject())
        throw ReplicateError::make(ReplicateError::invalidResponse);
    ModelVersion version;
    version.id = ReplicateExchange::versionIdentifier(document.object());
    // A missing or non-boolean flag counts as not official, which makes the version identifier
    // mandatory.
    version.isOfficial = document.object().value(u"is_official").toBool(false);
    // Either one is enough to build a request: an official model may lack an identifier, and a
    // versioned one need not be official.
    if (!version.id && !version.isOfficial) {
        throw ReplicateError::makeApiError(QStringLiteral(
            "Could not determine model version. Please check your API key and model name."));
    }
    return version;
}

QUrl ReplicateAPIService::pollForCompletion(const QString& predictionId,
                                            const std::stop_token& stop) const {
    const auto result = m_exchange.poll(predictionId, m_pollPause, m_maxPollAttempts, stop);
    ReplicateExchange::throwUnlessSucceeded<ReplicateError>(result,
                                                            QStringLiteral("Generation failed: "));
    const auto text = outputText(result.answer.value(u"output"));
    // A missing output text becomes an empty QUrl, which is invalid, so the check below covers it
    // along with malformed and relative addresses.
    const QUrl url = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.isRelative())
        throw ReplicateError::make(ReplicateError::invalidResponse);
    return downloadAudio(url, stop);
}

// Gives the local file or throws: a stop passes through as it is, and other platform failures
// become OutputNotFetched with their description.
QUrl ReplicateAPIService::downloadAudio(const QUrl& url, const std::stop_token& stop) const {
    // The generation is paid for from here on: a failure says so, and the run keeps it.
    try {
        const ReplicateExchange::Download download = m_exchange.download(url, stop);
        // An error page is no audio: storing it would put a corrupt sound into the library.
        if (!download.file) {
            throw OutputNotFetched(QStringLiteral("Failed to download the generated sound: ") +
                                   ReplicateExchange::statusCause(download.response.status));
        }
        return *download.file;
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const OutputNotFetched&) {
        // Already worded in the block above; passing it on keeps the handler below from putting
        // the same prefix in front again.
        throw;
    } catch (const platform::Failure& failure) {
        throw OutputNotFetched(QStringLiteral("Failed to download the generated sound: ") +
                               failure.description());
    }
}

} // namespace quorvel
