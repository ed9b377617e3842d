/*
 * Checks how the view model finds its settings, restores a stored session at start-up, signs in,
 * up and out, and announces what changed. The fixture deletes the store file and starts a fake
 * service with one account. A test then sets the environment and builds a model, in that order,
 * because a model looks for its settings while it is constructed. One model stands for one run of
 * the application, and the session in the standard store is what passes from one run to the next.
 * Results arrive through the event loop, so the helpers turn it until a future or the start-up
 * check ends. Two tests replace the fake with a scripted loopback server whose gate holds an
 * answer back.
 */
#include "accounts/AuthenticationViewModel.h"
#include "accounts/AuthError.h"
#include "accounts/AuthSession.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "fakes/FakeAuthServer.h"
#include "platform/AwaitFuture.h"
#include "platform/Failure.h"
#include "platform/KeyValueStore.h"
#include "support/Gate.h"
#include "support/LoopbackServer.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvel;
using fakes::FakeAuthServer;
using test::LoopbackServer;

namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("right-password");
const QString tokenPath = QStringLiteral("/auth/v1/token");

// Spells absence out, so that a log entry or a failed comparison tells an absent value from an
// empty one.
QString shown(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("<absent>"));
}

// Every property notification of a model with the value it announced, in order.
class Notifications {
public:
    // Values are read back through the getters while the signal is being delivered, so an entry
    // also shows that the model had updated the property before announcing it. Changes made before
    // this object exists are not in the log; create it right after the model, or after the steps
    // whose notifications do not matter.
    explicit Notifications(AuthenticationViewModel& model) {
        using M = AuthenticationViewModel;
        // The connected lambdas copy this one and with it the pointer to this object. That pointer
        // stays valid because the QObject member makes the class impossible to copy or move.
        auto note = [this](const QString& name, const QString& value) {
            log.append(name + u'=' + value);
        };
        auto flag = [](bool value) {
            return value ? QStringLiteral("true") : QStringLiteral("false");
        };
        QObject::connect(&model, &M::isAuthenticatedChanged, &m_context, [&model, note, flag] {
            note(QStringLiteral("isAuthenticated"), flag(model.isAuthenticated()));
        });
        QObject::connect(&model, &M::isLoadingChanged, &m_context, [&model, note, flag] {
            note(QStringLiteral("isLoading"), flag(model.isLoading()));
        });
        QObject::connect(&model, &M::errorMessageChanged, &m_context, [&model, note] {
            note(QStringLiteral("errorMessage"), shown(model.errorMessage()));
        });
        QObject::connect(&model, &M::currentUserEmailChanged, &m_context, [&model, note] {
            note(QStringLiteral("currentUserEmail"), shown(model.currentUserEmail()));
        });
    }
    QStringList log;

private:
    // Receiver of the connections: its destruction disconnects them. It is declared after the log
    // and so destroyed before it, which means that no late signal can write to a destroyed list.
    QObject m_context;
};

// Runs the event loop until the future ends; then its failure's description, "Cancelled",
// or "<none>".
QString outcomeOf(QFuture<void> future) {
    return platform::awaitFuture(std::move(future)).value_or(QStringLiteral("<none>"));
}

// Waits for the start-up check in the event loop. The early return is needed for a model whose
// check is already over, or which never began one for lack of settings: the signal that ends the
// loop would not come again.
void awaitSessionCheck(AuthenticationViewModel& model) {
    if (!model.isCheckingSession())
        return;
    QEventLoop loop;
    QObject::connect(&model, &AuthenticationViewModel::sessionCheckFinished, &loop,
                     &QEventLoop::quit);
    loop.exec();
}

// Lets the event loop run until `done` holds (requests reach a loopback server meanwhile).
template <typename Condition> void processEventsUntil(Condition done) {
    // The condition must come true at some point, since there is no time limit. Events are
    // processed without blocking, because what the condition looks at, such as a server's request
    // count, can change without an event in this thread.
    while (!done()) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
}

// The session stored in the user's standard store for a project.
std::optional<AuthSession> storedSession(const QString& project) {
    const auto bytes = UserDefaultsLocalStorage().retrieve(
        QStringLiteral("sb-") + QUrl(project).host().section(u'.', 0, 0) +
        QStringLiteral("-auth-token"));
    return bytes ? AuthSession::fromStoredBytes(*bytes) : std::nullopt;
}

// Gives each test its own fake service with one registered account and no stored session. The
// environment is left alone until a test calls configure() or sets the variables itself.
class AuthenticationViewModelTest : public ::testing::Test {
protected:
    AuthenticationViewModelTest() {
        // A session left in the file by an earlier test would otherwise be found by the first
        // model's start-up check.
        QFile::remove(platform::KeyValueStore::standardFilePath());
        fakes::FakeAuthOptions options;
        options.anonKey = QStringLiteral("anon-key");
        // A low count for the password hash keeps the many sign-ins of these tests quick.
        options.passwordIterations = 1000;
        fake = std::make_unique<FakeAuthServer>(options);
        project = fake->start();
        fake->addUser(ada, password);
    }

    // Must run before the model is built. The key equals the one the fake was given in the
    // constructor, or the fake would refuse the requests.
    void configure(const QString& url) {
        environment.set("SUPABASE_URL", url.toUtf8()).set("SUPABASE_ANON_KEY", "anon-key");
    }
    // A model of a fresh run against the fake, after its start-up check.
    std::unique_ptr<AuthenticationViewModel> startRun() {
        auto model = std::make_unique<AuthenticationViewModel>();
        awaitSessionCheck(*model);
        return model;
    }
    // Leaves a stored session behind: the model is gone on return, but the store file keeps what
    // it saved. The assertion ends only this helper, so the calling test goes on after a failure
    // here.
    void signInOnce() {
        const auto model = startRun();
        ASSERT_EQ(outcomeOf(model->signIn(ada, password)), QStringLiteral("<none>"));
    }

    std::unique_ptr<FakeAuthServer> fake;
    QString project;
    test::ScopedEnvironment environment;
};

// The environment is asked before the property list, but the two settings fall back differently. A
// URL that cannot be used, such as "not a url", gives way to the list's URL, while a key that is
// set is taken whatever it holds. List entries of no use, a string that is not a URL or a key that
// is an integer, count as absent.
TEST_F(AuthenticationViewModelTest, ConfigurationLookupsFollowTheirOrder) {
    // An absent url or key means that the environment variable is not set at all, which differs
    // from set but empty. The plist member holds only the entries that go inside the dictionary.
    struct Case {
        std::optional<QByteArray> url, key;
        QByteArray plist;
        std::optional<QString> expectedURL, expectedKey;
    };
    const QByteArray plistURL = "<key>SUPABASE_URL</key><string>https://plist.supabase.co</string>";
    const QByteArray plistKey = "<key>SUPABASE_ANON_KEY</key><string>plist-key</string>";
    const QList<Case> cases = {
        {"not a url", std::nullopt, plistURL + plistKey,
         QStringLiteral("https://plist.supabase.co"), QStringLiteral("plist-key")},
        {"", "", plistURL + plistKey, QStringLiteral("https://plist.supabase.co"), QString()},
        {"https://env.supabase.co", "env-key", plistURL + plistKey,
         QStringLiteral("https://env.supabase.co"), QStringLiteral("env-key")},
        {std::nullopt, std::nullopt,
         "<key>SUPABASE_URL</key><string>no url</string>"
         "<key>SUPABASE_ANON_KEY</key><integer>5</integer>",
         std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt},
    };
    // The resources and the environment are made anew in each round, so that a case does not see
    // the file or variables of the one before.
    for (const Case& c : cases) {
        test::ScopedResources resources;
        test::ScopedEnvironment scoped;
        // The variable is removed explicitly, not just left alone, because the environment the
        // tests are started from may define it.
        c.url ? scoped.set("SUPABASE_URL", *c.url) : scoped.unset("SUPABASE_URL");
        c.key ? scoped.set("SUPABASE_ANON_KEY", *c.key) : scoped.unset("SUPABASE_ANON_KEY");
        // Written as raw XML so that a case can give an entry another type than string, as the
        // integer key does.
        resources.writeFile(QStringLiteral("Config.plist"),
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + c.plist +
                                "</dict></plist>");
        const auto url = AuthenticationViewModel::getSupabaseURL();
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.expectedURL)
            << c.url.value_or("<unset>").toStdString();
        EXPECT_EQ(AuthenticationViewModel::getSupabaseKey(), c.expectedKey)
            << c.key.value_or("<unset>").toStdString();
    }
}

// Only the property list names the fake's address here, so a successful sign-in proves that the
// client itself, and not just the static lookup, passes over the bad URL.
TEST_F(AuthenticationViewModelTest, ClientUsesThePropertyListURLWhenTheEnvironmentsIsBad) {
    test::ScopedResources resources;
    resources.writeConfig({{QStringLiteral("SUPABASE_URL"), project}});
    environment.set("SUPABASE_URL", "not a url").set("SUPABASE_ANON_KEY", "anon-key");

    const auto model = startRun();
    EXPECT_EQ(outcomeOf(model->signIn(ada, password)), QStringLiteral("<none>"));
    EXPECT_EQ(model->currentUserEmail(), ada);
}

// Unlike a bad URL, a key from the environment is not replaced by the property list's. The list
// holds the right key, so falling back to it would let the sign-in succeed and the test fail.
TEST_F(AuthenticationViewModelTest, EmptyKeyFromTheEnvironmentIsUsedAsItIs) {
    test::ScopedResources resources;
    resources.writeConfig({{QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("anon-key")}});
    environment.set("SUPABASE_URL", project.toUtf8()).set("SUPABASE_ANON_KEY", "");

    const auto model = startRun();
    // The gateway never saw a key; the property list's would have passed.
    EXPECT_EQ(outcomeOf(model->signIn(ada, password)),
              QStringLiteral("No API key found in request"));
    EXPECT_FALSE(model->isAuthenticated());
}

// Either setting alone is not enough: the key is unset in both rounds, and the URL is unset in the
// first and valid in the second.
TEST_F(AuthenticationViewModelTest, MissingConfigurationLeavesEveryOperationUnavailable) {
    const QList<std::optional<QByteArray>> urls = {std::nullopt, project.toUtf8()};
    for (const auto& url : urls) {
        test::ScopedEnvironment scoped;
        url ? scoped.set("SUPABASE_URL", *url) : scoped.unset("SUPABASE_URL");
        scoped.unset("SUPABASE_ANON_KEY");
        // Capturing has to begin before the model is built, as the warning is written during
        // construction.
        test::CapturedDiagnostics diagnostics;

        AuthenticationViewModel model;

        EXPECT_EQ(diagnostics.lines(),
                  QStringList{QStringLiteral("⚠️ Supabase configuration not found")});
        EXPECT_FALSE(model.isCheckingSession());
        EXPECT_FALSE(model.isAuthenticated());
        Notifications notifications(model);
        for (QFuture<void> future :
             {model.signIn(ada, password), model.signUp(ada, password), model.signOut()}) {
            // The operations fail before they return, so the futures have already ended without
            // the event loop having run.
            ASSERT_TRUE(future.isFinished());
            try {
                // A QFuture throws its stored exception again here, which is how the failure's
                // type and kind can be examined and not only its text.
                future.waitForFinished();
                ADD_FAILURE() << "no failure";
            } catch (const AuthError& error) {
                EXPECT_EQ(error.kind(), AuthError::configurationMissing);
                EXPECT_EQ(error.description(),
                          QStringLiteral("Supabase configuration is missing. Please check your "
                                         "Config.plist file."));
            }
        }
        // Failing for lack of settings touches no property: not even the loading flag goes up and
        // down. The three attempts also add no second warning to the one from construction.
        EXPECT_EQ(notifications.log, QStringList());
        EXPECT_EQ(diagnostics.lines().size(), 1);
    }
}

// A setting that says where the service is but cannot be used is said as such where the
// sign-in screen shows it: a sign-in or sign-up publishes it (a sign-out does not); when
// nothing says where the service is, the fixed message stands and nothing is published.
TEST_F(AuthenticationViewModelTest, AnUnusableSettingIsSaidInAPersonsWords) {
    struct Case {
        const char* name;
        std::optional<QByteArray> url;
        QString expected;
    };
    const Case cases[] = {
        {"line break", "https://project.supabase.co\n",
         QStringLiteral("Signing in is not set up: SUPABASE_URL holds a line break")},
        {"not a URL", "project.supabase.co",
         QStringLiteral("Signing in is not set up: SUPABASE_URL is not an http(s) address")},
        {"nothing", std::nullopt,
         QStringLiteral("Supabase configuration is missing. Please check your Config.plist "
                        "file.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedResources resources;
        test::ScopedEnvironment scoped;
        c.url ? scoped.set("SUPABASE_URL", *c.url) : scoped.unset("SUPABASE_URL");
        scoped.set("SUPABASE_ANON_KEY", "anon-key");
        AuthenticationViewModel model;
        // Sign-in is expected to publish its failure only where a URL was set; with none, the same
        // text reaches the caller through the future alone.
        const std::optional<QString> published = c.url ? std::optional(c.expected) : std::nullopt;
        // Waits without running the event loop, which is enough because an operation that lacks
        // usable settings ends at once.
        const auto failureOf = [](QFuture<void> future) {
            try {
                future.waitForFinished();
            } catch (const AuthError& error) {
                return error.description();
            }
            return QStringLiteral("no failure");
        };
        // Sign-out has to be tried first: once the sign-in has published its message, the check
        // that sign-out publishes nothing could not hold.
        EXPECT_EQ(failureOf(model.signOut()), c.expected);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(failureOf(model.signIn(ada, password)), c.expected);
        EXPECT_EQ(model.errorMessage(), published);
        EXPECT_FALSE(model.isLoading());
    }
}

TEST_F(AuthenticationViewModelTest, StartUpCheckFindsTheSessionOfAnEarlierRun) {
    // A session that ends within 30 s is renewed by the check; a longer one is taken as it is.
    for (const int lifetime : {3600, 20}) {
        configure(project);
        // Set before the sign-in, because the lifetime applies to tokens issued from then on. With
        // 3600 s the session is well beyond the 30 s limit and kept; with 20 s it is inside the
        // limit and renewed.
        fake->setAccessTokenLifetime(std::chrono::seconds(lifetime));
        signInOnce();
        const QString earlierToken = storedSession(project)->refreshToken;

        // Built directly and not through startRun(), which would wait for the check: the test
        // needs to see the check still under way and to listen before its result is delivered.
        AuthenticationViewModel model;
        EXPECT_TRUE(model.isCheckingSession());
        Notifications notifications(model);
        awaitSessionCheck(model);

        EXPECT_EQ(notifications.log,
                  QStringList({QStringLiteral("isAuthenticated=true"),
                               QStringLiteral("currentUserEmail=ada@example.com")}));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        const QString token = storedSession(project)->refreshToken;
        // Renewal brings a new refresh token, so a changed token in the store is the sign that the
        // check renewed the session. It must differ in the 20 s round and be the same in the 3600
        // s round.
        EXPECT_EQ(token != earlierToken, lifetime == 20) << lifetime;
        if (lifetime == 20) {
            EXPECT_GT(storedSession(project)->expiresAt, QDateTime::currentSecsSinceEpoch());
        }
    }
}

// Both properties are announced although there was no session to end, so listeners learn the
// outcome in either case. The error message is neither set nor announced, since having no session
// is no failure.
TEST_F(AuthenticationViewModelTest, StartUpCheckWithoutSessionSignsOutQuietly) {
    configure(project);
    AuthenticationViewModel model;
    Notifications notifications(model);
    awaitSessionCheck(model);

    EXPECT_EQ(notifications.log, QStringList({QStringLiteral("isAuthenticated=false"),
                                              QStringLiteral("currentUserEmail=<absent>")}));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(AuthenticationViewModelTest, WrongPasswordIsReportedAndClearedByTheNextAttempt) {
    configure(project);
    const auto model = startRun();
    Notifications notifications(*model);

    const QFuture<void> wrong = model->signIn(ada, QStringLiteral("wrong"));
    // The flag is up as soon as signIn() returns, before the event loop has run.
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(outcomeOf(wrong), QStringLiteral("Invalid login credentials"));
    // On failure loading ends before the message appears, and the first entry for the message is
    // the clearing of the old one at the start.
    EXPECT_EQ(
        notifications.log,
        QStringList({QStringLiteral("isLoading=true"), QStringLiteral("errorMessage=<absent>"),
                     QStringLiteral("isLoading=false"),
                     QStringLiteral("errorMessage=Invalid login credentials")}));
    EXPECT_FALSE(model->isAuthenticated());

    notifications.log.clear();
    const QFuture<void> right = model->signIn(ada, password);
    // The old message goes when the new attempt starts, not when its answer comes: no event has
    // been processed yet.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(outcomeOf(right), QStringLiteral("<none>"));
    // On success the order is the other way round: the user is announced first and loading ends
    // last, so nobody sees a model that is idle but not yet signed in.
    EXPECT_EQ(notifications.log, QStringList({QStringLiteral("isLoading=true"),
                                              QStringLiteral("errorMessage=<absent>"),
                                              QStringLiteral("isAuthenticated=true"),
                                              QStringLiteral("currentUserEmail=ada@example.com"),
                                              QStringLiteral("isLoading=false")}));
}

// A sign-up that still needs confirmation is not a failure: its future ends normally, and the
// request to check the mail is published as the error message. No session is stored then, so the
// next run starts signed out.
TEST_F(AuthenticationViewModelTest, SignUpSignsInOnlyWhenTheServiceGivesASession) {
    struct Case {
        bool confirmationRequired;
        QStringList log;
        bool signedInNextRun;
    };
    const QString address = QStringLiteral("new@example.com");
    const QList<Case> cases = {
        {false,
         {QStringLiteral("isLoading=true"), QStringLiteral("errorMessage=<absent>"),
          QStringLiteral("isAuthenticated=true"),
          QStringLiteral("currentUserEmail=new@example.com"), QStringLiteral("isLoading=false")},
         true},
        {true,
         {QStringLiteral("isLoading=true"), QStringLiteral("errorMessage=<absent>"),
          QStringLiteral("isLoading=false"),
          QStringLiteral("errorMessage=Check your email to confirm your account, then sign in.")},
         false},
    };
    configure(project);
    for (const Case& c : cases) {
        // Without this the second round would start with the session stored by the first.
        QFile::remove(platform::KeyValueStore::standardFilePath());
        fake->setConfirmationRequired(c.confirmationRequired);
        const QString email = QString::number(c.confirmationRequired) + address;
        const auto model = startRun();
        Notifications notifications(*model);

        EXPECT_EQ(outcomeOf(model->signUp(email, QStringLiteral("secret1"))),
                  QStringLiteral("<none>"));

        QStringList expected = c.log;
        expected.replaceInStrings(address, email);
        EXPECT_EQ(notifications.log, expected);
        EXPECT_EQ(model->isAuthenticated(), !c.confirmationRequired);
        // A second model built while the first still exists; it can know of the session only
        // through the store.
        EXPECT_EQ(startRun()->isAuthenticated(), c.signedInNextRun);
    }
}

TEST_F(AuthenticationViewModelTest, SignOutEndsTheSessionEverywhere) {
    configure(project);
    signInOnce();
    const auto model = startRun();
    ASSERT_TRUE(model->isAuthenticated());
    Notifications notifications(*model);

    EXPECT_EQ(outcomeOf(model->signOut()), QStringLiteral("<none>"));

    // Sign-out announces the user's departure but, unlike sign-in, does not touch the loading flag
    // or the error message.
    EXPECT_EQ(notifications.log, QStringList({QStringLiteral("isAuthenticated=false"),
                                              QStringLiteral("currentUserEmail=<absent>")}));
    EXPECT_EQ(fake->sessionCount(ada), 0);
    EXPECT_FALSE(startRun()->isAuthenticated());
}

TEST_F(AuthenticationViewModelTest, SignOutWhileOfflineForgetsTheSessionButStaysSignedIn) {
    configure(project);
    const auto model = startRun();
    ASSERT_EQ(outcomeOf(model->signIn(ada, password)), QStringLiteral("<none>"));
    // Stopped only after the sign-in, so that there is a session to end and nobody to end it with.
    fake->stop();
    Notifications notifications(*model);

    QFuture<void> future = model->signOut();
    // Only the beginning of the text is compared, as what follows it may depend on how the
    // connection failed.
    EXPECT_TRUE(outcomeOf(future).startsWith(u"Signed out on this computer"))
        << outcomeOf(future).toStdString();

    EXPECT_EQ(notifications.log, QStringList());
    // The model and the store part ways here: this run still shows the user, while the stored
    // session is gone and the next run starts signed out.
    EXPECT_TRUE(model->isAuthenticated());
    EXPECT_EQ(model->currentUserEmail(), ada);
    EXPECT_FALSE(storedSession(project));
    EXPECT_FALSE(startRun()->isAuthenticated());
}

TEST_F(AuthenticationViewModelTest, SessionIsFoundByTheNextProcess) {
    configure(project);
    // Starts the probe program with this test's application name, so that both processes look in
    // the same store. The child inherits the environment, and the output is trimmed because it may
    // end in a line break.
    auto probe = [] {
        QProcess process;
        process.start(QStringLiteral(SESSION_PROBE), {QCoreApplication::applicationName()});
        process.waitForFinished(-1);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const auto model = startRun();
    ASSERT_EQ(outcomeOf(model->signIn(ada, password)), QStringLiteral("<none>"));
    EXPECT_EQ(probe(), QStringLiteral("signed in ada@example.com"));

    ASSERT_EQ(outcomeOf(model->signOut()), QStringLiteral("<none>"));
    EXPECT_EQ(probe(), QStringLiteral("signed out"));
}

// Destroying a model must neither wait for the service nor leave its caller with a future that
// never ends.
TEST_F(AuthenticationViewModelTest, DestroyingTheModelStopsItsRequestInFlight) {
    LoopbackServer server;
    // Declared after the server and so destroyed before it. The handler holds its own copy of the
    // waiting side and is still blocked on it when the checks run.
    test::Gate gate;
    server.handle("POST", tokenPath, [opened = gate.opened](const test::RecordedRequest&) {
        opened.wait();
        return LoopbackServer::json(500, {});
    });
    configure(server.url());
    auto model = startRun();

    const QFuture<void> future = model->signIn(ada, password);
    // The request must have reached the server first, or there would be nothing in flight to stop.
    // The start-up check found no session and sent nothing, so the one request counted is the
    // sign-in.
    processEventsUntil([&server] { return server.count(tokenPath) == 1; });
    model.reset();

    // The request was still unanswered; the model went anyway, and its future with it.
    EXPECT_FALSE(gate.isOpen);
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
}

// Makes the start-up check's renewal fail after a newer sign-in has succeeded. The late refusal
// belongs to the old session and must not sign the new user out or remove the new session from the
// store.
TEST_F(AuthenticationViewModelTest, LateStartUpCheckDoesNotUndoASignIn) {
    LoopbackServer server;
    test::Gate gate;
    const QByteArray newSession =
        R"({"access_token":"a2","token_type":"bearer","expires_in":3600,"refresh_token":"r2",)"
        R"("user":{"id":"u2","email":"new@example.com"}})";
    server.handle("POST", tokenPath,
                  [newSession, opened = gate.opened](const test::RecordedRequest& request) {
                      // Sign-in and renewal use the same path and differ only in their grant type.
                      // The sign-in is answered at once, while the renewal waits at the gate.
                      if (request.query.value(QStringLiteral("grant_type")) == u"password")
                          return LoopbackServer::json(200, newSession);
                      opened.wait();
                      return LoopbackServer::json(
                          400, R"({"code":"refresh_token_not_found",)"
                               R"("message":"Invalid Refresh Token: Refresh Token Not Found"})");
                  });
    configure(server.url());
    // An expired session of an earlier run, whose renewal the service will refuse.
    AuthSession earlier{QStringLiteral("a1"),
                        QStringLiteral("bearer"),
                        3600,
                        0,
                        QStringLiteral("r1"),
                        {QStringLiteral("u1"), QStringLiteral("old@example.com")}};
    // The key is the one storedSession() derives for a server on 127.0.0.1. The session's expiry
    // of 0 lies far in the past, so the check has to ask for a renewal with "r1".
    UserDefaultsLocalStorage().store(QStringLiteral("sb-127-auth-token"), earlier.toStoredBytes());

    AuthenticationViewModel model;
    // Makes sure the renewal is already waiting in the server before the sign-in starts; otherwise
    // the two would not overlap in the intended order.
    processEventsUntil([&server] { return server.count(tokenPath) == 1; });
    ASSERT_EQ(outcomeOf(model.signIn(QStringLiteral("new@example.com"), password)),
              QStringLiteral("<none>"));
    // Opened only now that the sign-in is complete, so the refusal is certain to be the later
    // answer.
    gate.open();
    awaitSessionCheck(model);

    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(model.currentUserEmail(), QStringLiteral("new@example.com"));
    EXPECT_EQ(storedSession(server.url())->refreshToken, QStringLiteral("r2"));
}

} // namespace
