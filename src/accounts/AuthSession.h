#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace quorvel {

// The user record of the auth service: its identifier and, when it has one, its address.
struct AuthUser {
    QString id;
    std::optional<QString> email;

    // A user record in the service's JSON form; none without a text "id".
    static std::optional<AuthUser> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// A signed-in session as the auth service issues it and as it is stored between runs.
struct AuthSession {
    QString accessToken;
    QString tokenType;
    qint64 expiresIn = 0;
    // Seconds since 1970.
    qint64 expiresAt = 0;
    QString refreshToken;
    AuthUser user;

    // The session in an answer of the service, or none when the answer is no session (it
    // lacks the access token, the refresh token or the lifetime, or its user record). An
    // answer without "expires_at" expires `expires_in` seconds after `now`.
    static std::optional<AuthSession> fromJson(const QJsonObject& object, qint64 now);
    QJsonObject toJson() const;

    // The stored form of the session, and back (none when the bytes are no session).
    QByteArray toStoredBytes() const;
    static std::optional<AuthSession> fromStoredBytes(const QByteArray& bytes);

    // True when the session ends less than `margin` seconds after `now`.
    bool expiresWithin(qint64 margin, qint64 now) const { return expiresAt - now < margin; }
};

} // namespace quorvel
