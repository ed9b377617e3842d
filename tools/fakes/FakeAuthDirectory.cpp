/*
 * Keeps users and their sessions in two lists, loaded once by the constructor and written out
 * whole after a change. Public methods that touch the lists or the key take the mutex, while
 * `issueToken`, `save` and `load` do not: the first two rely on a caller that holds it, and `load`
 * runs before the object is shared. The mutex is not recursive, so no method may call another
 * locking one while holding it. A session starts in `openSession`, moves from token to token in
 * `rotate` and disappears in `endSessions`.
 */
#include "fakes/FakeAuthDirectory.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <vector>

namespace quorvel::fakes {

namespace {

constexpr int saltBytes = 16;
constexpr int derivedKeyBytes = 32;

// One unsalted hash is enough here because tokens are 24 random bytes, unlike passwords, and it
// lets a presented token be found by its hash. Hex keeps the result plain Latin-1 for the JSON
// file.
QByteArray tokenHash(const QString& token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell how many leading bytes agree. Only a difference in length returns early.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference = static_cast<char>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonArray hashArray(const QList<QByteArray>& hashes) {
    QJsonArray array;
    for (const QByteArray& hash : hashes)
        array.append(QString::fromLatin1(hash));
    return array;
}

} // namespace

FakeAuthDirectory::FakeAuthDirectory(QString dataFolder, int passwordIterations)
    : m_dataFolder(std::move(dataFolder))
    , m_iterations(passwordIterations) {
    load();
}

QByteArray FakeAuthDirectory::pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                           int iterations, int length) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    // Each block adds 32 bytes, the size of a SHA-256 result, and blocks count from 1. A length of
    // 40 takes two blocks, 64 bytes, of which the first 40 are returned.
    for (quint32 block = 1; derived.size() < length; ++block) {
        // The block number goes into the first round as four bytes, highest first, whatever the
        // byte order of the machine.
        const char index[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                               static_cast<char>(block >> 8), static_cast<char>(block)};
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Starts at 1 because the salted round above is already the first iteration. Each later
        // round hashes the one before it and is folded into `t` by XOR.
        for (int round = 1; round < iterations; ++round) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype i = 0; i < t.size(); ++i)
                t[i] = static_cast<char>(t[i] ^ u[i]);
        }
        derived += t;
    }
    return derived.left(length);
}

QByteArray FakeAuthDirectory::randomBytes(int count) {
    // Rounded up to whole 32-bit words: 5 bytes need (5 + 3) / 4 = 2 words, and the 3 spare bytes
    // are dropped below.
    std::vector<quint32> words(static_cast<size_t>(count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), count);
}

QString FakeAuthDirectory::hashPassword(const QString& password) const {
    // A fresh salt for each call, so equal passwords give different stored texts.
    const QByteArray salt = randomBytes(saltBytes);
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt, m_iterations, derivedKeyBytes);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(m_iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool FakeAuthDirectory::passwordMatches(const QString& stored, const QString& password) {
    const QStringList parts = stored.split(u'$');
    bool numeric = false;
    // `value` gives an empty string when the part is missing, so this is harmless before the count
    // is checked; the conversion then leaves `numeric` false.
    const int iterations = parts.value(1).toInt(&numeric);
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256" || !numeric || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    // The count and salt come from the stored text, not from `m_iterations`, so older passwords
    // still match after that setting changes. A stored key that is not 32 bytes long never
    // matches.
    return sameBytes(pbkdf2Sha256(password.toUtf8(), salt, iterations, derivedKeyBytes), key);
}

QByteArray FakeAuthDirectory::signingKey() const {
    const std::lock_guard lock(m_mutex);
    return m_signingKey;
}

std::optional<FakeAuthUser> FakeAuthDirectory::userByEmail(const QString& email) const {
    const std::lock_guard lock(m_mutex);
    for (const FakeAuthUser& user : m_users) {
        // Only the argument is lowered here; `createUser` has already lowered the address it
        // stores.
        if (user.email == email.toLower())
            return user;
    }
    return std::nullopt;
}

std::optional<FakeAuthUser> FakeAuthDirectory::userById(const QString& id) const {
    const std::lock_guard lock(m_mutex);
    for (const FakeAuthUser& user : m_users) {
        if (user.id == id)
            return user;
    }
    return std::nullopt;
}

std::optional<FakeAuthUser> FakeAuthDirectory::createUser(const QString& email,
                                                          const QString& password, bool confirmed) {
    // The slow hash is made before the lock, so other requests are not held up by it.
    FakeAuthUser user{newId(), email.toLower(), hashPassword(password),
                      QDateTime::currentSecsSinceEpoch(), std::nullopt};
    if (confirmed)
        user.confirmedAt = user.createdAt;
    const std::lock_guard lock(m_mutex);
    // The check and the append share one lock, so of two simultaneous sign-ups with the same
    // address only one succeeds. The loser has computed its hash for nothing.
    const bool taken =
        std::any_of(m_users.cbegin(), m_users.cend(),
                    [&user](const FakeAuthUser& other) { return other.email == user.email; });
    if (taken)
        return std::nullopt;
    m_users.append(user);
    save();
    return user;
}

bool FakeAuthDirectory::confirmUser(const QString& email) {
    const std::lock_guard lock(m_mutex);
    for (FakeAuthUser& user : m_users) {
        if (user.email == email.toLower()) {
            // Confirming again keeps the first time and still reports success.
            if (!user.confirmedAt)
                user.confirmedAt = QDateTime::currentSecsSinceEpoch();
            save();
            return true;
        }
    }
    return false;
}

std::optional<FakeAuthUser> FakeAuthDirectory::verify(const QString& email,
                                                      const QString& password) const {
    // Works on a copy of the user, with the lock already released, so the slow password check does
    // not hold up other threads. An unknown address and a wrong password give the same empty
    // result.
    const auto user = userByEmail(email);
    if (!user || !passwordMatches(user->passwordHash, password))
        return std::nullopt;
    return user;
}

// Overwrites the hash of the session's current token, so the caller must first record the old one
// if it is to be recognised later, and must save afterwards. The plain token exists only in the
// returned value: 24 bytes become 32 URL-safe characters.
QString FakeAuthDirectory::issueToken(Session& session) {
    const QString token = QString::fromLatin1(
        randomBytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    session.refreshTokenHash = tokenHash(token);
    return token;
}

FakeAuthDirectory::Grant FakeAuthDirectory::openSession(const QString& userId) {
    const std::lock_guard lock(m_mutex);
    Session session{newId(), userId, {}, {}};
    const QString token = issueToken(session);
    m_sessions.append(session);
    save();
    return {userId, session.id, token};
}

// Fills `grant` only when the result is `renewed`; otherwise the caller's value is untouched.
FakeAuthDirectory::Rotation FakeAuthDirectory::rotate(const QString& refreshToken, Grant& grant) {
    const QByteArray hash = tokenHash(refreshToken);
    const std::lock_guard lock(m_mutex);
    // The service's refresh token reuse interval (10 s unless configured).
    constexpr qint64 reuseIntervalSeconds = 10;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (Session& session : m_sessions) {
        if (session.usedTokenHashes.contains(hash)) {
            // A used token is accepted again only if it is the one renewed last and its time is
            // not over. `lastRenewedAt` is not moved by such a repeat, so the interval runs from
            // the first renewal: a token renewed at second 100 is still taken at 110 and refused
            // at 111. After a restart `lastRenewedHash` is empty, so used tokens are refused at
            // once.
            if (!sameBytes(session.lastRenewedHash, hash) ||
                now - session.lastRenewedAt > reuseIntervalSeconds)
                return Rotation::alreadyUsed;
            grant = {session.userId, session.id, issueToken(session)};
            save();
            return Rotation::renewed;
        }
        if (sameBytes(session.refreshTokenHash, hash)) {
            // The old hash is recorded before `issueToken` replaces it; without this a repeat
            // would be reported as `unknown` instead of `alreadyUsed`.
            session.usedTokenHashes.append(hash);
            session.lastRenewedHash = hash;
            session.lastRenewedAt = now;
            grant = {session.userId, session.id, issueToken(session)};
            save();
            return Rotation::renewed;
        }
    }
    return Rotation::unknown;
}

bool FakeAuthDirectory::hasSession(const QString& sessionId) const {
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                       [&sessionId](const Session& session) { return session.id == sessionId; });
}

void FakeAuthDirectory::endSessions(const QString& userId, const QString& sessionId, Scope scope) {
    const std::lock_guard lock(m_mutex);
    m_sessions.removeIf([&](const Session& session) {
        if (session.userId != userId)
            return false;
        // With sessions A, B and C of one user, seen from B, `global` ends all three, `local` ends
        // B, and `others` ends A and C.
        switch (scope) {
        case Scope::global:
            return true;
        case Scope::local:
            return session.id == sessionId;
        case Scope::others:
            return session.id != sessionId;
        }
        return false;
    });
    save();
}

int FakeAuthDirectory::sessionCount(const QString& userId) const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                      [&userId](const Session& session) { return session.userId == userId; }));
}

void FakeAuthDirectory::load() {
    const QString path = QDir(m_dataFolder).filePath(QStringLiteral("auth.json"));
    QFile file(path);
    // With no folder, or no file to open, the directory starts empty with a new key. If there is a
    // folder, the key is saved at once, so that tokens signed before the first change to the lists
    // stay valid after a restart.
    if (m_dataFolder.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_signingKey = randomBytes(32);
        if (!m_dataFolder.isEmpty()) {
            QDir().mkpath(m_dataFolder);
            save();
        }
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    m_signingKey = QByteArray::fromBase64(root.value(u"signing_key").toString().toLatin1());
    if (m_signingKey.isEmpty())
        m_signingKey = randomBytes(32);
    for (const QJsonValue value : root.value(u"users").toArray()) {
        const QJsonObject user = value.toObject();
        FakeAuthUser record{user.value(u"id").toString(), user.value(u"email").toString(),
                            user.value(u"password_hash").toString(),
                            static_cast<qint64>(user.value(u"created_at").toDouble()),
                            std::nullopt};
        // An absent time means the user is unconfirmed, which must stay distinct from a time of 0;
        // `save` leaves the entry out for the same reason.
        if (user.value(u"confirmed_at").isDouble())
            record.confirmedAt = static_cast<qint64>(user.value(u"confirmed_at").toDouble());
        m_users.append(record);
    }
    for (const QJsonValue value : root.value(u"sessions").toArray()) {
        const QJsonObject session = value.toObject();
        // The renewal hash and time keep their defaults, since they are not stored.
        Session record{session.value(u"id").toString(),
                       session.value(u"user_id").toString(),
                       session.value(u"refresh_token_hash").toString().toLatin1(),
                       {}};
        for (const QJsonValue used : session.value(u"used_token_hashes").toArray())
            record.usedTokenHashes.append(used.toString().toLatin1());
        m_sessions.append(record);
    }
}

// The caller holds the mutex, or is the constructor, so the key and both lists are written as one
// consistent state.
void FakeAuthDirectory::save() const {
    if (m_dataFolder.isEmpty())
        return;
    QJsonArray users;
    for (const FakeAuthUser& user : m_users) {
        QJsonObject record{{QStringLiteral("id"), user.id},
                           {QStringLiteral("email"), user.email},
                           {QStringLiteral("password_hash"), user.passwordHash},
                           {QStringLiteral("created_at"), user.createdAt}};
        if (user.confirmedAt)
            record.insert(QStringLiteral("confirmed_at"), *user.confirmedAt);
        users.append(record);
    }
    QJsonArray sessions;
    for (const Session& session : m_sessions) {
        sessions.append(QJsonObject{
            {QStringLiteral("id"), session.id},
            {QStringLiteral("user_id"), session.userId},
            {QStringLiteral("refresh_token_hash"), QString::fromLatin1(session.refreshTokenHash)},
            {QStringLiteral("used_token_hashes"), hashArray(session.usedTokenHashes)},
        });
    }
    const QJsonObject root{
        {QStringLiteral("signing_key"), QString::fromLatin1(m_signingKey.toBase64())},
        {QStringLiteral("users"), users},
        {QStringLiteral("sessions"), sessions},
    };
    QSaveFile file(QDir(m_dataFolder).filePath(QStringLiteral("auth.json")));
    // Access is narrowed to the owner before any content is written. Returning here without a
    // commit leaves the previous file in place.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(QJsonDocument(root).toJson());
    // Only now does the new file take the place of the old one, so a reader sees either the old or
    // the new content in full.
    file.commit();
}

} // namespace quorvel::fakes
