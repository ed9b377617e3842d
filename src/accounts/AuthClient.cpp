#include "accounts/AuthClient.h"

#include "accounts/AuthApiError.h"
#include "accounts/Pkce.h"
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QDateTime>
#include <QJsonDocument>

namespace quorvel {

using platform::HttpRequest;
using platform::HttpResponse;

namespace {

// A stored session is renewed when it has less than this many seconds left.
constexpr qint64 renewalMargin = 30;

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// The service's refusal as a failure with its own text: "msg" (older servers), "message"
// (newer ones), "error_description" and "error" (OAuth style), else the bare status.
AuthApiError refusal(const HttpResponse& response) {
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    auto text = [&answer](QStringView key) {
        const QJsonValue value = answer.value(key);
        return value.isString() ? value.toString() : QString();
    };
    QString description = QStringLiteral("HTTP ") + QString::number(response.status);
    for (const QStringView key : {u"msg", u"message", u"error_description", u"error"}) {
        if (!text(key).isEmpty()) {
            description = text(key);
            break;
        }
    }
    // A busy or failing service is no verdict on the account: say so, with the detail.
    if (response.status == 429 || response.status >= 500) {
        const QString status = QStringLiteral("HTTP %1").arg(response.status);
        description =
            QStringLiteral("The account service is not answering; try again (%1)")
                .arg(description == status ? status : status + QStringLiteral(": ") + description);
    }
    QString code = text(u"error_code");
    if (code.isEmpty())
        code = text(u"code");
    if (code.isEmpty())
        code = text(u"error");
    return AuthApiError(description, response.status, code);
}

// The service has refused a refresh token for good (not a passing condition such as a rate
// limit), so the session that holds it can never be renewed.
bool isFinalRefusal(const AuthApiError& error) {
    return error.status() >= 400 && error.status() < 500 && error.status() != 408 &&
           error.status() != 429;
}

// A refusal that charges nothing and may be sent again: a 429, or a 503 that says when.
bool isRefusal(const HttpResponse& response) {
    return response.status == 429 ||
           (response.status == 503 && !response.header("Retry-After").trimmed().isEmpty());
}

// The wait a refusal asks for in whole seconds ("Retry-After"), else one second; at most a
// minute.
std::chrono::milliseconds retryWait(const HttpResponse& response) {
    bool ok = false;
    const qint64 seconds = response.header("Retry-After").trimmed().toLongLong(&ok);
    return std::chrono::seconds(ok && seconds >= 0 ? std::min<qint64>(seconds, 60) : 1);
}

// How many times a refused request is sent again.
constexpr int maxRetries = 3;

bool signOutAccepted(int status) {
    return (status >= 200 && status <= 299) || status == 401 || status == 403 || status == 404;
}

} // namespace

AuthClient::AuthClient(const QUrl& projectURL, QString anonKey, AuthClientOptions options)
    : m_baseURL(
          projectURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
              .toString() +
          QStringLiteral("/auth/v1"))
    , m_anonKey(std::move(anonKey))
    , m_storageKey(storageKeyFor(projectURL))
    , m_options(std::move(options)) {
    if (!m_options.http)
        m_options.http = platform::CurlHttpClient::shared();
}

QString AuthClient::storageKeyFor(const QUrl& projectURL) {
    return QStringLiteral("sb-") + projectURL.host().section(u'.', 0, 0) +
           QStringLiteral("-auth-token");
}

HttpResponse AuthClient::post(const QString& path, const QUrlQuery& query,
                              const std::optional<QJsonObject>& body, const QString& bearer,
                              const std::stop_token& stop) const {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(m_baseURL + u'/' + path);
    request.url.setQuery(query);
    // The password, tokens and anon key go to the auth service only, never to a redirect.
    request.followRedirects = false;
    request.headers = {
        {"Apikey", m_anonKey.toUtf8()},
        {"Authorization", "Bearer " + bearer.toUtf8()},
        {"X-Supabase-Api-Version", "2024-01-01"},
        {"X-Client-Info", QByteArrayLiteral("quorvel-cpp/") + QUORVEL_VERSION},
    };
    if (body) {
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    request.stop = stop;
    for (int retry = 0;; ++retry) {
        HttpResponse response = m_options.http->send(request);
        if (!isRefusal(response) || retry >= maxRetries)
            return response;
        platform::pause(retryWait(response), stop);
    }
}

QJsonObject AuthClient::successObject(const HttpResponse& response) const {
    if (!response.isSuccess())
        throw refusal(response);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw platform::JsonError(
            QStringLiteral("The account service's answer could not be read (%1 at byte %2)")
                .arg(error.errorString())
                .arg(error.offset));
    if (!document.isObject())
        throw AuthApiError::unexpectedAnswer(response.status);
    return document.object();
}

void AuthClient::storeSession(const AuthSession& session) {
    m_options.storage->store(m_storageKey, session.toStoredBytes());
}

std::optional<AuthSession> AuthClient::storedSession() const {
    const auto bytes = m_options.storage->retrieve(m_storageKey);
    if (!bytes)
        return std::nullopt;
    return AuthSession::fromStoredBytes(*bytes);
}

AuthSession AuthClient::session(const std::stop_token& stop) {
    const auto stored = storedSession();
    if (!stored)
        throw AuthApiError::sessionMissing();
    if (!stored->expiresWithin(renewalMargin, now()))
        return *stored;
    try {
        try {
            return refreshSession(stored->refreshToken, stop);
        } catch (const platform::TransportError&) {
            // The answer was lost (the service may have renewed the token all the same): the
            // service takes the same token once more for a few seconds.
            return refreshSession(stored->refreshToken, stop);
        } catch (const platform::JsonError&) {
            return refreshSession(stored->refreshToken, stop);
        }
    } catch (const platform::TransportError& failure) {
        throw platform::TransportError(
            QStringLiteral("The account service is not answering; try again (%1)")
                .arg(failure.description()));
    } catch (const platform::JsonError& failure) {
        throw platform::TransportError(
            QStringLiteral("The account service is not answering; try again (%1)")
                .arg(failure.description()));
    } catch (const AuthApiError& error) {
        const auto current = storedSession();
        if (isFinalRefusal(error) && current && current->refreshToken == stored->refreshToken) {
            // The refusal is what the caller must hear; a store that cannot forget the dead
            // session now is asked again, and refused again, on the next check.
            try {
                m_options.storage->remove(m_storageKey);
            } catch (const platform::FileError&) {
            }
        }
        throw;
    }
}

QString AuthClient::accessToken(bool renew, const std::stop_token& stop) {
    if (!renew)
        return session(stop).accessToken;
    const auto stored = storedSession();
    if (!stored)
        throw AuthApiError::sessionMissing();
    return refreshSession(stored->refreshToken, stop).accessToken;
}

AuthSession AuthClient::refreshSession(const QString& refreshToken, const std::stop_token& stop) {
    const HttpResponse response =
        post(QStringLiteral("token"),
             QUrlQuery{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
             QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}, m_anonKey, stop);
    const auto renewed = AuthSession::fromJson(successObject(response), now());
    if (!renewed)
        throw AuthApiError::unexpectedAnswer(response.status);
    // Replace only the session that was renewed: a sign-in or sign-out that happened while the
    // request was on its way must not be undone by it.
    const auto current = storedSession();
    if (current && current->refreshToken == refreshToken)
        storeSession(*renewed);
    return *renewed;
}

AuthSession AuthClient::signInWithPassword(const QString& email, const QString& password,
                                           const std::stop_token& stop) {
    const HttpResponse response =
        post(QStringLiteral("token"),
             QUrlQuery{{QStringLiteral("grant_type"), QStringLiteral("password")}},
             QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}},
             m_anonKey, stop);
    const auto session = AuthSession::fromJson(successObject(response), now());
    if (!session)
        throw AuthApiError::unexpectedAnswer(response.status);
    storeSession(*session);
    return *session;
}

AuthSignUpResult AuthClient::signUp(const QString& email, const QString& password,
                                    const std::stop_token& stop) {
    const QByteArray verifier = makeCodeVerifier();
    m_options.storage->store(m_storageKey + QStringLiteral("-code-verifier"), verifier);
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("password"), password},
        {QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(verifier))},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    const HttpResponse response = post(QStringLiteral("signup"), {}, body, m_anonKey, stop);
    const QJsonObject answer = successObject(response);
    if (auto session = AuthSession::fromJson(answer, now())) {
        storeSession(*session);
        return {session, session->user};
    }
    if (auto user = AuthUser::fromJson(answer))
        return {std::nullopt, *user};
    throw AuthApiError::unexpectedAnswer(response.status);
}

void AuthClient::signOut(const std::stop_token& stop) {
    const auto stored = storedSession();
    if (!stored)
        return;
    // The session leaves this device first, whatever happens to the requests that follow.
    // When the store cannot forget it, the sessions are still ended on the service (which
    // makes the stored one useless), and then the store's failure is reported.
    std::exception_ptr notForgotten;
    try {
        m_options.storage->remove(m_storageKey);
    } catch (const platform::FileError&) {
        notForgotten = std::current_exception();
    }
    AuthSession current = *stored;
    if (current.expiresWithin(renewalMargin, now())) {
        // An expired access token would be refused, and the other sessions of the user would
        // live on; a fresh one ends them all. When renewing fails, the old token still goes.
        try {
            current = refreshSession(current.refreshToken, stop);
        } catch (const platform::Cancelled&) {
            throw;
        } catch (const platform::Failure&) {
        }
    }
    // The session is gone here already; the service is asked twice to end it everywhere.
    QString unconfirmed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const HttpResponse response =
                post(QStringLiteral("logout"),
                     QUrlQuery{{QStringLiteral("scope"), QStringLiteral("global")}}, std::nullopt,
                     current.accessToken, stop);
            if (signOutAccepted(response.status)) {
                unconfirmed.clear();
                break;
            }
            if (response.status < 500 && response.status != 429)
                throw refusal(response);
            unconfirmed = QStringLiteral("HTTP %1").arg(response.status);
        } catch (const platform::TransportError& failure) {
            unconfirmed = failure.description();
        }
    }
    if (!unconfirmed.isEmpty()) {
        throw AuthApiError(QStringLiteral("Signed out on this computer; the account service did "
                                          "not confirm the sign-out everywhere (%1)")
                               .arg(unconfirmed));
    }
    if (notForgotten)
        std::rethrow_exception(notForgotten);
}

} // namespace quorvel
