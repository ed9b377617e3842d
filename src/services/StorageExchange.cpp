#include "services/StorageExchange.h"

#include "core/RemoteLibraryStore.h"
#include "platform/CurlHttpClient.h"
#include "platform/Pause.h"
#include "services/ReplicateExchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

namespace {

QJsonObject errorObject(const platform::HttpResponse& response) {
    return QJsonDocument::fromJson(response.body).object();
}

QString errorText(const platform::HttpResponse& response) {
    const QJsonObject error = errorObject(response);
    QString text = error.value(u"message").toString();
    if (text.isEmpty())
        text = error.value(u"error").toString();
    if (text.isEmpty())
        text = QStringLiteral("HTTP %1").arg(response.status);
    // The store's text is outside input: one line, no control characters.
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.left(300);
}

// Whether the store refused the token itself (expired, malformed, revoked) rather than the
// user: then a renewed token may pass. The store says so with 401, or with a 400 or 403
// whose text names the JWT or its "exp" claim.
bool tokenRefused(const platform::HttpResponse& response) {
    const int status = StorageExchange::effectiveStatus(response);
    if (status == 401 || response.status == 401)
        return true;
    if (status != 400 && status != 403)
        return false;
    const QJsonObject error = errorObject(response);
    const QString text =
        (error.value(u"error").toString() + u' ' + error.value(u"message").toString()).toLower();
    return text.contains(u"jwt") || text.contains(u"\"exp\"") || text.contains(u"token");
}

// Whether the store says it is busy or failing for now: worth another try after a pause.
bool isBusy(const platform::HttpResponse& response) {
    const int status = StorageExchange::effectiveStatus(response);
    return status == 429 || status >= 500 || response.status == 429 || response.status >= 500;
}

} // namespace

StorageExchange::StorageExchange(const QUrl& projectURL, QString anonKey, AccessTokenSource token,
                                 std::shared_ptr<platform::HttpClient> http)
    : m_baseURL(
          projectURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
              .toString() +
          QStringLiteral("/storage/v1"))
    , m_anonKey(std::move(anonKey))
    , m_token(std::move(token))
    , m_http(http ? std::move(http) : platform::CurlHttpClient::shared())
    , m_retryPause(ReplicateExchange::defaultRetryPause()) {
}

int StorageExchange::effectiveStatus(const platform::HttpResponse& response) {
    const QJsonValue code = errorObject(response).value(u"statusCode");
    bool ok = false;
    const int status = code.isString() ? code.toString().toInt(&ok) : code.toInt();
    if (code.isString() ? ok : code.isDouble())
        return status;
    return response.status;
}

QString StorageExchange::token(bool renew, const std::stop_token& stop) const {
    try {
        return m_token(renew, stop);
    } catch (const platform::TransportError&) {
        throw;
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const platform::Failure& failure) {
        // No session, or one the auth service will not renew: the user is refused (and stays
        // signed in as far as sync is concerned; the session is the account's business).
        throw RemoteAccessRefused(QStringLiteral("The session could not be renewed: ") +
                                  failure.description());
    }
}

platform::HttpResponse StorageExchange::send(platform::HttpRequest request, int accepted) const {
    request.followRedirects = false;
    const platform::HttpHeaders own = request.headers;
    bool renewed = false;
    for (int retry = 0;;) {
        request.headers = own;
        request.headers.append({"apikey", m_anonKey.toUtf8()});
        request.headers.append(
            {"Authorization", "Bearer " + token(renewed, request.stop).toUtf8()});
        platform::HttpResponse response = m_http->send(request);
        if (response.isSuccess() || (accepted != 0 && response.status == accepted))
            return response;
        if (!renewed && tokenRefused(response)) {
            renewed = true;
            continue;
        }
        if (isBusy(response) && retry < maxRetries) {
            // The wait the store asks for (at most a minute), else 1 s, 2 s, 4 s.
            const auto asked =
                ReplicateExchange::askedWait(response, QDateTime::currentDateTimeUtc());
            platform::pause(asked ? *asked : m_retryPause * (1 << retry), request.stop);
            ++retry;
            ++m_retries;
            continue;
        }
        refuse(response);
    }
}

void StorageExchange::refuse(const platform::HttpResponse& response) const {
    const int status = effectiveStatus(response);
    const QString text = errorText(response);
    const QString error = errorObject(response).value(u"error").toString();
    if (status == 401 || status == 403 || response.status == 401 || response.status == 403 ||
        error.compare(QStringLiteral("Bucket not found"), Qt::CaseInsensitive) == 0)
        throw RemoteAccessRefused(QStringLiteral("The bucket refuses access: ") + text);
    if (status == 404)
        throw RemoteObjectMissing(QStringLiteral("Not in the store: ") + text);
    if (status == 429 || status >= 500 || response.status >= 500)
        throw RemoteBusy(
            QStringLiteral("The storage is busy; the rest waits for the next pass (HTTP %1: %2)")
                .arg(response.status)
                .arg(text));
    throw platform::Failure(
        QStringLiteral("The storage refused the request (HTTP %1: %2)").arg(status).arg(text));
}

} // namespace quorvel
