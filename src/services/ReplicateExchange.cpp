#include "services/ReplicateExchange.h"

#include "platform/Configuration.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

namespace quorvel {

using platform::HttpRequest;
using platform::HttpResponse;

ReplicateExchange::ReplicateExchange(QString apiKey, std::shared_ptr<platform::HttpClient> http)
    : m_apiKey(std::move(apiKey))
    , m_baseURL(defaultBaseURL())
    , m_http(std::move(http))
    , m_retryPause(defaultRetryPause()) {
}

namespace {

std::optional<qint64> positiveEnvironmentNumber(const char* name) {
    bool ok = false;
    const qint64 value = platform::environmentValue(name).value_or(QString()).toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

bool isRetryableStatus(int status) {
    return status == 429 || status == 502 || status == 503 || status == 504;
}

// The wait an answer's "Retry-After" asks for: whole seconds or an HTTP date.
std::optional<std::chrono::milliseconds> retryAfter(const HttpResponse& response) {
    const QByteArray value = response.header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    if (ok && seconds >= 0)
        return std::chrono::seconds(seconds);
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(
        std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)));
}

} // namespace

std::chrono::milliseconds ReplicateExchange::defaultRetryPause() {
    return std::chrono::milliseconds(
        positiveEnvironmentNumber("QUORVEL_RETRY_PAUSE_MS").value_or(1000));
}

std::chrono::milliseconds ReplicateExchange::pollPauseOr(std::chrono::milliseconds standard) {
    const auto value = positiveEnvironmentNumber("QUORVEL_POLL_PAUSE_MS");
    return value ? std::chrono::milliseconds(*value) : standard;
}

HttpResponse ReplicateExchange::sendRetrying(const HttpRequest& request) const {
    constexpr std::chrono::milliseconds longestWait = std::chrono::minutes(1);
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
            if (const auto asked = retryAfter(*response))
                wait = std::min(*asked, longestWait);
        }
        platform::pause(wait, request.stop);
    }
}

void ReplicateExchange::cancel(const QString& predictionId) const noexcept {
    try {
        HttpRequest request = apiRequest(
            "POST", QStringLiteral("/predictions/") + predictionId + QStringLiteral("/cancel"), {});
        request.timeout = std::chrono::seconds(5);
        m_http->send(request);
    } catch (...) {
        // Best effort: the prediction then runs to its end on the service.
    }
}

std::optional<QString> ReplicateExchange::resolveAPIKey() {
    if (auto key = platform::environmentValue("REPLICATE_API_KEY"))
        return key;
    return platform::configPlistString(QStringLiteral("REPLICATE_API_KEY"));
}

QString ReplicateExchange::defaultBaseURL() {
    QString base = platform::environmentValue("REPLICATE_API_BASE_URL")
                       .value_or(QStringLiteral("https://api.replicate.com/v1"));
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

HttpRequest ReplicateExchange::apiRequest(const QByteArray& method, const QString& path,
                                          const std::stop_token& stop) const {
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

HttpResponse ReplicateExchange::post(const QString& path, const QByteArray& contentType,
                                     const QByteArray& body, const std::stop_token& stop,
                                     const platform::HttpHeaders& extraHeaders) const {
    HttpRequest request = apiRequest("POST", path, stop);
    request.headers.append({"Content-Type", contentType});
    request.headers.append(extraHeaders);
    request.body = body;
    return m_http->send(request);
}

HttpResponse ReplicateExchange::download(const QUrl& url, const std::stop_token& stop) const {
    HttpRequest request;
    request.url = url;
    request.stop = stop;
    return sendRetrying(request);
}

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
    try {
        PollResult result = pollOnce(request, pause, maxAttempts);
        if (result.outcome != PollResult::succeeded && result.outcome != PollResult::failed)
            cancel(predictionId);
        return result;
    } catch (const platform::Cancelled&) {
        if (!platform::isLeavingRunsForResume())
            cancel(predictionId);
        throw;
    } catch (...) {
        cancel(predictionId);
        throw;
    }
}

ReplicateExchange::PollResult ReplicateExchange::pollOnce(const HttpRequest& request,
                                                          std::chrono::milliseconds pause,
                                                          int maxAttempts) const {
    const std::stop_token& stop = request.stop;
    for (int attempt = 0;; ++attempt) {
        platform::throwIfStopped(stop);
        const HttpResponse response = sendRetrying(request);
        if (!response.isSuccess())
            return {PollResult::requestFailed, {}};
        const QJsonDocument document = readJson(response.body);
        const QJsonValue status = document.object().value(u"status");
        if (!document.isObject() || !status.isString())
            return {PollResult::invalidAnswer, {}};
        if (status.toString() == u"succeeded")
            return {PollResult::succeeded, document.object()};
        if (status.toString() == u"failed")
            return {PollResult::failed, document.object()};
        platform::pause(pause, stop);
        if (attempt + 1 >= maxAttempts)
            return {PollResult::timedOut, {}};
    }
}

QJsonDocument ReplicateExchange::readJson(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw platform::JsonError(
            QStringLiteral("The data couldn't be read because it isn't in the correct format: ") +
            error.errorString());
    return document;
}

QString ReplicateExchange::bodyText(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("Unknown error");
    return text;
}

QString ReplicateExchange::upperCaseUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QUrl ReplicateExchange::storeDownload(const QByteArray& bytes) {
    const QString path =
        QDir(platform::processDownloadFolder()).filePath(upperCaseUuid() + QStringLiteral(".wav"));
    // Written in one piece and checked through to the end, so that a full disk never leaves a
    // truncated file reported as a download.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw platform::FileError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") +
                                  file.errorString());
    }
    return QUrl::fromLocalFile(path);
}

} // namespace quorvel
