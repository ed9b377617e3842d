#pragma once

#include "platform/HttpClient.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

// The exchange with the Replicate prediction service that both model clients speak:
// token authorisation, request building, JSON reading, model version lookup, the status
// poll loop and the download into the application's temporary folder. What the clients
// make of each answer (their error texts and cases) stays in the clients.
class ReplicateExchange {
public:
    ReplicateExchange(QString apiKey, std::shared_ptr<platform::HttpClient> http);

    // "REPLICATE_API_KEY" from the environment (even when set but empty), else from
    // Config.plist when it is text there; no value when neither has it.
    static std::optional<QString> resolveAPIKey();
    // https://api.replicate.com/v1, or REPLICATE_API_BASE_URL when set; no trailing slash.
    static QString defaultBaseURL();

    const QString& apiKey() const { return m_apiKey; }
    const QString& baseURL() const { return m_baseURL; }

    // Authorised API requests; transport failures are thrown unchanged. A GET is safe to
    // repeat, so it is retried as `sendRetrying` says; a POST never is.
    platform::HttpResponse get(const QString& path, const std::stop_token& stop) const;
    platform::HttpResponse post(const QString& path, const QByteArray& contentType,
                                const QByteArray& body, const std::stop_token& stop,
                                const platform::HttpHeaders& extraHeaders = {}) const;
    // A plain GET of an output file: no authorisation header, the URL exactly as given;
    // retried as `sendRetrying` says.
    platform::HttpResponse download(const QUrl& url, const std::stop_token& stop) const;

    // Sends a request that is safe to repeat. An answer 429, 502, 503 or 504, a refused or
    // cut connection and a silent line are tried again, up to `maxRetries` more times,
    // after the wait the answer's "Retry-After" asks for (at most a minute) or else 1 s,
    // 2 s, 4 s (`retryPause` doubled each time). The waits end at once with `Cancelled`
    // when `request.stop` fires. The last answer is returned, the last transport failure
    // thrown.
    platform::HttpResponse sendRetrying(const platform::HttpRequest& request) const;
    static constexpr int maxRetries = 3;
    // The first wait between tries: 1 s, or QUORVEL_RETRY_PAUSE_MS when set (the development
    // server's fault runs shorten it).
    static std::chrono::milliseconds defaultRetryPause();
    // The poll pause a client uses: `standard`, or QUORVEL_POLL_PAUSE_MS when set.
    static std::chrono::milliseconds pollPauseOr(std::chrono::milliseconds standard);

    // Asks the service to cancel a prediction that is still running, so that a stopped or
    // failed run stops being billed. Best effort: a short time-out, every failure ignored,
    // and no stop token (the run's own has usually fired by then).
    void cancel(const QString& predictionId) const noexcept;

    // The model lookup answer's version identifier: "latest_version"."id", else the "id" of
    // the first element of "versions".
    static std::optional<QString> versionIdentifier(const QJsonObject& modelAnswer);

    // The poll loop over GET /predictions/<id>: the first request at once, then `pause`
    // after every answer whose status is neither "succeeded" nor "failed", at most
    // `maxAttempts` requests; each status request is retried as `sendRetrying` says.
    // Transport and JSON reader failures are thrown unchanged; a stop request ends a pause at
    // once with `Cancelled`. Whenever the loop ends without a final status (stopped, failed
    // request, unreadable answer, time-out) it first asks the service to cancel the
    // prediction.
    struct PollResult {
        enum Outcome { succeeded, failed, requestFailed, invalidAnswer, timedOut };
        Outcome outcome;
        QJsonObject answer;
    };
    PollResult poll(const QString& predictionId, std::chrono::milliseconds pause, int maxAttempts,
                    const std::stop_token& stop) const;

    // Throws the client's `Error` for every end of a poll but success: the status request's
    // failure, an unreadable answer, the time-out, or a failed prediction, whose message is
    // `failedPrefix` and the answer's "error" text (else "Unknown error").
    template <typename Error>
    static void throwUnlessSucceeded(const PollResult& result, const QString& failedPrefix) {
        switch (result.outcome) {
        case PollResult::requestFailed:
            throw Error::makeApiError(QStringLiteral("Failed to check prediction status"));
        case PollResult::invalidAnswer:
            throw Error::make(Error::invalidResponse);
        case PollResult::timedOut:
            throw Error::make(Error::timeout);
        case PollResult::failed: {
            const QJsonValue error = result.answer.value(u"error");
            throw Error::makeApiError(failedPrefix + (error.isString()
                                                          ? error.toString()
                                                          : QStringLiteral("Unknown error")));
        }
        case PollResult::succeeded:
            break;
        }
    }

    // Parses a successful answer's body; a reader failure is thrown as `JsonError`.
    static QJsonDocument readJson(const QByteArray& body);
    // The body as UTF-8 text, or "Unknown error" when it is not valid UTF-8.
    static QString bodyText(const QByteArray& body);
    // Stores downloaded bytes as <fresh upper-case UUID>.wav in the user's download folder of
    // the system temporary directory, in one write; failures are thrown as `FileError`.
    static QUrl storeDownload(const QByteArray& bytes);
    // A fresh random UUID in canonical upper-case form.
    static QString upperCaseUuid();

private:
    platform::HttpRequest apiRequest(const QByteArray& method, const QString& path,
                                     const std::stop_token& stop) const;

    PollResult pollOnce(const platform::HttpRequest& request, std::chrono::milliseconds pause,
                        int maxAttempts) const;

    QString m_apiKey;
    QString m_baseURL;
    std::shared_ptr<platform::HttpClient> m_http;
    std::chrono::milliseconds m_retryPause;
};

} // namespace quorvel
