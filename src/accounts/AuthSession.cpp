/*
 * Turns the auth service's JSON into sessions and users, and sessions into the bytes kept in
 * storage and back. Service answers and stored bytes pass through the same AuthSession::fromJson,
 * so both meet the same checks, and a missing required field yields no session instead of a partly
 * filled one.
 */
#include "accounts/AuthSession.h"

#include <QJsonDocument>
#include <cmath>

namespace quorvel {

namespace {

// A missing key, a value of another type and an empty string all count as absent.
std::optional<QString> nonEmptyText(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject& object) {
    const auto id = nonEmptyText(object, u"id");
    if (!id)
        return std::nullopt;
    return AuthUser{*id, nonEmptyText(object, u"email")};
}

QJsonObject AuthUser::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}};
    // Left out when absent, so that reading the object back gives no email again.
    if (email)
        object.insert(QStringLiteral("email"), *email);
    return object;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject& object, qint64 now) {
    const auto accessToken = nonEmptyText(object, u"access_token");
    const auto refreshToken = nonEmptyText(object, u"refresh_token");
    const QJsonValue expiresIn = object.value(u"expires_in");
    const QJsonValue expiresAt = object.value(u"expires_at");
    // Times beyond any plausible date would not convert to whole seconds.
    const auto plausible = [](const QJsonValue& value) {
        return value.isDouble() && std::abs(value.toDouble()) < 1e12;
    };
    // expires_in is required. expires_at may be missing or not a number, but a number out of range
    // rejects the session.
    if (!accessToken || !refreshToken || !plausible(expiresIn) ||
        (expiresAt.isDouble() && !plausible(expiresAt)))
        return std::nullopt;
    // A missing or non-object "user" becomes an empty object here, which has no id and so fails
    // the check below.
    const auto user = AuthUser::fromJson(object.value(u"user").toObject());
    if (!user)
        return std::nullopt;

    AuthSession session;
    session.accessToken = *accessToken;
    session.tokenType = nonEmptyText(object, u"token_type").value_or(QStringLiteral("bearer"));
    session.expiresIn = static_cast<qint64>(expiresIn.toDouble());
    // The service's own expiry wins; otherwise it is counted from now: at 1000 with expires_in
    // 3600, the session ends at 4600.
    session.expiresAt =
        expiresAt.isDouble() ? static_cast<qint64>(expiresAt.toDouble()) : now + session.expiresIn;
    session.refreshToken = *refreshToken;
    session.user = *user;
    return session;
}

// These names must stay the ones fromJson reads, or sessions already stored no longer load.
QJsonObject AuthSession::toJson() const {
    return {
        {QStringLiteral("access_token"), accessToken},   {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), expiresIn},       {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("user"), user.toJson()},
    };
}

QByteArray AuthSession::toStoredBytes() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<AuthSession> AuthSession::fromStoredBytes(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Bytes that are not valid JSON give a null document, which ends here too.
    if (!document.isObject())
        return std::nullopt;
    // A stored session always carries its expiry; one that lacks it counts as expired.
    return fromJson(document.object(), 0);
}

} // namespace quorvel
