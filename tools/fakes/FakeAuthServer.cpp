/*
 * Answers sign-up, sign-in, token renewal and logout over HTTP and issues signed access tokens. A
 * request passes through a fault wrapper into serve(), which checks the key header, parses the
 * body where one is needed, calls an endpoint through a member pointer and turns the returned
 * Reply into the wire answer. The endpoints leave the HTTP response alone and work on the accounts
 * and sessions in m_directory, which the server's threads share. Successful sign-in, renewal and
 * confirmed sign-up meet in sessionReply(); the token made there is later checked by logout() and
 * userOfAccessToken(), which compute its signature again with the same key.
 */
#include "fakes/FakeAuthServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <httplib.h>
#include <stdexcept>

namespace quorvel::fakes {

namespace {

// JWT parts use the URL-safe alphabet without "=" padding. The same options serve for encoding and
// decoding, and signatures are compared in this encoded form.
constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
const std::string versionHeader = "X-Supabase-Api-Version";
const std::string knownVersion = "2024-01-01";

// Whole seconds, the unit of the "exp" and "iat" claims, so the result can be compared with them
// directly.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// ISO 8601 in UTC: 0 gives "1970-01-01T00:00:00Z".
QString timestamp(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// HMAC-SHA256 in token encoding: 32 bytes become 43 characters. Qt takes the message first and the
// key second, the reverse of the parameters here.
QByteArray sign(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256)
        .toBase64(base64url);
}

// httplib reads route patterns as regular expressions, so a literal prefix has to be escaped:
// "/v1.0" becomes "/v1\.0", where the dot no longer matches any character.
std::string escapedForRegex(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A missing key and a value of another type, such as the number 123, both give an empty string, so
// the endpoints treat them as not given.
QString textOf(const QJsonObject& body, QStringView key) {
    const QJsonValue value = body.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

// What an endpoint hands back to serve(). An empty errorCode is what marks success, so a refusal
// without a code would be sent as an ordinary answer with an empty body.
struct FakeAuthServer::Reply {
    int status = 200;
    QJsonObject body;
    // Set for a refusal, which is answered in the error shape the request asked for.
    QString errorCode;
    QString message;

    static Reply ok(QJsonObject body) { return {200, std::move(body), {}, {}}; }
    static Reply noContent() { return {204, {}, {}, {}}; }
    static Reply error(int status, const char* code, const QString& message) {
        return {status, {}, QString::fromLatin1(code), message};
    }
};

// The other members are initialised from m_options, not from the moved-from parameter. This relies
// on m_options being declared first in the class.
FakeAuthServer::FakeAuthServer(FakeAuthOptions options)
    : m_options(std::move(options))
    , m_confirmationRequired(m_options.confirmationRequired)
    , m_lifetime(m_options.accessTokenLifetime)
    , m_directory(m_options.dataFolder, m_options.passwordIterations)
    , m_faults(std::make_unique<FaultInjector>(m_options.faults)) {
}

FakeAuthServer::~FakeAuthServer() {
    // Injected delays end first; otherwise the join in stop() would have to wait for requests that
    // are still being held back.
    m_faults->stop();
    stop();
}

void FakeAuthServer::mount(httplib::Server& server, const std::string& prefix) {
    const std::string base = escapedForRegex(prefix);
    // Makes a handler that passes the chosen endpoint on to serve(). The flag says whether a JSON
    // body is required; logout takes its input from the header and parameters and goes without
    // one.
    auto endpoint = [this](Endpoint member, bool needsBody) {
        return [this, member, needsBody](const httplib::Request& in, httplib::Response& out) {
            serve(in, out, member, needsBody);
        };
    };
    server.Post(base + "/signup",
                m_faults->wrap(QStringLiteral("signup"), endpoint(&FakeAuthServer::signUp, true)));
    // Sign-in and renewal share the path; their faults are told apart by the grant type.
    const auto password =
        m_faults->wrap(QStringLiteral("password"), endpoint(&FakeAuthServer::token, true));
    const auto refresh =
        m_faults->wrap(QStringLiteral("refresh"), endpoint(&FakeAuthServer::token, true));
    server.Post(base + "/token",
                [password, refresh](const httplib::Request& in, httplib::Response& out) {
                    // A missing or unknown grant type also takes the password branch. That affects
                    // just the choice of faults, because token() reads the grant type again and
                    // refuses what it doesn't know.
                    if (in.get_param_value("grant_type") == "refresh_token")
                        refresh(in, out);
                    else
                        password(in, out);
                });
    server.Post(base + "/logout",
                m_faults->wrap(QStringLiteral("logout"), endpoint(&FakeAuthServer::logout, false)));
}

QString FakeAuthServer::start() {
    // Ends an earlier run first: assigning to a std::thread that is still joinable would terminate
    // the program.
    stop();
    m_ownServer = std::make_unique<httplib::Server>();
    mount(*m_ownServer);
    // Binding is separate from listening, so the port is known, and a failure can be thrown to the
    // caller, before the thread exists. httplib reports failure with a negative number.
    m_port = m_ownServer->bind_to_any_port("127.0.0.1");
    if (m_port < 0) {
        m_ownServer.reset();
        throw std::runtime_error("The fake auth service found no free port on 127.0.0.1");
    }
    // The thread holds a plain pointer, so the server object must stay alive until stop() has
    // joined the thread.
    m_thread = std::thread([server = m_ownServer.get()] { server->listen_after_bind(); });
    // Waits until the accept loop has begun, so that the caller can connect at once and a stop()
    // straight afterwards meets a running server.
    while (!m_ownServer->is_running())
        std::this_thread::yield();
    return projectURL();
}

void FakeAuthServer::stop() {
    // Makes repeated calls harmless, such as the destructor's after an explicit stop(). A server
    // passed to mount() by the caller is not stopped here.
    if (!m_ownServer)
        return;
    // The order matters: stop() makes the listening call return, join() waits for the thread that
    // still uses the server, and then the object can be destroyed.
    m_ownServer->stop();
    m_thread.join();
    m_ownServer.reset();
}

// Built from the port of the last start(), also after stop().
QString FakeAuthServer::projectURL() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

int FakeAuthServer::sessionCount(const QString& email) const {
    const auto user = m_directory.userByEmail(email);
    return user ? m_directory.sessionCount(user->id) : 0;
}

// The steps run in a fixed order: key, body, endpoint, answer. A request refused for its key or
// its body therefore changes nothing in the directory.
void FakeAuthServer::serve(const httplib::Request& in, httplib::Response& out, Endpoint endpoint,
                           bool needsBody) {
    auto send = [&out](int status, const QJsonObject& body) {
        out.status = status;
        out.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    };
    // Just the exact version string selects the newer error shape; another value counts like a
    // missing header. The echo is set before the key check, so the 401 answers carry it too.
    const bool versioned = in.get_header_value(versionHeader) == knownVersion;
    if (versioned)
        out.set_header(versionHeader, knownVersion);

    // The gateway in front of the service checks the key before the service sees anything.
    if (!m_options.anonKey.isEmpty()) {
        // Refusals of the key use "message" and "hint" whatever version was asked for, so they are
        // sent directly and not through Reply.
        if (!in.has_header("apikey")) {
            send(401, {{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                       {QStringLiteral("hint"),
                        QStringLiteral("No `apikey` request header or url param was found.")}});
            return;
        }
        if (QString::fromStdString(in.get_header_value("apikey")) != m_options.anonKey) {
            send(401,
                 {{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                  {QStringLiteral("hint"), QStringLiteral("Double check your Supabase "
                                                          "`anon` or `service_role` API key.")}});
            return;
        }
    }

    Reply reply;
    QJsonObject body;
    // Value-initialised to NoError, so the check below is also well defined for routes that skip
    // parsing.
    QJsonParseError parseError{};
    if (needsBody)
        body = QJsonDocument::fromJson(QByteArray::fromStdString(in.body), &parseError).object();
    // An empty object is refused along with broken JSON. Input such as [1] ends up here as well,
    // since object() of a document that holds an array is empty.
    if (needsBody && (parseError.error != QJsonParseError::NoError || body.isEmpty()))
        reply = Reply::error(400, "bad_json",
                             QStringLiteral("Could not parse request body as JSON: ") +
                                 parseError.errorString());
    else
        reply = (this->*endpoint)(in, body);

    // 204 means "no content", so neither a body nor a content type is set.
    if (reply.status == 204) {
        out.status = 204;
        return;
    }
    if (reply.errorCode.isEmpty()) {
        send(reply.status, reply.body);
    } else if (versioned) {
        // A weak password gives "code":"weak_password" here, but "code":422 with
        // "error_code":"weak_password" in the older shape below.
        send(reply.status, {{QStringLiteral("code"), reply.errorCode},
                            {QStringLiteral("message"), reply.message}});
    } else {
        send(reply.status, {{QStringLiteral("code"), reply.status},
                            {QStringLiteral("error_code"), reply.errorCode},
                            {QStringLiteral("msg"), reply.message}});
    }
}

// The checks run in order and the first that fails decides the answer. After them, a confirmed
// address is refused, an unconfirmed one gets its record again, and a new one gets a bare record
// or a session, depending on the confirmation setting.
FakeAuthServer::Reply FakeAuthServer::signUp(const httplib::Request&, const QJsonObject& body) {
    static const QRegularExpression address(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    // Trimmed before it is checked and stored. token() trims in the same way, so stray spaces do
    // not keep a user from signing in.
    const QString email = textOf(body, u"email").trimmed();
    const QString password = textOf(body, u"password");
    if (email.isEmpty())
        return Reply::error(400, "validation_failed",
                            QStringLiteral("To signup, please provide your email"));
    if (password.isEmpty())
        return Reply::error(400, "validation_failed",
                            QStringLiteral("Signup requires a valid password"));
    if (!address.match(email).hasMatch())
        return Reply::error(400, "validation_failed",
                            QStringLiteral("Unable to validate email address: invalid format"));
    const QString challenge = textOf(body, u"code_challenge");
    const QString method = textOf(body, u"code_challenge_method").toLower();
    // True when exactly one of the two is given. Both missing is a plain sign-up, and both present
    // goes on to the method check.
    if (challenge.isEmpty() != method.isEmpty())
        return Reply::error(
            400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    if (!method.isEmpty() && method != u"s256" && method != u"plain")
        return Reply::error(400, "validation_failed",
                            QStringLiteral("Code challenge method not supported"));
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (password.size() < 6)
        return Reply::error(422, "weak_password",
                            QStringLiteral("Password should be at least 6 characters."));

    const auto existing = m_directory.userByEmail(email);
    if (existing && existing->confirmedAt)
        return Reply::error(422, "user_already_exists", QStringLiteral("User already registered"));
    // The account is answered as it is stored; the password of the repeated request does not
    // replace the first one.
    if (existing) // Signing up again before confirming sends the confirmation once more.
        return Reply::ok(userRecord(*existing));

    // Read once, so that the account and the answer agree even if the setting is changed while
    // this request runs.
    const bool confirmed = !m_confirmationRequired;
    const auto user = m_directory.createUser(email, password, confirmed);
    // The lookup above and this creation are separate steps, so another thread can take the
    // address in between. The loser gets the same answer as for a registered address.
    if (!user)
        return Reply::error(422, "user_already_exists", QStringLiteral("User already registered"));
    if (!confirmed)
        return Reply::ok(userRecord(*user));
    return sessionReply(*user, m_directory.openSession(user->id));
}

// Serves both grants: the grant type comes from the request parameters, the credentials or the
// refresh token from the JSON body.
FakeAuthServer::Reply FakeAuthServer::token(const httplib::Request& in, const QJsonObject& body) {
    const std::string grantType = in.get_param_value("grant_type");
    if (grantType == "password") {
        const auto user =
            m_directory.verify(textOf(body, u"email").trimmed(), textOf(body, u"password"));
        // An unknown address and a wrong password get the same answer. The confirmation state is
        // tested afterwards, so it is told just to someone who gave the right password.
        if (!user)
            return Reply::error(400, "invalid_credentials",
                                QStringLiteral("Invalid login credentials"));
        if (!user->confirmedAt)
            return Reply::error(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
        return sessionReply(*user, m_directory.openSession(user->id));
    }
    if (grantType == "refresh_token") {
        FakeAuthDirectory::Grant grant;
        const auto rotation = m_directory.rotate(textOf(body, u"refresh_token"), grant);
        // Handled before the grant is used, because it needs an answer of its own.
        if (rotation == FakeAuthDirectory::Rotation::alreadyUsed)
            return Reply::error(400, "refresh_token_already_used",
                                QStringLiteral("Invalid Refresh Token: Already Used"));
        const auto user = m_directory.userById(grant.userId);
        // The missing user is tested too, so a token whose account cannot be found is answered
        // like an unknown one and *user below is not read when empty.
        if (rotation == FakeAuthDirectory::Rotation::unknown || !user)
            return Reply::error(400, "refresh_token_not_found",
                                QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        return sessionReply(*user, grant);
    }
    return Reply::error(400, "validation_failed", QStringLiteral("unsupported_grant_type"));
}

// Checks the bearer token step by step (form, signature, expiry, open session) and then ends the
// sessions the scope names. The session check comes before the scope check, so a bad scope on an
// ended session gives 404.
FakeAuthServer::Reply FakeAuthServer::logout(const httplib::Request& in, const QJsonObject&) {
    const QString authorization = QString::fromStdString(in.get_header_value("Authorization"));
    if (!authorization.startsWith(u"Bearer ", Qt::CaseInsensitive))
        return Reply::error(401, "no_authorization",
                            QStringLiteral("This endpoint requires a Bearer token"));
    // "Bearer " has seven characters. What follows should be header, payload and signature,
    // separated by dots.
    const QList<QByteArray> parts = authorization.mid(7).trimmed().toLatin1().split('.');
    // The count is tested first, because parts[0] to parts[2] would otherwise be read out of
    // range. The signature covers the encoded text as received, so nothing is decoded before it
    // matches.
    const bool signedByUs =
        parts.size() == 3 && sign(m_directory.signingKey(), parts[0] + '.' + parts[1]) == parts[2];
    const QJsonObject claims =
        signedByUs ? QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], base64url)).object()
                   : QJsonObject();
    // A wrong number of parts, a wrong signature and an unreadable payload all leave the claims
    // empty and share this refusal.
    if (claims.isEmpty())
        return Reply::error(
            403, "bad_jwt",
            QStringLiteral(
                "invalid JWT: unable to parse or verify signature, signature is invalid"));
    // A token is already expired in the second its "exp" names. A missing claim reads as 0 and
    // counts as expired too.
    if (claims.value(u"exp").toDouble() <= static_cast<double>(now()))
        return Reply::error(403, "bad_jwt",
                            QStringLiteral("invalid JWT: unable to parse or verify signature, "
                                           "token has invalid claims: token is expired"));
    const QString sessionId = claims.value(u"session_id").toString();
    // The signature and expiry say nothing about an earlier logout. A second logout with the same
    // unexpired token ends here once its session is gone.
    if (!m_directory.hasSession(sessionId))
        return Reply::error(404, "session_not_found",
                            QStringLiteral("Session from session_id claim in JWT does not exist"));

    // A missing parameter means "global", but one that is present and empty is refused below as
    // unsupported.
    const std::string scope = in.has_param("scope") ? in.get_param_value("scope") : "global";
    FakeAuthDirectory::Scope ended = FakeAuthDirectory::Scope::global;
    if (scope == "local")
        ended = FakeAuthDirectory::Scope::local;
    else if (scope == "others")
        ended = FakeAuthDirectory::Scope::others;
    else if (scope != "global")
        return Reply::error(
            400, "validation_failed",
            QStringLiteral("Unsupported logout scope \"%1\"").arg(QString::fromStdString(scope)));
    // The user and session come from the verified claims, so the request can choose the scope but
    // not whose sessions end.
    m_directory.endSessions(claims.value(u"sub").toString(), sessionId, ended);
    return Reply::noContent();
}

FakeAuthServer::Reply FakeAuthServer::sessionReply(const FakeAuthUser& user,
                                                   const FakeAuthDirectory::Grant& grant) const {
    // Loaded once, so "expires_in", "expires_at" and the token's own "exp" agree: at second 1000
    // with a lifetime of 3600 they are 3600, 4600 and 4600. A later change of the lifetime leaves
    // issued tokens as they are.
    const qint64 lifetime = m_lifetime.load().count();
    const qint64 expiresAt = now() + lifetime;
    return Reply::ok({
        {QStringLiteral("access_token"),
         QString::fromLatin1(accessToken(user, grant.sessionId, expiresAt))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), lifetime},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), grant.refreshToken},
        {QStringLiteral("user"), userRecord(user)},
    });
}

// Builds header.payload.signature. The "session_id" claim ties the token to a session in the
// directory, which is how logout can end it before it expires.
QByteArray FakeAuthServer::accessToken(const FakeAuthUser& user, const QString& sessionId,
                                       qint64 expiresAt) const {
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("exp"), expiresAt},
        {QStringLiteral("iat"), now()},
        {QStringLiteral("sub"), user.id},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
        // Two tokens of one session issued in the same second still differ.
        {QStringLiteral("jti"), QString::fromLatin1(FakeAuthDirectory::randomBytes(12).toHex())},
    };
    const QByteArray content =
        QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(base64url) + '.' +
        QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64url);
    // Signs exactly the encoded text that is sent; the checks compute the signature over the first
    // two parts as they arrive.
    return content + '.' + sign(m_directory.signingKey(), content);
}

// Makes the same checks as logout(), but gives a plain none without telling which of them failed.
std::optional<QString> FakeAuthServer::userOfAccessToken(const QString& token) const {
    const QList<QByteArray> parts = token.trimmed().toLatin1().split('.');
    if (parts.size() != 3 || sign(m_directory.signingKey(), parts[0] + '.' + parts[1]) != parts[2])
        return std::nullopt;
    // An unreadable payload gives empty claims, whose expiry of 0 fails the next test.
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], base64url)).object();
    if (claims.value(u"exp").toDouble() <= static_cast<double>(now()) ||
        !m_directory.hasSession(claims.value(u"session_id").toString()))
        return std::nullopt;
    return claims.value(u"sub").toString();
}

QJsonObject FakeAuthServer::userRecord(const FakeAuthUser& user) {
    // The id, address and times come from the account; the rest is fixed. "updated_at" repeats the
    // creation time because FakeAuthUser keeps no time of change.
    QJsonObject record{
        {QStringLiteral("id"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
         QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                     {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), QJsonObject()},
        {QStringLiteral("identities"), QJsonArray()},
        {QStringLiteral("created_at"), timestamp(user.createdAt)},
        {QStringLiteral("updated_at"), timestamp(user.createdAt)},
        {QStringLiteral("is_anonymous"), false},
    };
    // A record has either the two confirmation times or "confirmation_sent_at", not both, which
    // lets a client tell the two states apart. The sending time is taken to be the creation time.
    if (user.confirmedAt) {
        record.insert(QStringLiteral("email_confirmed_at"), timestamp(*user.confirmedAt));
        record.insert(QStringLiteral("confirmed_at"), timestamp(*user.confirmedAt));
    } else {
        record.insert(QStringLiteral("confirmation_sent_at"), timestamp(user.createdAt));
    }
    return record;
}

} // namespace quorvel::fakes
