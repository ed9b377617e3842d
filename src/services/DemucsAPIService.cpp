/*
 * Separates a sound by uploading it, looking up the model version, creating a prediction, polling
 * it and downloading the stems. Resuming and adopting enter that path later: one already has the
 * prediction's identifier, the other finds it from a recorded intent, and both end in the same
 * polling step. Callbacks report the intent before a request is sent and the identifier once it is
 * known, so a caller can pick an interrupted run up again. A stem that cannot be fetched is
 * reported with its cause, while a stop discards the stems already downloaded.
 */
#include "services/DemucsAPIService.h"

#include "platform/Pause.h"

#include "platform/BackgroundTasks.h"
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"
#include "services/DemucsError.h"

#include <QFile>
#include <QJsonDocument>

namespace quorvel {

namespace {

// True when every value of the object is text.
bool allValuesAreText(const QJsonObject& object) {
    // An empty object passes, so a caller still has to check for the key it needs.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

// The result goes into both the request body and the intent, so the recorded input is the one that
// was sent.
QJsonObject separationInput(const QUrl& uploaded) {
    return QJsonObject{
        {QStringLiteral("audio"), uploaded.toString(QUrl::FullyEncoded)},
        {QStringLiteral("model"), QStringLiteral("htdemucs")},
        {QStringLiteral("output_format"), QStringLiteral("wav")},
        {QStringLiteral("split"), true},
        {QStringLiteral("shifts"), 1},
        {QStringLiteral("overlap"), 0.25},
        {QStringLiteral("clip_mode"), QStringLiteral("rescale")},
    };
}

} // namespace

// A missing key is stored as empty text instead of failing here; the methods that start or pick up
// a separation check for it and throw then. Without a client of its own, the service uses the
// shared one.
DemucsAPIService::DemucsAPIService(std::shared_ptr<platform::HttpClient> http,
                                   std::chrono::milliseconds pollPause, int maxPollAttempts)
    : m_exchange(ReplicateExchange::resolveAPIKey().value_or(QString()),
                 http ? std::move(http) : platform::CurlHttpClient::shared())
    , m_pollPause(ReplicateExchange::pollPauseOr(pollPause))
    , m_maxPollAttempts(maxPollAttempts) {
}

// No callbacks and no choice of stems: all of them are fetched.
AudioStems DemucsAPIService::separateAudio(const QUrl& audioURL, std::stop_token stop) {
    return separateAudioReporting(audioURL, std::move(stop), {});
}

// Uploads and creates nothing; it only needs the identifier and goes straight to polling. The same
// `wanted` must be passed again, since the choice of stems is applied at download and is not part
// of the prediction's input.
AudioStems DemucsAPIService::resumeSeparation(const QString& predictionId, std::stop_token stop,
                                              const StemsWanted& wanted) {
    if (m_exchange.apiKey().isEmpty())
        throw DemucsError::make(DemucsError::missingAPIKey,
                                ReplicateExchange::apiKeyProblem().value_or(QString()));
    return pollForCompletion(predictionId, stop, wanted);
}

// Serves a run that recorded its intent but not an identifier: the prediction is looked up from
// the intent instead of being created a second time.
AudioStems DemucsAPIService::adoptSeparation(const PredictionIntent& intent, std::stop_token stop,
                                             const PredictionCreated& created,
                                             const StemsWanted& wanted) {
    if (m_exchange.apiKey().isEmpty())
        throw DemucsError::make(DemucsError::missingAPIKey,
                                ReplicateExchange::apiKeyProblem().value_or(QString()));
    const auto id = m_exchange.findPrediction(intent, stop);
    // A type of its own, not a DemucsError, lets the caller tell a separation that never started
    // from one that failed.
    if (!id)
        throw PredictionNotFound(QStringLiteral("The sound service never started the separation"));
    // Told before polling, so the identifier is known even if the wait is then interrupted.
    if (created)
        created({*id, intent.model, intent.version, false});
    return pollForCompletion(*id, stop, wanted);
}

AudioStems DemucsAPIService::separateAudioReporting(const QUrl& audioURL, std::stop_token stop,
                                                    const PredictionCreated& created,
                                                    const PredictionIntended& intended,
                                                    const StemsWanted& wanted) {
    if (m_exchange.apiKey().isEmpty())
        throw DemucsError::make(DemucsError::missingAPIKey,
                                ReplicateExchange::apiKeyProblem().value_or(QString()));

    // Upload and version lookup come before the intent, as it holds the uploaded file's URL and
    // the version, and its time should lie close to the sending.
    const QUrl uploaded = uploadAudio(audioURL, stop);
    const QString version = getLatestVersion(stop);
    PredictionIntent intent{model(), version, separationInput(uploaded),
                            QDateTime::currentDateTimeUtc()};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                                      {QStringLiteral("input"), intent.input}})
                                .toJson(QJsonDocument::Compact);
    // Must come before the request: if the process ends while the answer is under way, the intent
    // is all that adoptSeparation has to find the prediction by.
    if (intended)
        intended(intent);
    auto creation =
        m_exchange.createPrediction(QStringLiteral("/predictions"), body, intent, stop, true);
    // A refusal (429) charges nothing, and the sound it would separate is paid for already:
    // it is waited out for as long as the service asks (or a second at a time), and sent
    // again, told as a new intent, until the service takes it or the run is stopped.
    while (!creation.id && creation.response.status == 429) {
        platform::pause(
            ReplicateExchange::askedWait(creation.response, QDateTime::currentDateTimeUtc())
                .value_or(std::chrono::milliseconds(1000)),
            stop);
        // The time is renewed for each attempt, so the intent last told describes the request that
        // may be accepted, not one already refused.
        intent.sentAt = QDateTime::currentDateTimeUtc();
        if (intended)
            intended(intent);
        creation =
            m_exchange.createPrediction(QStringLiteral("/predictions"), body, intent, stop, true);
    }
    const platform::HttpResponse& response = creation.response;
    if (creation.id) {
        if (created)
            created({*creation.id, model(), version, false});
        return pollForCompletion(*creation.id, stop, wanted);
    }
    // Without an identifier, an unsuccessful answer is reported with the service's own text; a
    // successful one that names no prediction counts as an invalid response.
    if (!response.isSuccess()) {
        throw DemucsError::makeApiError(ReplicateExchange::answerText(response));
    }
    throw DemucsError::make(DemucsError::invalidResponse);
}

QUrl DemucsAPIService::uploadAudio(const QUrl& fileURL, const std::stop_token& stop) const {
    // The field "content" named "audio.wav", the file read as it is sent.
    const QByteArray boundary = ReplicateExchange::upperCaseUuid().toLatin1();
    // The body is sent as head, file bytes and tail. Each delimiter line is the boundary with two
    // hyphens in front, and the closing one in `tail` has two more behind it; the blank line
    // ending `head` separates the part's headers from the audio. A fresh UUID as boundary makes a
    // clash with the file's bytes practically impossible.
    const QByteArray head = "--" + boundary +
                            "\r\n"
                            "Content-Disposition: form-data; name=\"content\"; "
                            "filename=\"audio.wav\"\r\n"
                            "Content-Type: audio/wav\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const platform::HttpResponse response =
        m_exchange.postFile(QStringLiteral("/files"), "multipart/form-data; boundary=" + boundary,
                            head, fileURL.toLocalFile(), tail, stop);
    // Status 0 stands for an answer without an HTTP status, so it is told apart before the
    // refusals that have a text to show.
    if (response.status == 0)
        throw DemucsError::makeApiError(QStringLiteral("Invalid response"));
    if (!response.isSuccess()) {
        throw DemucsError::makeApiError(QStringLiteral("Failed to upload audio file: ") +
                                        ReplicateExchange::answerText(response));
    }
    const QJsonObject answer = ReplicateExchange::readJson(response.body).object();
    // A top-level "url" wins; otherwise "urls" must hold only text and include "get". When "urls"
    // is absent, the empty object passes the text check but has no "get", and the answer is
    // refused as invalid.
    if (const QJsonValue url = answer.value(u"url"); url.isString())
        return QUrl(url.toString());
    const QJsonObject urls = answer.value(u"urls").toObject();
    if (allValuesAreText(urls) && urls.value(u"get").isString())
        return QUrl(urls.value(u"get").toString());
    throw DemucsError::make(DemucsError::invalidResponse);
}

QString DemucsAPIService::getLatestVersion(const std::stop_token& stop) const {
    const platform::HttpResponse response =
        m_exchange.get(QStringLiteral("/models/") + model(), stop);
    // The two causes are worded apart because status 0 has no HTTP code to explain.
    if (!response.isSuccess())
        throw DemucsError::makeApiError(QStringLiteral("Failed to get model version: ") +
                                        (response.status == 0
                                             ? QStringLiteral("the answer was not HTTP")
                                             : ReplicateExchange::statusCause(response.status)));
    const QJsonDocument document = ReplicateExchange::readJson(response.body);
    if (!document.isObject())
        throw DemucsError::make(DemucsError::invalidResponse);
    if (auto id = ReplicateExchange::versionIdentifier(document.object()))
        return *id;
    throw DemucsError::makeApiError(QStringLiteral("Could not determine model version"));
}

AudioStems DemucsAPIService::pollForCompletion(const QString& predictionId,
                                               const std::stop_token& stop,
                                               const StemsWanted& wanted) const {
    const auto result = m_exchange.poll(predictionId, m_pollPause, m_maxPollAttempts, stop);
    // Throws for any outcome but success, so the output below is read only from a succeeded
    // prediction.
    ReplicateExchange::throwUnlessSucceeded<DemucsError>(result,
                                                         QStringLiteral("Separation failed: "));
    const QJsonValue output = result.answer.value(u"output");
    // One value that is not text, null included, rejects the whole answer, even when it belongs to
    // a stem that was not asked for.
    if (!output.isObject() || !allValuesAreText(output.toObject()))
        throw DemucsError::make(DemucsError::invalidResponse);

    // The chosen stems download at the same time, each on a worker of its own (the HTTP
    // client is safe to share, and its connections are reused).
    struct Fetched {
        // Empty when the stem is missing; `cause` then says why.
        std::optional<QUrl> file;
        QString cause;
    };
    // Each task is kept with its stem, so a result is filed under the right one whichever download
    // ends first.
    QList<std::pair<StemType, platform::BackgroundTasks::Started<Fetched>>> downloads;
    for (const StemType stem : StemType::allCases()) {
        if (wanted && !wanted->contains(stem))
            continue; // not asked for: never fetched
        // A stem absent from the output still gets a task, where downloadStem turns the missing
        // address into a cause.
        const QJsonValue url = output.toObject().value(stem.rawValue());
        const auto urlText = url.isString() ? std::optional(url.toString()) : std::nullopt;
        // The task uses `this` and the separation's own `stop`, not the token the worker is
        // handed. The loop over the results below waits for each task, so none outlives this call.
        downloads.append(
            {stem, platform::BackgroundTasks::run([this, urlText, stop](std::stop_token) {
                 Fetched fetched;
                 fetched.file = downloadStem(urlText, stop, fetched.cause);
                 return fetched;
             })});
    }
    // Every download ends before the stems are handed on or, when one was stopped, removed:
    // a stopped separation takes the stems it already downloaded with it.
    AudioStems stems;
    // Only the first exception is kept. The loop goes on after it, because files that finish later
    // must be known before they can be removed.
    std::exception_ptr stopped;
    for (const auto& [stem, download] : std::as_const(downloads)) {
        try {
            const Fetched fetched = download.result();
            stems.file(stem) = fetched.file;
            if (!fetched.file)
                stems.missingCauses.insert(stem.rawValue(), fetched.cause);
        } catch (...) {
            if (!stopped)
                stopped = std::current_exception();
        }
    }
    // The caller gets an exception instead of the stems, so nobody else would know of these files
    // to delete them.
    if (stopped) {
        for (const StemType stem : StemType::allCases()) {
            if (const auto& file = stems.file(stem))
                QFile::remove(file->toLocalFile());
        }
        std::rethrow_exception(stopped);
    }
    return stems;
}

// Turns a failed download into a cause instead of an exception, so one lost stem does not cost the
// others. With three good files and one answered 404, the caller gets three stems and a cause for
// the fourth.
std::optional<QUrl> DemucsAPIService::downloadStem(const std::optional<QString>& urlText,
                                                   const std::stop_token& stop,
                                                   QString& cause) const {
    if (!urlText) {
        cause = QStringLiteral("the service delivered no file for it");
        return std::nullopt;
    }
    const QUrl url(*urlText, QUrl::StrictMode);
    // Text such as "drums.wav" parses as a valid URL but has no scheme, hence the second test.
    if (!url.isValid() || url.isRelative()) {
        cause = QStringLiteral("the service gave an address that is not a URL");
        return std::nullopt;
    }
    try {
        const ReplicateExchange::Download download = m_exchange.download(url, stop);
        // An error page is no stem: the stem stays absent rather than stored corrupt.
        if (!download.file) {
            cause =
                QStringLiteral("its download was answered HTTP %1").arg(download.response.status);
            return std::nullopt;
        }
        return download.file;
    } catch (const platform::Cancelled&) {
        // Caught ahead of the general failure so that a stop ends the separation and is not
        // recorded as a missing stem.
        throw;
    } catch (const platform::Failure& failure) {
        cause = QStringLiteral("its download failed: ") + failure.description();
        return std::nullopt;
    }
}

} // namespace quorvel
