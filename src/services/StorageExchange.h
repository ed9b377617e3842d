#pragma once

#include "platform/HttpClient.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorvel {

// The user's access token for the project; `renew` asks for a fresh one (the store refused
// the last). Never logged, shown or written anywhere by the storage code.
using AccessTokenSource = std::function<QString(bool renew, const std::stop_token& stop)>;

// The authorised exchange with the project's Storage under <project URL>/storage/v1: every
// request carries "Authorization: Bearer <access token>" and "apikey: <anon key>", is never
// redirected (the token goes nowhere else), and when the store says the token is refused
// (expired, revoked) the token is renewed once and the request sent again. Refusals are
// thrown: `RemoteAccessRefused` for 401 and 403 (after the renewal), `RemoteObjectMissing`
// for 404, `RemoteBusy` for a store that stays busy or failing (429, 5xx) after
// `maxRetries` more tries, each after the wait its "Retry-After" asks for (at most a minute)
// or else 1 s, 2 s, 4 s (the first wait is `ReplicateExchange::defaultRetryPause`; the waits
// end at once when the request's stop fires), `platform::Failure`
// with the store's text for the rest. The store's errors are read from the JSON it answers
// with ({"statusCode": "403", "error": ..., "message": ...}), whose statusCode counts over
// the HTTP status.
class StorageExchange {
public:
    StorageExchange(const QUrl& projectURL, QString anonKey, AccessTokenSource token,
                    std::shared_ptr<platform::HttpClient> http);

    // <project URL>/storage/v1, no trailing slash.
    const QString& baseURL() const { return m_baseURL; }

    // Sends `request` (its URL absolute) with the credentials added; the answer when it is a
    // success (2xx), else the refusal thrown as above. `accepted` names a further status that
    // counts as an answer (a 409 of a resumable upload, say).
    platform::HttpResponse send(platform::HttpRequest request, int accepted = 0) const;

    static constexpr int maxRetries = 3;
    // The requests sent again so far because the store was busy or failing.
    int retries() const { return m_retries.load(); }

    // The status a store's answer stands for: its JSON's "statusCode" when it has one, else
    // the HTTP status.
    static int effectiveStatus(const platform::HttpResponse& response);

private:
    QString token(bool renew, const std::stop_token& stop) const;
    [[noreturn]] void refuse(const platform::HttpResponse& response) const;

    QString m_baseURL;
    QString m_anonKey;
    AccessTokenSource m_token;
    std::shared_ptr<platform::HttpClient> m_http;
    std::chrono::milliseconds m_retryPause;
    mutable std::atomic<int> m_retries{0};
};

} // namespace quorvel
