#include "services/ReplicateExchange.h"

#include "platform/Configuration.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QUuid>

namespace quorvel {

using platform::HttpRequest;
using platform::HttpResponse;

// A bad base address does not throw here: its description goes into m_baseURLProblem, and
// apiRequest throws it on first use. That field must be declared before m_baseURL, because it is
// written while m_baseURL is being initialized.
ReplicateExchange::ReplicateExchange(QString apiKey, std::shared_ptr<platform::HttpClient> http)
    : m_apiKey(std::move(apiKey))
    , m_baseURL(defaultBaseURL(&m_baseURLProblem))
    , m_http(std::move(http))
    , m_retryPause(defaultRetryPause()) {
}

namespace {

// Zero is accepted, which turns a pause off. An unset, non-numeric or negative value gives no
// value, so the caller's default applies.
std::optional<qint64> positiveEnvironmentNumber(const char* name) {
    bool ok = false;
    const qint64 value = platform::environmentValue(name).value_or(QString()).toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Applies to reads, which can be repeated without effect. For posts isRefusal decides instead,
// since after a 500 the work may already have started.
bool isRetryableStatus(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// A refusal that charges nothing and may be sent again: the service answers 429 before it
// does anything. A 503, even one that says when to come back, may come from a gateway after
// the service took the request, so it is no refusal.
bool isRefusal(const HttpResponse& response) {
    return response.status == 429;
}

// A busy answer to a request whose repetition charges nothing (an upload stores one more copy
// of a file at worst): a refusal, or a 503 that says when to come back.
bool isBusyAnswer(const HttpResponse& response) {
    return isRefusal(response) ||
           (response.status == 503 && !response.header("Retry-After").trimmed().isEmpty());
}

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"), always in UTC.
QDateTime httpDate(const QByteArray& text) {
    const QString value = QString::fromLatin1(text).simplified();
    const QLocale c = QLocale::c();
    for (const QString& format : {QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"),
                                  QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'"),
                                  QStringLiteral("ddd MMM d HH:mm:ss yyyy")}) {
        QDateTime when = c.toDateTime(value, format);
        if (!when.isValid())
            continue;
        // A two-digit year reads as 19xx; the one of a date already past is 20xx.
        if (format.contains(u"-yy ") && when.date().year() < 1970)
            when = when.addYears(100);
        when.setTimeSpec(Qt::UTC);
        return when;
    }
    return {};
}

// How long ago a prediction may have been made and still be the one of an intent: the
// service's clock may run behind ours.
constexpr qint64 clockMarginSeconds = 60;
// Pages of the prediction list read at most in one look-up.
constexpr int maxListPages = 5;

} // namespace

// One second unless the environment sets another base; callers double it with each further retry.
std::chrono::milliseconds ReplicateExchange::defaultRetryPause() {
    return std::chrono::milliseconds(
        positiveEnvironmentNumber("QUORVEL_RETRY_PAUSE_MS").value_or(1000));
}

// Lets the environment shorten or lengthen polling for both clients without touching their own
// defaults.
std::chrono::milliseconds ReplicateExchange::pollPauseOr(std::chrono::milliseconds standard) {
    const auto value = positiveEnvironmentNumber("QUORVEL_POLL_PAUSE_MS");
    return value ? std::chrono::milliseconds(*value) : standard;
}

std::optional<std::chrono::milliseconds> ReplicateExchange::askedWait(const HttpResponse& response,
                                                                      const QDateTime& now) {
    constexpr std::chrono::milliseconds longestWait = std::chrono::minutes(1);
    const QByteArray value = response.header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    if (ok)
        return seconds < 0
                   ? std::nullopt
                   : std::optional(std::min<std::chrono::milliseconds>(
                         std::chrono::seconds(std::min<qint64>(seconds, 3600)), longestWait));
    const QDateTime when = httpDate(value);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(std::clamp<qint64>(now.msecsTo(when), 0, longestWait.count()));
}

HttpResponse ReplicateExchange::sendRetrying(const HttpRequest& request) const {
    for (int retry = 0;; ++retry) {
        std::optional<HttpResponse> response;
        try {
            response = m_http->send(request);
        } catch (const platform::TransportError&) {
            if (retry >= maxRetries)
                throw;
        }
        if (response && (!isRetryableStatus(response->status) || retry >= maxRetries))
            return std::move(*response);
        std::chrono::milliseconds wait = m_retryPause * (1 << retry);
        if (response) {
            if (const auto asked = askedWait(*response, QDateTime::currentDateTimeUtc()))
                wait = *asked;
        }
        platform::pause(wait, request.stop);
    }
}

void ReplicateExchange::cancel(const QString& predictionId) const noexcept {
    try {
        HttpRequest request = apiRequest(
            "POST", QStringLiteral("/predictions/") + predictionId + QStringLiteral("/cancel"), {});
        // Short: a stop the user chose as the application quits waits for this request, and
        // an answer that is slower than this is not waited for.
        request.timeout = std::chrono::seconds(2);
        m_http->send(request);
    } catch (...) {
        // Best effort: the prediction then runs to its end on the service.
    }
}

// The environment wins over the configuration file.
std::optional<QString> ReplicateExchange::resolveAPIKey() {
    if (auto key = platform::environmentValue("REPLICATE_API_KEY"))
        return key;
    return platform::configPlistString(QStringLiteral("REPLICATE_API_KEY"));
}

std::optional<QString> ReplicateExchange::apiKeyProblem() {
    return platform::environmentValueProblem("REPLICATE_API_KEY");
}

QString ReplicateExchange::defaultBaseURL(QString* problem) {
    const char* name = "REPLICATE_API_BASE_URL";
    if (!qEnvironmentVariableIsSet(name))
        return QStringLiteral("https://api.replicate.com/v1");
    QString base = qEnvironmentVariable(name);
    // Paths are appended with a leading slash, so a base ending in "/v1/" has to become "/v1" for
    // "/files" to give "/v1/files".
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    QString why;
    // A refusal by the environment reader is reported first, as the more exact reason. A query or
    // fragment is rejected because an appended path would end up inside it.
    if (const auto refused = platform::environmentValueProblem(name))
        why = *refused;
    else if (!url.isValid() || url.host().isEmpty() ||
             (url.scheme() != u"https" && url.scheme() != u"http") || url.hasQuery() ||
             url.hasFragment())
        why = QStringLiteral("REPLICATE_API_BASE_URL is not an http(s) address of the service");
    if (!why.isEmpty() && problem)
        *problem = why + QStringLiteral("; set it to the service's address, such as "
                                        "https://api.replicate.com/v1, or unset it");
    // The base is returned even when it is unusable; it is the recorded problem that keeps
    // requests from being built with it.
    return base;
}

HttpRequest ReplicateExchange::apiRequest(const QByteArray& method, const QString& path,
                                          const std::stop_token& stop) const {
    // Each call to the service's API is built here, so this one check stops them all before the
    // token is sent to a wrong address.
    if (!m_baseURLProblem.isEmpty())
        throw platform::Failure(m_baseURLProblem);
    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_baseURL + path);
    request.headers.append({"Authorization", "Token " + m_apiKey.toUtf8()});
    request.stop = stop;
    return request;
}

HttpResponse ReplicateExchange::get(const QString& path, const std::stop_token& stop) const {
    return sendRetrying(apiRequest("GET", path, stop));
}

// Throws on a lost connection instead of repeating; the caller has to find out whether the request
// took effect.
HttpResponse ReplicateExchange::post(const QString& path, const QByteArray& contentType,
                                     const QByteArray& body, const std::stop_token& stop,
                                     const platform::HttpHeaders& extraHeaders) const {
    HttpRequest request = apiRequest("POST", path, stop);
    request.headers.append({"Content-Type", contentType});
    request.headers.append(extraHeaders);
    request.body = body;
    return postRetrying(request);
}

// The body is sent as head, file and tail, so the audio need not be held in memory as a whole.
HttpResponse ReplicateExchange::postFile(const QString& path, const QByteArray& contentType,
                                         const QByteArray& head, const QString& file,
                                         const QByteArray& tail,
                                         const std::stop_token& stop) const {
    HttpRequest request = apiRequest("POST", path, stop);
    request.headers.append({"Content-Type", contentType});
    request.body = head;
    request.uploadFile = file;
    request.bodyTail = tail;
    return postRetrying(request);
}

HttpResponse ReplicateExchange::postRetrying(const HttpRequest& request) const {
    const std::stop_token& stop = request.stop;
    for (int retry = 0;; ++retry) {
        HttpResponse response = m_http->send(request);
        if (!isBusyAnswer(response) || retry >= maxRetries)
            return response;
        platform::pause(retryWait(response, retry), stop);
    }
}

std::chrono::milliseconds ReplicateExchange::retryWait(const HttpResponse& response,
                                                       int retry) const {
    return askedWait(response, QDateTime::currentDateTimeUtc())
        .value_or(m_retryPause * (1 << retry));
}

ReplicateExchange::Lookup ReplicateExchange::lookUp(const PredictionIntent& intent,
                                                    const std::stop_token& stop) const {
    // A slow service may make the prediction a while after the request reached it: the list is
    // read a few times, the last one after every pause (1 + 2 + 4 s), long enough for the
    // prediction to show when it was made.
    Lookup lookup;
    for (int attempt = 0; attempt <= maxRetries; ++attempt) {
        if (attempt > 0)
            platform::pause(m_retryPause * (1 << (attempt - 1)), stop);
        try {
            if (auto id = findPrediction(intent, stop)) {
                lookup.id = id;
                return lookup;
            }
            lookup.failure.clear();
        } catch (const platform::TransportError& failure) {
            lookup.failure = failure.description();
        }
    }
    return lookup;
}

ReplicateExchange::Creation ReplicateExchange::createPrediction(const QString& path,
                                                                const QByteArray& body,
                                                                const PredictionIntent& intent,
                                                                const std::stop_token& stop,
                                                                bool returnRefusals) const {
    HttpRequest request = apiRequest("POST", path, stop);
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = body;
    for (int retry = 0;; ++retry) {
        // Why the prediction may exist although no identifier came back.
        QString unknown;
        HttpResponse response;
        try {
            response = m_http->send(request);
        } catch (const platform::TransportError& failure) {
            unknown = failure.description();
        }
        if (unknown.isEmpty()) {
            if (response.isSuccess()) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
                if (error.error == QJsonParseError::NoError) {
                    const QJsonValue id = document.object().value(u"id");
                    if (id.isString())
                        return {id.toString(), response};
                    return {std::nullopt, response};
                }
                unknown = QStringLiteral("its answer could not be read: ") + error.errorString();
            } else if (isRefusal(response)) {
                // The service refused before doing anything: waited out and sent again.
                if (returnRefusals || retry >= maxRetries)
                    return {std::nullopt, response};
                platform::pause(retryWait(response, retry), stop);
                continue;
            } else if (response.status < 500) {
                return {std::nullopt, response};
            } else {
                // A server error (a gateway's too) may have come after the prediction was made.
                unknown = statusCause(response.status);
            }
        }
        const Lookup lookup = lookUp(intent, stop);
        if (lookup.id)
            return {lookup.id, response};
        // Not found, but the list could not be read at the end, or the answer was lost: the
        // prediction may still be there, and only a later look-up can tell.
        if (!lookup.failure.isEmpty() || response.status < 500) {
            throw PredictionUnconfirmed(
                QStringLiteral("The service did not confirm that it started the work (%1)%2")
                    .arg(unknown, lookup.failure.isEmpty()
                                      ? QString()
                                      : QStringLiteral("; looking it up failed too (%1)")
                                            .arg(lookup.failure)));
        }
        // The list had time to show the prediction and does not: it was not made. A busy
        // service that says when to come back is asked again then; any other failure is told.
        if (response.header("Retry-After").trimmed().isEmpty() || retry >= maxRetries)
            return {std::nullopt, response};
        platform::pause(retryWait(response, retry), stop);
    }
}

std::optional<QString> ReplicateExchange::findPrediction(const PredictionIntent& intent,
                                                         const std::stop_token& stop) const {
    const QDateTime earliest = intent.sentAt.toUTC().addSecs(-clockMarginSeconds);
    std::optional<QString> found;
    visitPredictions(
        earliest, std::nullopt,
        [&intent, &found](const QJsonObject& prediction) {
            if (intent.matches(prediction) && prediction.value(u"id").isString())
                found = prediction.value(u"id").toString();
            return found.has_value();
        },
        stop);
    return found;
}

void ReplicateExchange::visitPredictions(const QDateTime& from, const std::optional<QDateTime>& to,
                                         const std::function<bool(const QJsonObject&)>& visit,
                                         const std::stop_token& stop) const {
    const QDateTime earliest = from.toUTC();
    QUrl url(m_baseURL + QStringLiteral("/predictions"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("created_after"), earliest.toString(Qt::ISODateWithMs));
    if (to)
        query.addQueryItem(QStringLiteral("created_before"),
                           to->toUTC().toString(Qt::ISODateWithMs));
    url.setQuery(query);
    for (int page = 0; page < maxListPages && url.isValid(); ++page) {
        HttpRequest request = apiRequest("GET", QString(), stop);
        request.url = url;
        const HttpResponse response = sendRetrying(request);
        if (!response.isSuccess())
            throw platform::TransportError(
                QStringLiteral("the list of predictions was answered HTTP %1")
                    .arg(response.status));
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (!document.isObject())
            throw platform::TransportError(
                QStringLiteral("the list of predictions could not be read"));
        bool older = false;
        for (const QJsonValue& item : document.object().value(u"results").toArray()) {
            const QJsonObject prediction = item.toObject();
            const QDateTime created =
                QDateTime::fromString(prediction.value(u"created_at").toString(), Qt::ISODate);
            if (created.isValid() && created < earliest) {
                older = true;
                continue;
            }
            if (to && created.isValid() && created > *to)
                continue;
            if (visit(prediction))
                return;
        }
        const QJsonValue next = document.object().value(u"next");
        if (older || !next.isString())
            break;
        url = QUrl(next.toString());
        // The next page must be on the service itself: the request carries the token.
        if (url.host() != QUrl(m_baseURL).host() || url.port() != QUrl(m_baseURL).port() ||
            url.scheme() != QUrl(m_baseURL).scheme())
            break;
    }
}

// A missing file with an unsuccessful response is the normal way to report an HTTP error;
// exceptions are kept for lost connections, stops and write failures.
ReplicateExchange::Download ReplicateExchange::download(const QUrl& url,
                                                        const std::stop_token& stop) const {
    // The UUID gives each download its own name, so parallel stem downloads in the same folder do
    // not collide.
    const QDir folder(platform::processDownloadFolder());
    const QString name = upperCaseUuid();
    const QString path = folder.filePath(name + QStringLiteral(".wav"));
    // Written under another name and renamed once whole: a file named .wav is a download.
    const QString partial = path + QStringLiteral(".part");
    // Not built with apiRequest, so the API token is not sent to the address the output came with.
    HttpRequest request;
    request.url = url;
    request.stop = stop;
    request.bodyFile = partial;
    Download download;
    try {
        download.response = sendRetrying(request);
    } catch (...) {
        // Covers a stop as well as a lost connection, so no partial file is left behind.
        QFile::remove(partial);
        throw;
    }
    // Success alone is not enough: the body must also have been written to the file, or there is
    // nothing to rename.
    if (!download.response.isSuccess() || !download.response.bodyInFile) {
        QFile::remove(partial);
        return download;
    }
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw platform::FileError(platform::describeWriteFailure(
            folder.path(), QStringLiteral("Could not write ") + path));
    }
    download.file = QUrl::fromLocalFile(path);
    return download;
}

// The id of "latest_version" is preferred, then that of the first entry in "versions". Values of
// another type count as missing and do not throw.
std::optional<QString> ReplicateExchange::versionIdentifier(const QJsonObject& modelAnswer) {
    const QJsonValue latestId = modelAnswer.value(u"latest_version").toObject().value(u"id");
    if (latestId.isString())
        return latestId.toString();
    const QJsonValue versions = modelAnswer.value(u"versions");
    if (versions.isArray() && !versions.toArray().isEmpty()) {
        const QJsonValue firstId = versions.toArray().first().toObject().value(u"id");
        if (firstId.isString())
            return firstId.toString();
    }
    return std::nullopt;
}

ReplicateExchange::PollResult ReplicateExchange::poll(const QString& predictionId,
                                                      std::chrono::milliseconds pause,
                                                      int maxAttempts,
                                                      const std::stop_token& stop) const {
    const HttpRequest request =
        apiRequest("GET", QStringLiteral("/predictions/") + predictionId, stop);
    // Only a stop the user asked for and the time-out cancel the prediction: when the status
    // cannot be learned, the prediction may well have finished (and be paid for), so it is
    // left running and the failure says that the run is to be kept.
    try {
        PollResult result = pollOnce(request, pause, maxAttempts);
        if (result.outcome == PollResult::timedOut)
            cancel(predictionId);
        return result;
    } catch (const platform::Cancelled&) {
        if (!platform::isLeavingRunsForResume())
            cancel(predictionId);
        throw;
    } catch (const platform::TransportError& failure) {
        throw PredictionUnfollowed(failure.description());
    } catch (const platform::JsonError& failure) {
        throw PredictionUnfollowed(failure.description());
    }
}

// Reads the state up to maxAttempts times with a pause after each read. The same request is
// reused, and each read has the retries of sendRetrying beneath it.
ReplicateExchange::PollResult ReplicateExchange::pollOnce(const HttpRequest& request,
                                                          std::chrono::milliseconds pause,
                                                          int maxAttempts) const {
    const std::stop_token& stop = request.stop;
    // Counts over the whole wait and is not reset by a good answer in between.
    int unreadable = 0;
    for (int attempt = 0;; ++attempt) {
        platform::throwIfStopped(stop);
        const HttpResponse response = sendRetrying(request);
        if (!response.isSuccess())
            return {PollResult::requestFailed, {}, response.status};
        QJsonDocument document;
        try {
            document = readJson(response.body);
        } catch (const platform::JsonError&) {
            // A garbled answer says nothing of the prediction: ask again, a few times.
            if (++unreadable > maxRetries)
                throw;
            platform::pause(m_retryPause * (1 << (unreadable - 1)), stop);
            // Cancels the loop's own increment, so an unreadable answer does not use up one of the
            // attempts.
            --attempt;
            continue;
        }
        const QJsonValue status = document.object().value(u"status");
        // Readable JSON without a text status will not improve by asking again, unlike a garbled
        // body, so it ends the wait at once.
        if (!document.isObject() || !status.isString())
            return {PollResult::invalidAnswer, {}, response.status};
        if (status.toString() == u"succeeded")
            return {PollResult::succeeded, document.object()};
        if (status.toString() == u"failed")
            return {PollResult::failed, document.object()};
        // Any other status counts as still in progress.
        platform::pause(pause, stop);
        // With maxAttempts 2 the order is read, pause, read, pause, timed out: the last pause is
        // not followed by another read.
        if (attempt + 1 >= maxAttempts)
            return {PollResult::timedOut, {}, response.status};
    }
}

// An empty body is a parse error too and throws. Valid JSON may still be an array, so callers that
// need an object check for it.
QJsonDocument ReplicateExchange::readJson(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw platform::JsonError(
            QStringLiteral("The sound service's answer could not be read (%1 at byte %2)")
                .arg(error.errorString())
                .arg(error.offset));
    return document;
}

// The specific codes must be tested before the general test for 500 and above: 503 reads as busy
// and 504 as unreachable, while 500 gets the general text. A 422 matches none and gives only its
// number.
QString ReplicateExchange::statusCause(int status) {
    if (status == 429 || status == 503)
        return QStringLiteral("the sound service is busy (HTTP %1)").arg(status);
    if (status == 502 || status == 504)
        return QStringLiteral("the sound service cannot be reached (HTTP %1)").arg(status);
    if (status == 401 || status == 403)
        return QStringLiteral("the sound service refused the API key (HTTP %1)").arg(status);
    if (status == 404)
        return QStringLiteral("the sound service does not know it (HTTP 404)");
    if (status >= 500)
        return QStringLiteral("the sound service failed (HTTP %1)").arg(status);
    if (status == 0)
        return QStringLiteral("the answer was not HTTP");
    return QStringLiteral("HTTP %1").arg(status);
}

QString ReplicateExchange::answerText(const platform::HttpResponse& response) {
    const QString text = bodyText(response.body).trimmed();
    QString cause = statusCause(response.status);
    cause[0] = cause[0].toUpper();
    // A gateway's page or an empty body tells a person nothing: the status says it instead.
    if (text.isEmpty() || text.startsWith(u'<'))
        return cause;
    // A JSON answer's own words follow the status, not its raw text.
    const QJsonObject object = QJsonDocument::fromJson(response.body).object();
    for (const auto key : {u"detail", u"error", u"title"}) {
        const QString words = object.value(QStringView(key)).toString().trimmed();
        if (!words.isEmpty())
            return cause + QStringLiteral(": ") + words;
    }
    return QStringLiteral("HTTP %1: %2").arg(QString::number(response.status), text);
}

QString ReplicateExchange::bodyText(const QByteArray& body) {
    // Stateless decoding makes a character cut off at the end an error, rather than a rest kept
    // for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    // Asked only after the text has been converted, since the decoding, and with it the error,
    // happens in the assignment above.
    if (decoder.hasError())
        return QStringLiteral("Unknown error");
    return text;
}

// Serves both as the multipart boundary and as the name of downloaded files; without braces it
// fits either place unquoted.
QString ReplicateExchange::upperCaseUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quorvel
