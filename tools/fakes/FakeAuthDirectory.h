#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace quorvel::fakes {

struct FakeAuthUser {
    QString id;
    QString email;
    // "pbkdf2-sha256$<iterations>$<salt>$<derived key>", salt and key in base64.
    QString passwordHash;
    qint64 createdAt = 0;
    std::optional<qint64> confirmedAt;
};

// The accounts and sessions behind the fake auth service: users with salted, iterated
// password hashes (never the passwords), and sessions whose refresh tokens rotate on use.
// Refresh tokens are kept only as SHA-256 hashes. Kept in memory, or in "auth.json" (0600)
// of a data folder, rewritten atomically after every change. Safe to use from several
// threads.
class FakeAuthDirectory {
public:
    // An empty `dataFolder` keeps everything in memory.
    FakeAuthDirectory(QString dataFolder, int passwordIterations);

    // The key with which access tokens are signed; kept with the data, so tokens outlive a
    // restart of the server.
    QByteArray signingKey() const;

    // E-mail addresses are compared in lower case.
    std::optional<FakeAuthUser> userByEmail(const QString& email) const;
    std::optional<FakeAuthUser> userById(const QString& id) const;
    // A new user, or none when the address is taken.
    std::optional<FakeAuthUser> createUser(const QString& email, const QString& password,
                                           bool confirmed);
    bool confirmUser(const QString& email);
    // The user when the password is theirs.
    std::optional<FakeAuthUser> verify(const QString& email, const QString& password) const;

    struct Grant {
        QString userId;
        QString sessionId;
        QString refreshToken;
    };
    // A new session of the user with its first refresh token.
    Grant openSession(const QString& userId);
    enum class Rotation { renewed, unknown, alreadyUsed };
    // Exchanges a refresh token for the next one of its session.
    Rotation rotate(const QString& refreshToken, Grant& grant);
    bool hasSession(const QString& sessionId) const;
    enum class Scope { global, local, others };
    // Ends the sessions of the user that `scope` names, seen from `sessionId`.
    void endSessions(const QString& userId, const QString& sessionId, Scope scope);
    int sessionCount(const QString& userId) const;

    // PBKDF2 (RFC 8018) with HMAC-SHA256.
    static QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                   int iterations, int length);
    static QByteArray randomBytes(int count);

private:
    struct Session {
        QString id;
        QString userId;
        QByteArray refreshTokenHash;
        QList<QByteArray> usedTokenHashes;
        // The token renewed last and when (this run of the server only): the service takes
        // it once more for a few seconds, in case the answer that renewed it was lost.
        QByteArray lastRenewedHash;
        qint64 lastRenewedAt = 0;
    };
    QString hashPassword(const QString& password) const;
    static bool passwordMatches(const QString& stored, const QString& password);
    QString issueToken(Session& session);
    void load();
    void save() const;

    QString m_dataFolder;
    int m_iterations;
    QByteArray m_signingKey;
    mutable std::mutex m_mutex;
    QList<FakeAuthUser> m_users;
    QList<Session> m_sessions;
};

} // namespace quorvel::fakes
