#include "services/ReplicateExchange.h"

#include "platform/Configuration.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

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
    , m_http(std::move(http)) {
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
    return m_http->send(apiRequest("GET", path, stop));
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
    return m_http->send(request);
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
    for (int attempt = 0;; ++attempt) {
        platform::throwIfStopped(stop);
        const HttpResponse response = m_http->send(request);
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
        QDir(platform::downloadFolder()).filePath(upperCaseUuid() + QStringLiteral(".wav"));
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
