/*
 * Checks that the fake sign-in service behaves as the view model's tests rely on. Most steps go
 * through the real AuthClient over HTTP; raw requests are used where the status, the headers or
 * the exact error body matter. The fixture starts a fake on its own port and gives the clients a
 * store in a temporary folder, away from the user's standard store. The last test runs two servers
 * in turn on one data folder to see what survives between them.
 */
#include "fakes/FakeAuthServer.h"
#include "accounts/AuthApiError.h"
#include "accounts/AuthClient.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"
#include "support/FailureOf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace quorvel;
using fakes::FakeAuthDirectory;
using fakes::FakeAuthOptions;
using fakes::FakeAuthServer;
using platform::HttpRequest;
using platform::HttpResponse;
using test::failureOf;

namespace {

const QString anonKey = QStringLiteral("anon-key");

// The iteration count is also written into the stored password hashes, so the data folder test has
// to look for the same 1000.
FakeAuthOptions quickOptions() {
    FakeAuthOptions options;
    options.anonKey = anonKey;
    options.passwordIterations = 1000;
    return options;
}

// A body that is not a JSON object gives an empty object, so a comparison fails with a readable
// difference.
QJsonObject jsonOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// One raw request as the hosted service would get it.
HttpResponse post(const QString& url, const QByteArray& body, const platform::HttpHeaders& extra) {
    // Adds no key of its own: a test passes the "apikey" header in the extra headers or leaves it
    // out on purpose. The call blocks until the answer is there.
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.headers = extra;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = body;
    return platform::CurlHttpClient().send(request);
}

// The 64 bytes asked for are two SHA-256 blocks of 32, so the block counter is tested as well. The
// first vector has a single iteration and shows the block layout alone; the second adds the chain
// of 80000 iterations.
TEST(Pbkdf2Test, MatchesTheRfc7914Vectors) {
    EXPECT_EQ(FakeAuthDirectory::pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
              QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(FakeAuthDirectory::pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex(),
              QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
}

class FakeAuthServerTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, and the order matters: the
    // address comes from starting the fake, and the store's file lies in the temporary folder.
    FakeAuthServer fake{quickOptions()};
    QString project = fake.start();
    QTemporaryDir folder;
    std::shared_ptr<UserDefaultsLocalStorage> storage =
        std::make_shared<UserDefaultsLocalStorage>(std::make_shared<platform::KeyValueStore>(
            folder.filePath(QStringLiteral("defaults.json"))));

    // Each call makes a new client, but they share one store, so what one client saves is there
    // for the next.
    AuthClient client(const QString& key = anonKey) {
        return AuthClient(QUrl(project), key, {storage, nullptr});
    }
    QString url(const char* path) const { return project + QString::fromLatin1(path); }
};

// The same wrong password is sent with and without the version header. With it, the error has a
// textual "code" and a "message", and the answer repeats the version. Without it, "code" is the
// HTTP status as a number, and the name and text move to "error_code" and "msg".
TEST_F(FakeAuthServerTest, ErrorsTakeTheShapeOfTheRequestedApiVersion) {
    fake.addUser(QStringLiteral("ada@example.com"), QStringLiteral("right-password"));
    const QByteArray wrong = R"({"email":"ada@example.com","password":"wrong"})";
    const QByteArray key = anonKey.toUtf8();

    const HttpResponse versioned =
        post(url("/auth/v1/token?grant_type=password"), wrong,
             {{"apikey", key}, {"X-Supabase-Api-Version", "2024-01-01"}});
    EXPECT_EQ(versioned.status, 400);
    EXPECT_EQ(versioned.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    EXPECT_EQ(
        jsonOf(versioned.body),
        (QJsonObject{{QStringLiteral("code"), QStringLiteral("invalid_credentials")},
                     {QStringLiteral("message"), QStringLiteral("Invalid login credentials")}}));

    const HttpResponse older =
        post(url("/auth/v1/token?grant_type=password"), wrong, {{"apikey", key}});
    EXPECT_EQ(older.status, 400);
    EXPECT_TRUE(older.header("X-Supabase-Api-Version").isEmpty());
    EXPECT_EQ(jsonOf(older.body),
              (QJsonObject{{QStringLiteral("code"), 400},
                           {QStringLiteral("error_code"), QStringLiteral("invalid_credentials")},
                           {QStringLiteral("msg"), QStringLiteral("Invalid login credentials")}}));

    // The key is checked before the credentials: the password is wrong here too, yet the answer is
    // about the key.
    const HttpResponse keyless = post(url("/auth/v1/token?grant_type=password"), wrong, {});
    EXPECT_EQ(keyless.status, 401);
    EXPECT_EQ(jsonOf(keyless.body).value(u"message"),
              QStringLiteral("No API key found in request"));
    // The password is right this time, so the refusal can only come from the key.
    EXPECT_EQ(failureOf([this] {
                  client(QStringLiteral("other-key"))
                      .signInWithPassword(QStringLiteral("ada@example.com"),
                                          QStringLiteral("right-password"));
              }),
              QStringLiteral("Invalid API key"));
}

TEST_F(FakeAuthServerTest, SignUpRulesAndConfirmation) {
    // Registered with capitals on purpose: the first case below repeats the address in lower case
    // and must be taken for the same account.
    EXPECT_TRUE(
        client().signUp(QStringLiteral("Ada@Example.com"), QStringLiteral("secret1")).session);

    struct Case {
        const char* email;
        const char* password;
        const char* failure;
    };
    // Each case breaks one rule and keeps the others. "short" has 5 characters, one fewer than the
    // 6 required, while "secret1" has 7.
    const QList<Case> cases = {
        {"ada@example.com", "another1", "User already registered"},
        {"bob@example.com", "short", "Password should be at least 6 characters."},
        {"not-an-address", "secret1", "Unable to validate email address: invalid format"},
        {"", "secret1", "To signup, please provide your email"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] {
                      client().signUp(QString::fromLatin1(c.email),
                                      QString::fromLatin1(c.password));
                  }),
                  QString::fromLatin1(c.failure))
            << c.email;
    }

    // Switched on only now, because the first sign-up of the test expects a session straight away.
    fake.setConfirmationRequired(true);
    const AuthSignUpResult pending =
        client().signUp(QStringLiteral("carol@example.com"), QStringLiteral("secret1"));
    EXPECT_FALSE(pending.session);
    EXPECT_EQ(pending.user.email, QStringLiteral("carol@example.com"));
    // Used twice with the same credentials, so the confirmation in between is the only thing that
    // can change the outcome.
    const auto signIn = [this] {
        client().signInWithPassword(QStringLiteral("carol@example.com"), QStringLiteral("secret1"));
    };
    EXPECT_EQ(failureOf(signIn), QStringLiteral("Email not confirmed"));
    EXPECT_TRUE(fake.confirmUser(QStringLiteral("carol@example.com")));
    EXPECT_EQ(failureOf(signIn), QStringLiteral("<none>"));
}

TEST_F(FakeAuthServerTest, RefreshTokensRotateAndLogoutRevokesEverySession) {
    fake.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
    const AuthSession elsewhere =
        client().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
    // The capitals must lead to the same account, which the count of two sessions below confirms.
    const AuthSession here =
        client().signInWithPassword(QStringLiteral("ADA@example.com"), QStringLiteral("secret1"));
    EXPECT_EQ(fake.sessionCount(QStringLiteral("ada@example.com")), 2);
    EXPECT_EQ(here.expiresIn, 3600);

    // Renewal replaces the token within the session, so the used token and the new one differ.
    const AuthSession renewed = client().refreshSession(here.refreshToken);
    EXPECT_NE(renewed.refreshToken, here.refreshToken);
    // Within the service's reuse interval the used token is taken once more (a renewal whose
    // answer was lost can be asked again).
    EXPECT_EQ(failureOf([&] { client().refreshSession(here.refreshToken); }),
              QStringLiteral("<none>"));

    // Global sign-out with the renewed session ends the other device's session too.
    const HttpResponse logout = post(url("/auth/v1/logout?scope=global"), {},
                                     {{"apikey", anonKey.toUtf8()},
                                      {"Authorization", "Bearer " + renewed.accessToken.toUtf8()}});
    EXPECT_EQ(logout.status, 204);
    EXPECT_TRUE(logout.body.isEmpty());
    EXPECT_EQ(fake.sessionCount(QStringLiteral("ada@example.com")), 0);
    EXPECT_EQ(failureOf([&] { client().refreshSession(elsewhere.refreshToken); }),
              QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));

    // The access token has not expired, but its session was ended by the first sign-out, so the
    // answer is 404. An expired token gets 403 instead, as the next test shows.
    const HttpResponse again = post(url("/auth/v1/logout?scope=global"), {},
                                    {{"apikey", anonKey.toUtf8()},
                                     {"Authorization", "Bearer " + renewed.accessToken.toUtf8()}});
    EXPECT_EQ(again.status, 404);
}

TEST_F(FakeAuthServerTest, ExpiredAccessTokensAreRefused) {
    fake.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
    // With a lifetime of 0 s the token has expired by the time it is used, so the test need not
    // wait.
    fake.setAccessTokenLifetime(std::chrono::seconds(0));
    const AuthSession session =
        client().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
    EXPECT_EQ(session.expiresIn, 0);

    const HttpResponse logout = post(url("/auth/v1/logout"), {},
                                     {{"apikey", anonKey.toUtf8()},
                                      {"Authorization", "Bearer " + session.accessToken.toUtf8()}});
    EXPECT_EQ(logout.status, 403);
    // The request names no API version, so the error's name is found under "error_code".
    EXPECT_EQ(jsonOf(logout.body).value(u"error_code"), QStringLiteral("bad_jwt"));
    // A refused sign-out must not end the session.
    EXPECT_EQ(fake.sessionCount(QStringLiteral("ada@example.com")), 1);
}

// The first server writes accounts and sessions to the data folder and is destroyed; the file is
// examined; then a second server must accept the password and the refresh token from that file
// alone.
TEST(FakeAuthDataFolderTest, AccountsAndSessionsOutliveTheServerWithoutSecretsInTheClear) {
    QTemporaryDir data;
    FakeAuthOptions options = quickOptions();
    options.dataFolder = data.path();
    QString refreshToken;
    {
        // The block ends the first server's life before the file is read and the second server
        // opens the same folder. Only the refresh token is carried out of it.
        FakeAuthServer first(options);
        first.addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret-pass"));
        httplib::Server server;
        // Mounts the fake in a server owned by the test, below a prefix. The client gets the
        // address ending in "/base" and adds "/auth/v1" itself, so the two have to fit together.
        first.mount(server, "/base/auth/v1");
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&server] { server.listen_after_bind(); });
        // The listening thread may not have started yet. Waiting here also matters for the end,
        // since a stop that came before the server ran would not make the thread return.
        while (!server.is_running())
            std::this_thread::yield();
        QTemporaryDir folder;
        AuthClient client(
            QUrl(QStringLiteral("http://127.0.0.1:%1/base").arg(port)), anonKey,
            {std::make_shared<UserDefaultsLocalStorage>(std::make_shared<platform::KeyValueStore>(
                 folder.filePath(QStringLiteral("d.json")))),
             nullptr});
        refreshToken = client
                           .signInWithPassword(QStringLiteral("ada@example.com"),
                                               QStringLiteral("secret-pass"))
                           .refreshToken;
        // Stopping makes the listening call return, so it has to come before the join. The join is
        // needed because destroying a thread that is still joinable ends the program.
        server.stop();
        thread.join();
    }

    const QString file = QDir(data.path()).filePath(QStringLiteral("auth.json"));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray contents = stored.readAll();
    // Neither the password nor the refresh token may appear as plain text. The password is there
    // only as a hash, labelled with its method and iteration count.
    EXPECT_FALSE(contents.contains("secret-pass"));
    EXPECT_FALSE(contents.contains(refreshToken.toUtf8()));
    EXPECT_TRUE(contents.contains("pbkdf2-sha256$1000$"));
    // Masks out the read permissions of group and others and expects none of them to be set.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // No account is added here, so whatever this server knows comes from the folder.
    FakeAuthServer second(options);
    const QString project = second.start();
    // A new, empty client store: the session cannot come from the first client's store, only from
    // the token passed by hand.
    QTemporaryDir folder;
    AuthClient client(
        QUrl(project), anonKey,
        {std::make_shared<UserDefaultsLocalStorage>(
             std::make_shared<platform::KeyValueStore>(folder.filePath(QStringLiteral("d.json")))),
         nullptr});
    // The server recognises the token although the file does not hold it in plain form, and it
    // still knows whose session it is.
    EXPECT_EQ(client.refreshSession(refreshToken).user.email, QStringLiteral("ada@example.com"));
    EXPECT_NO_THROW(client.signInWithPassword(QStringLiteral("ada@example.com"),
                                              QStringLiteral("secret-pass")));
}

} // namespace
