/*
 * Checks the PKCE helpers, the storage key, and the account client's requests, error texts and
 * stored session against a local server. A fixture test typically scripts an answer with reply()
 * or handle(), calls the client, and then looks at the requests the server recorded and the
 * session left in the store. Tests that need a signed-in state write it straight into the store
 * with storeSession(), so no sign-in request is recorded. The expiry time put there decides
 * whether the client uses the token as it is or renews it first.
 */
#include "accounts/AuthClient.h"
#include "accounts/AuthApiError.h"
#include "accounts/Pkce.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "platform/Failure.h"
#include "support/FailureOf.h"
#include "support/LoopbackServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvel;
using test::failureOf;
using test::LoopbackServer;
using test::ScriptedReply;

namespace {

const QString tokenPath = QStringLiteral("/auth/v1/token");
const QString signUpPath = QStringLiteral("/auth/v1/signup");
const QString logoutPath = QStringLiteral("/auth/v1/logout");

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// A body that is not a JSON object gives an empty object, so a malformed request shows up as a
// failed comparison in the test.
QJsonObject jsonOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// Serves both as the service's answer and as the text storeSession() puts into the store. The
// lifetime is 3600 even when expiresAt lies in the past, so the renewal tests also rely on
// expires_at being preferred to expires_in.
QByteArray sessionAnswer(const char* access, const char* refresh,
                         std::optional<qint64> expiresAt = std::nullopt,
                         const QString& email = QStringLiteral("ada@example.com")) {
    QJsonObject answer{
        {QStringLiteral("access_token"), QString::fromLatin1(access)},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), 3600},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
        {QStringLiteral("user"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")}}},
    };
    if (expiresAt)
        answer.insert(QStringLiteral("expires_at"), *expiresAt);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

TEST(PkceTest, ChallengeMatchesTheRfc7636Example) {
    // The challenge is the SHA-256 digest of the verifier in base64url without padding: 32 bytes
    // in 43 characters.
    EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PkceTest, VerifiersAreFreshAndUseTheUnreservedSet) {
    const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    const QByteArray first = makeCodeVerifier();
    EXPECT_TRUE(unreserved.match(QString::fromLatin1(first)).hasMatch()) << first.toStdString();
    EXPECT_NE(first, makeCodeVerifier());
}

TEST(AuthClientKeyTest, StorageKeyNamesTheFirstLabelOfTheHost) {
    const QList<std::pair<const char*, const char*>> cases = {
        {"https://abcdefgh.supabase.co", "sb-abcdefgh-auth-token"},
        {"https://abcdefgh.supabase.co/", "sb-abcdefgh-auth-token"},
        {"http://127.0.0.1:54321", "sb-127-auth-token"},
        {"http://localhost:8000/base", "sb-localhost-auth-token"},
    };
    for (const auto& [url, key] : cases)
        EXPECT_EQ(AuthClient::storageKeyFor(QUrl(QString::fromLatin1(url))),
                  QString::fromLatin1(key))
            << url;
}

class AuthClientTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the store needs the folder's path,
    // and the client needs the server's address and the store. Each test gets a new fixture and so
    // starts without a session.
    LoopbackServer server;
    QTemporaryDir folder;
    std::shared_ptr<UserDefaultsLocalStorage> storage =
        std::make_shared<UserDefaultsLocalStorage>(std::make_shared<platform::KeyValueStore>(
            folder.filePath(QStringLiteral("defaults.json"))));
    AuthClient client{QUrl(server.url()), QStringLiteral("anon-key"), {storage, nullptr}};

    std::optional<AuthSession> stored() const { return client.storedSession(); }
    void storeSession(qint64 expiresAt) {
        storage->store(client.storageKey(), sessionAnswer("old-access", "old-refresh", expiresAt));
    }
};

TEST_F(AuthClientTest, SignInSendsThePasswordGrantAndStoresTheSession) {
    server.reply("POST", tokenPath, LoopbackServer::json(200, sessionAnswer("acc", "ref")));
    // Taken before the call, so that the expiry check at the end has a lower bound however long
    // the request takes.
    const qint64 before = now();

    // The texts go out exactly as given.
    const AuthSession session =
        client.signInWithPassword(QStringLiteral(" Ada@Example.com "), QStringLiteral("p ss"));

    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, tokenPath);
    EXPECT_EQ(request.query.value(QStringLiteral("grant_type")), QStringLiteral("password"));
    EXPECT_EQ(request.header("Apikey"), QByteArray("anon-key"));
    // No user token exists yet, so the key is sent as the bearer token too.
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer anon-key"));
    EXPECT_EQ(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(request.header("X-Client-Info").startsWith("quorvel-cpp/"));
    EXPECT_EQ(jsonOf(request.body),
              (QJsonObject{{QStringLiteral("email"), QStringLiteral(" Ada@Example.com ")},
                           {QStringLiteral("password"), QStringLiteral("p ss")}}));

    // The address comes from the answer, not from the typed text with its spaces and capitals.
    EXPECT_EQ(session.user.email, QStringLiteral("ada@example.com"));
    const auto kept = stored();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, QStringLiteral("acc"));
    EXPECT_EQ(kept->refreshToken, QStringLiteral("ref"));
    EXPECT_EQ(kept->tokenType, QStringLiteral("bearer"));
    EXPECT_EQ(kept->user.id, QStringLiteral("u-1"));
    // The answer had no expiry time: it is counted from the lifetime.
    EXPECT_GE(kept->expiresAt, before + 3600);
    EXPECT_LE(kept->expiresAt, now() + 3600);
}

TEST_F(AuthClientTest, SignUpSendsTheChallengeOfItsStoredVerifier) {
    // This answer is a bare user without tokens, so the client has to return the user and no
    // session.
    server.reply("POST", signUpPath,
                 LoopbackServer::json(200, R"({"id":"u-2","aud":"authenticated",)"
                                           R"("email":"new@example.com","identities":[]})"));

    const AuthSignUpResult result =
        client.signUp(QStringLiteral("new@example.com"), QStringLiteral("secret1"));

    EXPECT_FALSE(result.session);
    EXPECT_EQ(result.user.id, QStringLiteral("u-2"));
    EXPECT_EQ(result.user.email, QStringLiteral("new@example.com"));
    EXPECT_FALSE(stored());

    // The verifier is random, so the expected challenge is computed from the one the client kept.
    // Comparing the whole body also catches a field too many.
    const auto verifier = storage->retrieve(client.storageKey() + QStringLiteral("-code-verifier"));
    ASSERT_TRUE(verifier);
    const QJsonObject body = jsonOf(server.requestsTo(signUpPath).first().body);
    EXPECT_EQ(body,
              (QJsonObject{
                  {QStringLiteral("email"), QStringLiteral("new@example.com")},
                  {QStringLiteral("password"), QStringLiteral("secret1")},
                  {QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(*verifier))},
                  {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
              }));
}

TEST_F(AuthClientTest, SignUpAnsweredWithASessionStoresIt) {
    server.reply("POST", signUpPath, LoopbackServer::json(200, sessionAnswer("acc", "ref")));

    const AuthSignUpResult result =
        client.signUp(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));

    // Here the answer has tokens, so the result holds a session as well as the user, and the
    // session is stored as after a sign-in.
    ASSERT_TRUE(result.session);
    EXPECT_EQ(result.user.email, QStringLiteral("ada@example.com"));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->refreshToken, QStringLiteral("ref"));
}

TEST_F(AuthClientTest, RefusalsCarryTheServicesOwnText) {
    struct Case {
        int status;
        QByteArray body;
        const char* text;
        const char* code;
    };
    // Refusals come in several forms. The text is taken from message, msg or error_description,
    // and the code from error_code, a textual code or error; the number 400 in code is passed
    // over. Without a usable text, as with the HTML page or the empty msg, the description is a
    // general sentence with the status, plus the error word if there is one.
    const QList<Case> cases = {
        {400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})",
         "Invalid login credentials", "invalid_credentials"},
        {400,
         R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         "Invalid login credentials", "invalid_credentials"},
        {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
         "Invalid login credentials", "invalid_grant"},
        {429, R"({"error":"over_request_rate_limit"})",
         "The account service is not answering; try again (HTTP 429: over_request_rate_limit)",
         "over_request_rate_limit"},
        {401, R"({"message":"Invalid API key","hint":"Double check"})", "Invalid API key", ""},
        {502, "<html>Bad gateway</html>",
         "The account service is not answering; try again (HTTP 502)", ""},
        {500, R"({"msg":""})", "The account service is not answering; try again (HTTP 500)", ""},
    };
    for (const Case& c : cases) {
        server.reply("POST", tokenPath, {c.status, c.body});
        try {
            client.signInWithPassword(QStringLiteral("a@b.co"), QStringLiteral("x"));
            // Reached only if the call returned normally; an exception of another type leaves the
            // loop and fails the test.
            ADD_FAILURE() << "no failure for " << c.body.toStdString();
        } catch (const AuthApiError& error) {
            EXPECT_EQ(error.description(), QString::fromLatin1(c.text)) << c.body.toStdString();
            EXPECT_EQ(error.errorCode(), QString::fromLatin1(c.code)) << c.body.toStdString();
            EXPECT_EQ(error.status(), c.status);
        }
    }
    EXPECT_FALSE(stored());
}

TEST_F(AuthClientTest, UnusableAnswersAndOutagesFail) {
    const auto signIn = [this] {
        client.signInWithPassword(QStringLiteral("a@b.co"), QStringLiteral("x"));
    };
    // Three different failures: a body that does not parse, valid JSON without tokens, and a
    // connection closed without an answer. None of them may leave a session behind.
    server.reply("POST", tokenPath, LoopbackServer::json(200, "not json"));
    EXPECT_THROW(signIn(), platform::JsonError);
    server.reply("POST", tokenPath, LoopbackServer::json(200, R"({"user":{"id":"u"}})"));
    EXPECT_EQ(failureOf(signIn), AuthApiError::unexpectedAnswer(200).description());
    ScriptedReply dropped;
    dropped.dropConnection = true;
    server.reply("POST", tokenPath, dropped);
    EXPECT_THROW(signIn(), platform::TransportError);
    EXPECT_FALSE(stored());
}

TEST_F(AuthClientTest, CurrentSessionIsTheStoredOneWhileItLasts) {
    EXPECT_EQ(failureOf([this] { client.session(); }), QStringLiteral("Auth session missing"));

    // One second beyond the 30-second limit for renewal, so the stored token is returned without
    // asking the service. The next test uses 29, on the other side of the limit.
    storeSession(now() + 31);
    EXPECT_EQ(client.session().accessToken, QStringLiteral("old-access"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthClientTest, CurrentSessionIsRenewedWithin30Seconds) {
    storeSession(now() + 29);
    server.reply("POST", tokenPath,
                 LoopbackServer::json(200, sessionAnswer("new-access", "new-refresh")));

    EXPECT_EQ(client.session().accessToken, QStringLiteral("new-access"));

    const auto request = server.requestsTo(tokenPath).first();
    EXPECT_EQ(request.query.value(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    // The renewal is authorised with the key, not with the old access token; the refresh token
    // goes in the body.
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer anon-key"));
    EXPECT_EQ(jsonOf(request.body),
              (QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("old-refresh")}}));
    EXPECT_EQ(stored()->refreshToken, QStringLiteral("new-refresh"));
}

TEST_F(AuthClientTest, RefusedRenewalRemovesTheSessionButAnOutageKeepsIt) {
    // The outage comes first because the refusal removes the session that both steps need. A lost
    // connection says nothing about the refresh token, so the session stays for another try; the
    // 400 answer rejects it for good.
    storeSession(now() - 100);
    ScriptedReply dropped;
    dropped.dropConnection = true;
    server.reply("POST", tokenPath, dropped);
    EXPECT_THROW(client.session(), platform::TransportError);
    EXPECT_TRUE(stored());

    server.reply("POST", tokenPath,
                 LoopbackServer::json(
                     400, R"({"code":"refresh_token_not_found",)"
                          R"("message":"Invalid Refresh Token: Refresh Token Not Found"})"));
    EXPECT_EQ(failureOf([this] { client.session(); }),
              QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    EXPECT_FALSE(stored());
}

TEST_F(AuthClientTest, SignOutWithoutSessionSendsNothing) {
    client.signOut();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthClientTest, SignOutRemovesTheSessionBeforeItAsks) {
    // 401, 403 and 404 count as signed out, like 200 and 204. 400 is reported with just its
    // status, while 500 gets the longer sentence, without the message from the body.
    const QList<std::pair<int, const char*>> cases = {
        {204, "<none>"},
        {200, "<none>"},
        {401, "<none>"},
        {403, "<none>"},
        {404, "<none>"},
        {400, "HTTP 400"},
        {500, "Signed out on this computer; the account service did not confirm the sign-out "
              "everywhere (HTTP 500)"}};
    for (const auto& [status, expected] : cases) {
        storeSession(now() + 3600);
        // Starts as true, so that the check below also fails when no request reaches the handler.
        bool storedWhileAsked = true;
        server.handle("POST", logoutPath, [&, status = status](const test::RecordedRequest&) {
            storedWhileAsked = stored().has_value();
            return status == 500 ? LoopbackServer::json(500, R"({"message":"Internal failure"})")
                                 : ScriptedReply{status, {}};
        });

        EXPECT_EQ(failureOf([this] { client.signOut(); }), QString::fromLatin1(expected)) << status;

        EXPECT_FALSE(storedWhileAsked) << status;
        EXPECT_FALSE(stored()) << status;
    }
    // The first recorded request belongs to the 204 case. It carries the user's own token, so the
    // client must have read the session before removing it.
    const auto request = server.requestsTo(logoutPath).first();
    EXPECT_EQ(request.query.value(QStringLiteral("scope")), QStringLiteral("global"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer old-access"));
    EXPECT_EQ(request.header("Apikey"), QByteArray("anon-key"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(AuthClientTest, SignOutDuringAnOutageStillForgetsTheSession) {
    storeSession(now() + 3600);
    ScriptedReply dropped;
    dropped.dropConnection = true;
    server.reply("POST", logoutPath, dropped);

    // Only the start is compared, because the detail in the brackets comes from the connection
    // failure.
    EXPECT_TRUE(failureOf([this] { client.signOut(); })
                    .startsWith(u"Signed out on this computer; the account service did not confirm "
                                u"the sign-out everywhere ("));
    EXPECT_FALSE(stored());
    // Asked once more before giving up.
    EXPECT_EQ(server.requestsTo(logoutPath).size(), 2);
}

TEST_F(AuthClientTest, SignOutRenewsAnExpiredTokenSoTheServiceAcceptsIt) {
    storeSession(now() - 10);
    // The expired token is exchanged first, and the logout then carries the new one. The renewed
    // session must not be left in the store, which the last check covers.
    server.reply("POST", tokenPath, LoopbackServer::json(200, sessionAnswer("fresh", "next")));
    server.reply("POST", logoutPath, {204, {}});

    client.signOut();

    EXPECT_EQ(server.requestsTo(logoutPath).first().header("Authorization"),
              QByteArray("Bearer fresh"));
    EXPECT_FALSE(stored());
}

TEST_F(AuthClientTest, SignOutStoppedWhileRenewingHasForgottenTheSessionAlready) {
    storeSession(now() - 10);
    std::stop_source stop;
    server.handle("POST", tokenPath, [&](const test::RecordedRequest&) {
        stop.request_stop(); // the application quits while the renewal is on its way
        // The answer is held back for 1.5 seconds so that the stop takes effect while the client
        // is still waiting for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return LoopbackServer::json(200, sessionAnswer("fresh", "next"));
    });

    EXPECT_THROW(client.signOut(stop.get_token()), platform::Cancelled);
    // The session has to be removed before the renewal is requested, or quitting at this point
    // would leave the user signed in at the next start.
    EXPECT_FALSE(stored());
}

} // namespace
