#pragma once

#include "accounts/AuthLocalStorage.h"
#include "accounts/AuthSession.h"
#include "platform/HttpClient.h"

#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

struct AuthClientOptions {
    // Where the session and the code verifier are kept; required.
    std::shared_ptr<AuthLocalStorage> storage;
    // The HTTP client; CurlHttpClient::shared() when none is given.
    std::shared_ptr<platform::HttpClient> http;
};

// What a sign-up yields: a session when the account may be used at once, else only the user
// record (the address must first be confirmed).
struct AuthSignUpResult {
    std::optional<AuthSession> session;
    AuthUser user;
};

// The client of the hosted auth service's REST interface under <project URL>/auth/v1. It
// keeps the session as JSON in its storage under "sb-<first label of the host>-auth-token",
// so a session outlives the run. Every call blocks, so it belongs on a worker thread; calls
// from several threads are safe. Failures are thrown: `AuthApiError` when the service refused
// or no session is stored, the HTTP client's `TransportError` when no answer came,
// `Cancelled` when `stop` fired, the storage's `FileError` when a session (or its end) could
// not be written.
class AuthClient {
public:
    AuthClient(const QUrl& projectURL, QString anonKey, AuthClientOptions options);

    const QString& storageKey() const { return m_storageKey; }
    // The storage key of a project: "sb-", the host's first dot-separated label, "-auth-token".
    static QString storageKeyFor(const QUrl& projectURL);

    // The stored session when it ends 30 s or more from now; else it is renewed first and the
    // renewed one stored. A session that the service refuses to renew is removed.
    AuthSession session(const std::stop_token& stop = {});
    // The stored session as it is, without renewing it.
    std::optional<AuthSession> storedSession() const;

    // The access token of the session for the project's other services (its Storage): the
    // stored session's, renewed as `session` does; with `renew`, renewed now whatever its
    // expiry says (the service refused it). Fails as `session` does.
    QString accessToken(bool renew, const std::stop_token& stop = {});

    // Signs in with the password grant and stores the session.
    AuthSession signInWithPassword(const QString& email, const QString& password,
                                   const std::stop_token& stop = {});
    // Signs up with a fresh PKCE verifier (kept under the storage key + "-code-verifier") and
    // stores the session when the service answers with one.
    AuthSignUpResult signUp(const QString& email, const QString& password,
                            const std::stop_token& stop = {});
    // Renews a session with its refresh token and stores the renewed one.
    AuthSession refreshSession(const QString& refreshToken, const std::stop_token& stop = {});
    // Ends every session of the user on the service. Without a stored session nothing is sent.
    // The stored session is removed before the request goes out, so it is gone locally even
    // when the request fails. Answers 401, 403 and 404 (the token is no longer valid) count as
    // success.
    void signOut(const std::stop_token& stop = {});

private:
    platform::HttpResponse post(const QString& path, const QUrlQuery& query,
                                const std::optional<QJsonObject>& body, const QString& bearer,
                                const std::stop_token& stop) const;
    QJsonObject successObject(const platform::HttpResponse& response) const;
    void storeSession(const AuthSession& session);

    QString m_baseURL;
    QString m_anonKey;
    QString m_storageKey;
    AuthClientOptions m_options;
};

} // namespace quorvel
