#pragma once

#include "core/AudioClients.h"
#include "platform/HttpClient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>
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
    // Why a key given in the environment was refused (it holds a line break), if it was: the
    // detail of a missing key.
    static std::optional<QString> apiKeyProblem();
    // https://api.replicate.com/v1, or REPLICATE_API_BASE_URL when set; no trailing slash.
    // A value that is not an http(s) URL with a host is never replaced by the real service:
    // `problem` then says why, and every request fails with it.
    static QString defaultBaseURL(QString* problem = nullptr);

    const QString& apiKey() const { return m_apiKey; }
    const QString& baseURL() const { return m_baseURL; }

    // Authorised API requests; transport failures are thrown unchanged. A GET is safe to
    // repeat, so it is retried as `sendRetrying` says. A POST (an upload: sent twice, it only
    // stores a second copy) is tried again only after a busy answer: a 429, or a 503 that says
    // when to come back ("Retry-After"), after that wait (at most a minute), up to
    // `maxRetries` more times. A creation goes through `createPrediction` instead.
    platform::HttpResponse get(const QString& path, const std::stop_token& stop) const;
    platform::HttpResponse post(const QString& path, const QByteArray& contentType,
                                const QByteArray& body, const std::stop_token& stop,
                                const platform::HttpHeaders& extraHeaders = {}) const;
    // The same with the body `head`, the file `file` and `tail`, the file read as it is sent
    // (see `HttpRequest::uploadFile`).
    platform::HttpResponse postFile(const QString& path, const QByteArray& contentType,
                                    const QByteArray& head, const QString& file,
                                    const QByteArray& tail, const std::stop_token& stop) const;
    // A plain GET of an output file (no authorisation header, the URL exactly as given;
    // retried as `sendRetrying` says), its body streamed into a fresh <upper-case UUID>.wav
    // of the process's download folder, so that no download is ever held in memory whole.
    // The answer, and the file when the answer was successful (its `body` is then empty;
    // other answers keep theirs). A body cut short or not written whole leaves no file;
    // a file that cannot be written is thrown as `FileError`.
    struct Download {
        platform::HttpResponse response;
        std::optional<QUrl> file;
    };
    Download download(const QUrl& url, const std::stop_token& stop) const;

    // Creates a prediction of `intent` by POSTing `body` to `path`, never blindly twice: only
    // a 429 (the service refused before doing anything) is sent again without more ado, after
    // the wait it asks for, up to `maxRetries` times. When the answer is lost (no answer, a cut
    // or unreadable one) or is a server error (5xx, a gateway's too) that may have come after
    // the prediction was made, the prediction is looked up on the service by its input
    // (`findPrediction`, a few times over some seconds, since a slow service may make it late)
    // and adopted. A server error whose prediction the list, given that time, does not show
    // was not made: it is sent again when it said when to come back ("Retry-After"), else
    // returned. Returns the identifier, or the service's answer when it refused, failed or gave
    // no identifier. Throws `PredictionUnconfirmed` when the prediction may exist but was not
    // found: the answer was lost, or the last read of the list failed.
    struct Creation {
        std::optional<QString> id;
        platform::HttpResponse response;
    };
    // With `returnRefusals`, a 429 is returned at once instead, for the caller to wait out.
    Creation createPrediction(const QString& path, const QByteArray& body,
                              const PredictionIntent& intent, const std::stop_token& stop,
                              bool returnRefusals = false) const;

    // The newest prediction on the service that `intent` describes (same model, same whole
    // input), made no earlier than a minute before it was sent (clocks differ), from
    // GET /predictions (newest first, "created_after", pages followed through "next").
    // Transport failures and unsuccessful answers are thrown as `TransportError`.
    std::optional<QString> findPrediction(const PredictionIntent& intent,
                                          const std::stop_token& stop) const;
    // Hands `visit` the predictions of GET /predictions made from `from` (and, when given, up to
    // `to`), newest first, pages followed through "next" (on the service itself, a few at
    // most), until `visit` answers true. Failures are thrown as `findPrediction` says.
    void visitPredictions(const QDateTime& from, const std::optional<QDateTime>& to,
                          const std::function<bool(const QJsonObject&)>& visit,
                          const std::stop_token& stop) const;

    // Sends a request that is safe to repeat. An answer 429, 500, 502, 503 or 504, a refused or
    // cut connection and a silent line are tried again, up to `maxRetries` more times,
    // after the wait the answer's "Retry-After" asks for (at most a minute) or else 1 s,
    // 2 s, 4 s (`retryPause` doubled each time). The waits end at once with `Cancelled`
    // when `request.stop` fires. The last answer is returned, the last transport failure
    // thrown.
    platform::HttpResponse sendRetrying(const platform::HttpRequest& request) const;
    // The wait an answer's "Retry-After" asks for at `now`, in whole seconds or as an HTTP
    // date, at most a minute; none when it asks none or does not read.
    static std::optional<std::chrono::milliseconds>
    askedWait(const platform::HttpResponse& response, const QDateTime& now);
    // A POST, tried again after a refusal as `post` says.
    platform::HttpResponse postRetrying(const platform::HttpRequest& request) const;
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
    // `maxAttempts` requests; each status request is retried as `sendRetrying` says, and an
    // answer that does not read as JSON is asked for again up to `maxRetries` times.
    // A stop request ends a pause at once with `Cancelled`, and the service is asked to cancel
    // the prediction (unless the run is left to be resumed), as it is after the time-out.
    // Status requests that keep failing (transport failures, answers that never read as JSON)
    // are thrown as `PredictionUnfollowed`, and the prediction is not cancelled: it may have
    // finished, and the run is kept to follow it later.
    struct PollResult {
        enum Outcome { succeeded, failed, requestFailed, invalidAnswer, timedOut };
        Outcome outcome;
        QJsonObject answer;
        // The HTTP status of the last status request.
        int status = 0;
    };
    PollResult poll(const QString& predictionId, std::chrono::milliseconds pause, int maxAttempts,
                    const std::stop_token& stop) const;

    // Throws the client's `Error` for every end of a poll but success: the time-out, or a
    // failed prediction, whose message is `failedPrefix` and the answer's "error" text (else
    // "Unknown error"). A status request's failure or an unreadable answer, after which the
    // prediction may have finished, is thrown as `PredictionUnfollowed` with the client's text.
    template <typename Error>
    static void throwUnlessSucceeded(const PollResult& result, const QString& failedPrefix) {
        switch (result.outcome) {
        case PollResult::requestFailed:
            throw PredictionUnfollowed(
                Error::makeApiError(QStringLiteral("Failed to check prediction status: ") +
                                    statusCause(result.status))
                    .description());
        case PollResult::invalidAnswer:
            throw PredictionUnfollowed(Error::make(Error::invalidResponse).description());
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

    // An unsuccessful answer's status in a person's words, with the status code.
    static QString statusCause(int status);
    // An unsuccessful answer's status in a person's words ("The sound service is busy
    // (HTTP 503)"), followed by the answer's own words when it is JSON that has some
    // ("detail", else "error", else "title"); "HTTP <code>: <its text>" for another text, and
    // the status alone for a gateway's HTML page or an empty body.
    static QString answerText(const platform::HttpResponse& response);

    // Parses a successful answer's body; a reader failure is thrown as `JsonError`.
    static QJsonDocument readJson(const QByteArray& body);
    // The body as UTF-8 text, or "Unknown error" when it is not valid UTF-8.
    static QString bodyText(const QByteArray& body);
    // A fresh random UUID in canonical upper-case form.
    static QString upperCaseUuid();

private:
    // A look-up of the prediction of an intent, a few times over some seconds: its identifier
    // when found, else why the last read of the list failed (empty when it answered).
    struct Lookup {
        std::optional<QString> id;
        QString failure;
    };
    Lookup lookUp(const PredictionIntent& intent, const std::stop_token& stop) const;
    // The wait before try `retry` + 1: what the answer asks for, else the doubling pause.
    std::chrono::milliseconds retryWait(const platform::HttpResponse& response, int retry) const;
    platform::HttpRequest apiRequest(const QByteArray& method, const QString& path,
                                     const std::stop_token& stop) const;

    PollResult pollOnce(const platform::HttpRequest& request, std::chrono::milliseconds pause,
                        int maxAttempts) const;

    QString m_apiKey;
    // Before the address: the constructor writes it while it reads the address.
    QString m_baseURLProblem;
    QString m_baseURL;
    std::shared_ptr<platform::HttpClient> m_http;
    std::chrono::milliseconds m_retryPause;
};

} // namespace quorvel
