// The development server as a whole: its command line, the account flows of the project's
// own AuthenticationViewModel against it, and the program itself as a process.
#include "devserver/DevServer.h"
#include "accounts/AuthenticationViewModel.h"
#include "platform/AwaitFuture.h"
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"
#include "platform/KeyValueStore.h"
#include "support/ScopedEnvironment.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::devserver;
using Kind = fakes::FaultRule::Kind;

namespace {

// The settings of a command line, or "help: ..." / "error: ..." for the other outcomes.
std::variant<DevServerSettings, QString> parse(const QStringList& arguments) {
    // The parser expects the program name first, as in argv, so it is put in front here and the
    // tests list just the options. Help and errors both come back as a QString, and the prefix is
    // what tells them apart.
    const auto parsed =
        DevServerSettings::parse(QStringList{QStringLiteral("quorvel-devserver")} + arguments);
    if (const auto* settings = std::get_if<DevServerSettings>(&parsed))
        return *settings;
    if (const auto* help = std::get_if<DevServerSettings::Help>(&parsed))
        return QStringLiteral("help: ") + help->text;
    return QStringLiteral("error: ") + std::get<QString>(parsed);
}

TEST(DevServerSettingsTest, ReadsItsCommandLine) {
    // std::get throws when the outcome is a text, so a refused command line fails the test at this
    // line.
    const auto defaults = std::get<DevServerSettings>(parse({}));
    EXPECT_EQ(defaults.port, 0);
    EXPECT_TRUE(defaults.dataDirectory.isEmpty());
    EXPECT_EQ(defaults.tokenLifetime.count(), 3600);
    EXPECT_FALSE(defaults.requireConfirmation);
    EXPECT_EQ(defaults.anonKey, DevServerSettings::defaultAnonKey());
    EXPECT_EQ(defaults.apiKey, fakes::FakeReplicateServer::defaultApiKey());
    EXPECT_TRUE(defaults.faults.isEmpty());
    EXPECT_EQ(defaults.failingFraction, 0.0);

    // Values checked as defaults above are changed here, such as a lifetime of 5 against 3600 and
    // a port of 8123 against 0, so an option that is accepted but not stored shows up.
    const auto all = std::get<DevServerSettings>(parse({QStringLiteral("--port"),
                                                        QStringLiteral("8123"),
                                                        QStringLiteral("--data"),
                                                        QStringLiteral("/tmp/x"),
                                                        QStringLiteral("--token-lifetime"),
                                                        QStringLiteral("5"),
                                                        QStringLiteral("--require-confirmation"),
                                                        QStringLiteral("--anon-key"),
                                                        QStringLiteral("a"),
                                                        QStringLiteral("--api-key"),
                                                        QStringLiteral("b"),
                                                        QStringLiteral("--starting-polls"),
                                                        QStringLiteral("2"),
                                                        QStringLiteral("--processing-polls"),
                                                        QStringLiteral("3"),
                                                        QStringLiteral("--generate-seconds"),
                                                        QStringLiteral("2.5"),
                                                        QStringLiteral("--separate-seconds"),
                                                        QStringLiteral("4"),
                                                        QStringLiteral("--max-concurrent"),
                                                        QStringLiteral("2"),
                                                        QStringLiteral("--fail-predictions"),
                                                        QStringLiteral("0.5"),
                                                        QStringLiteral("--fail"),
                                                        QStringLiteral("create=0.5:429"),
                                                        QStringLiteral("--fail"),
                                                        QStringLiteral("status=1:502"),
                                                        QStringLiteral("--delay"),
                                                        QStringLiteral("*=100"),
                                                        QStringLiteral("--cut"),
                                                        QStringLiteral("output"),
                                                        QStringLiteral("--malformed"),
                                                        QStringLiteral("models=0.25"),
                                                        QStringLiteral("--env-file"),
                                                        QStringLiteral("/tmp/env"),
                                                        QStringLiteral("--quiet")}));
    EXPECT_EQ(all.port, 8123);
    EXPECT_EQ(all.dataDirectory, u"/tmp/x");
    EXPECT_EQ(all.tokenLifetime.count(), 5);
    EXPECT_TRUE(all.requireConfirmation);
    EXPECT_EQ(all.anonKey, u"a");
    EXPECT_EQ(all.apiKey, u"b");
    EXPECT_EQ(all.startingPolls, 2);
    EXPECT_EQ(all.processingPolls, 3);
    EXPECT_EQ(all.generateSeconds, 2.5);
    EXPECT_EQ(all.separateSeconds, 4.0);
    EXPECT_EQ(all.maxConcurrent, 2);
    EXPECT_EQ(all.failingFraction, 0.5);
    // The rules of the different options go into one list in the order of the command line: two
    // from --fail, then --delay, --cut and --malformed. So index 1 is "status=1:502", index 2 is
    // "*=100" and index 4 is "models=0.25". The size is asserted first because the lines below
    // index the list.
    ASSERT_EQ(all.faults.size(), 5);
    EXPECT_EQ(all.faults[1].status, 502);
    EXPECT_EQ(all.faults[2].kind, Kind::delay);
    EXPECT_EQ(all.faults[4].kind, Kind::malformedJson);
    EXPECT_EQ(all.environmentFile, u"/tmp/env");
    EXPECT_TRUE(all.quiet);

    const auto help = std::get<QString>(parse({QStringLiteral("--help")}));
    EXPECT_TRUE(help.startsWith(u"help: "));
    EXPECT_TRUE(help.contains(u"SYNTHESISED"));

    // Several entries differ from an accepted form in one respect: "create=2:429" has a fraction
    // above 1 where "create=0.5:429" passes, and 70000 is above 65535, the highest port. An empty
    // key is refused although a value was given, and so is a word that belongs to no option.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--port"), QStringLiteral("70000")},
          QStringList{QStringLiteral("--token-lifetime"), QStringLiteral("0")},
          QStringList{QStringLiteral("--fail"), QStringLiteral("create=2:429")},
          QStringList{QStringLiteral("--fail"), QStringLiteral("upload=1:200")},
          QStringList{QStringLiteral("--cut"), QStringLiteral("nowhere")},
          QStringList{QStringLiteral("--fail-predictions"), QStringLiteral("half")},
          QStringList{QStringLiteral("--generate-seconds"), QStringLiteral("-1")},
          QStringList{QStringLiteral("--separate-seconds"), QStringLiteral("soon")},
          QStringList{QStringLiteral("--max-concurrent"), QStringLiteral("-2")},
          QStringList{QStringLiteral("--anon-key"), QString()},
          QStringList{QStringLiteral("--unknown")}, QStringList{QStringLiteral("extra")}}) {
        const auto outcome = parse(bad);
        // Holding settings here means that the bad input was accepted. The test must stop then,
        // since std::get on the next line would throw.
        ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << bad.join(u' ').toStdString();
        EXPECT_TRUE(std::get<QString>(outcome).startsWith(u"error: "))
            << bad.join(u' ').toStdString();
    }
}

TEST(DevServerSettingsTest, ReadsTheTempoDriftAsAPercentage) {
    EXPECT_EQ(std::get<DevServerSettings>(parse({})).tempoDrift, 0.0);
    // The text is in per cent and the setting is a fraction: "+2.5 %" gives 2.5 / 100 = 0.025. The
    // plus sign, the per cent sign and the space before it are optional, and 50% is still
    // accepted.
    const std::pair<const char*, double> good[] = {
        {"3%", 0.03}, {"-3%", -0.03}, {"3", 0.03}, {"+2.5 %", 0.025}, {"50%", 0.5}};
    for (const auto& [text, drift] : good) {
        const auto outcome = parse({QStringLiteral("--tempo-drift"), QString::fromUtf8(text)});
        ASSERT_TRUE(std::holds_alternative<DevServerSettings>(outcome)) << text;
        EXPECT_DOUBLE_EQ(std::get<DevServerSettings>(outcome).tempoDrift, drift) << text;
    }
    // "51%" and "-60" lie just outside and well outside the limit, one on each side of zero. "nan"
    // needs a refusal of its own: number parsers commonly accept it, and a check such as `value >
    // limit` is false for it.
    for (const char* bad : {"fast", "51%", "-60", "%", "3%%", "nan"}) {
        const auto outcome = parse({QStringLiteral("--tempo-drift"), QString::fromUtf8(bad)});
        ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << bad;
        EXPECT_TRUE(std::get<QString>(outcome).contains(u"--tempo-drift")) << bad;
    }
}

// Runs the event loop until the future ends; its failure's description, or "<none>".
QString outcomeOf(QFuture<void> future) {
    return platform::awaitFuture(std::move(future)).value_or(QStringLiteral("<none>"));
}

// A fresh run of the account session against the server, after its start-up check.
std::unique_ptr<AuthenticationViewModel> startRun() {
    // On the heap because a QObject can be neither copied nor moved, and because a test ends a run
    // by destroying its model.
    auto model = std::make_unique<AuthenticationViewModel>();
    // Asked before waiting: if the check is already over, its signal has been sent and loop.exec()
    // would wait for one that does not come.
    if (model->isCheckingSession()) {
        QEventLoop loop;
        QObject::connect(model.get(), &AuthenticationViewModel::sessionCheckFinished, &loop,
                         &QEventLoop::quit);
        loop.exec();
    }
    return model;
}

// The raw bytes of the whole store, not just the session, for comparing one moment with another. A
// missing file reads as empty.
QByteArray storedSessionBytes() {
    QFile file(platform::KeyValueStore::standardFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The development server in-process, with the environment pointing Quorvel at it.
class DevServerAccountsTest : public ::testing::Test {
protected:
    // Takes a copy, so the changes below do not reach the caller's settings. A test can pass the
    // same object again after a restart, and an empty data folder is then filled with the same
    // temporary folder.
    void startServer(DevServerSettings settings) {
        settings.quiet = true;
        if (settings.dataDirectory.isEmpty())
            settings.dataDirectory = data.path();
        // The new server is constructed before the assignment destroys an old one. A test that
        // restarts on the same data folder therefore resets `server` first, so that two servers
        // never share it.
        server = std::make_unique<DevServer>(settings);
        // The server is started before its variables are read, and they must be set before a test
        // makes its first client. Each set() stops the background workers and remembers the former
        // value.
        server->start();
        for (const auto& [name, value] : server->environment())
            environment.set(name.toUtf8().constData(), value.toUtf8());
        // Removes a session left by an earlier test or an earlier server, so the next run has no
        // file to restore one from.
        QFile::remove(platform::KeyValueStore::standardFilePath());
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // environment is restored, which stops the background workers, then the server ends, and then
    // its folder is deleted. With the folder declared last, it would vanish under a running
    // server.
    QTemporaryDir data;
    std::unique_ptr<DevServer> server;
    test::ScopedEnvironment environment;
};

const QString ada = QStringLiteral("ada@example.com");
const QString secret = QStringLiteral("correct horse battery");

// Each inner block stands for one run of the program: leaving it destroys the model, while the
// server and the stored session file stay for the next block.
TEST_F(DevServerAccountsTest, SignUpRenewalAfterExpirySignOutAndSignIn) {
    DevServerSettings settings;
    // Shorter than the 30 s margin: every stored session must be renewed at start-up.
    settings.tokenLifetime = std::chrono::seconds(10);
    startServer(settings);

    {
        const auto run = startRun();
        EXPECT_FALSE(run->isAuthenticated());
        EXPECT_EQ(outcomeOf(run->signUp(ada, secret)), u"<none>");
        EXPECT_TRUE(run->isAuthenticated());
        EXPECT_EQ(run->currentUserEmail(), ada);
    }
    // Taken between two runs, because the start-up check of the next one writes a renewed session
    // over these bytes.
    const QByteArray first = storedSessionBytes();
    {
        const auto run = startRun();
        EXPECT_TRUE(run->isAuthenticated());
        EXPECT_EQ(run->currentUserEmail(), ada);
        EXPECT_NE(storedSessionBytes(), first) << "the session was not renewed";
        // Signing out is also the preparation for the next block, whose run must find no session
        // to restore.
        EXPECT_EQ(outcomeOf(run->signOut()), u"<none>");
        EXPECT_FALSE(run->isAuthenticated());
    }
    {
        const auto run = startRun();
        EXPECT_FALSE(run->isAuthenticated());
        // The wrong password comes first and on the same model, to show that a failed attempt
        // leaves its message but no session, and does not stop the right password from working
        // afterwards.
        EXPECT_NE(outcomeOf(run->signIn(ada, QStringLiteral("wrong"))), u"<none>");
        EXPECT_EQ(run->errorMessage(), QStringLiteral("Invalid login credentials"));
        EXPECT_FALSE(run->isAuthenticated());
        EXPECT_EQ(outcomeOf(run->signIn(ada, secret)), u"<none>");
        EXPECT_TRUE(run->isAuthenticated());
    }

    // The accounts live in the data folder: a restarted server still knows them, and the
    // password is nowhere in it.
    server.reset();
    // The copy in `settings` still has an empty data folder, so the fixture fills in the one the
    // first server used. It also points the environment at the new server and removes the stored
    // session, so the sign-in below depends on the accounts the server kept.
    startServer(settings);
    const auto run = startRun();
    EXPECT_EQ(outcomeOf(run->signIn(ada, secret)), u"<none>");
    QFile users(data.path() + QStringLiteral("/auth/auth.json"));
    // Must be an ASSERT: an unopened file would read as empty, and the search for the password
    // below would pass without having looked at anything.
    ASSERT_TRUE(users.open(QIODevice::ReadOnly));
    EXPECT_FALSE(users.readAll().contains(secret.toUtf8()));
}

TEST_F(DevServerAccountsTest, AConfirmationRequiredSignUpSignsNobodyInUntilConfirmed) {
    DevServerSettings settings;
    settings.requireConfirmation = true;
    startServer(settings);

    const auto run = startRun();
    // The sign-up itself counts as a success although nobody is signed in. The waiting state shows
    // just in isAuthenticated() and the message, so a caller must not take the end of this future
    // for a sign-in.
    EXPECT_EQ(outcomeOf(run->signUp(ada, secret)), u"<none>");
    EXPECT_FALSE(run->isAuthenticated());
    EXPECT_EQ(run->errorMessage(), AuthenticationViewModel::confirmationPendingMessage());
    EXPECT_NE(outcomeOf(run->signIn(ada, secret)), u"<none>");
    EXPECT_FALSE(run->isAuthenticated());

    // confirm() reports whether it found such an account: false for an address that never signed
    // up, true for the one above. The same model can then sign in without a new run.
    EXPECT_FALSE(server->confirm(QStringLiteral("nobody@example.com")));
    EXPECT_TRUE(server->confirm(ada));
    EXPECT_EQ(outcomeOf(run->signIn(ada, secret)), u"<none>");
    EXPECT_TRUE(run->isAuthenticated());
}

TEST_F(DevServerAccountsTest, KeysAreCheckedAndUnknownPathsAnswerNotFound) {
    startServer({});
    // Goes straight to the HTTP client, since the account model would send the right key from the
    // environment. The requests below share their method and body and differ in the address and in
    // one header.
    auto send = [](const QString& url, const QByteArray& header, const QByteArray& value) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = QUrl(url);
        request.headers = {{"Content-Type", "application/json"}, {header, value}};
        request.body = R"({"email":"ada@example.com","password":"x"})";
        return platform::CurlHttpClient::shared()->send(request);
    };
    EXPECT_EQ(send(server->rootURL() + QStringLiteral("/auth/v1/token?grant_type=password"),
                   "apikey", "not-the-key")
                  .status,
              401);
    EXPECT_EQ(send(server->rootURL() + QStringLiteral("/v1/predictions"), "Authorization",
                   "Token not-the-key")
                  .status,
              401);
    // "x: y" only fills the header's place. The request carries no key at all and still gets 404,
    // not 401, so an unknown path is answered as such without a valid key.
    const auto missing = send(server->rootURL() + QStringLiteral("/elsewhere"), "x", "y");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, QByteArray(R"({"detail":"Not found."})"));
}

// Runs the built program, whose path is set at compile time, and learns its address and keys just
// from the file it writes, as a developer's shell would.
TEST(DevServerProgramTest, PrintsItsEnvironmentServesAndStopsOnSignal) {
    QTemporaryDir folder;
    const QString envFile = folder.filePath(QStringLiteral("dev.env"));
    QProcess program;
    program.start(QStringLiteral(QUORVEL_DEVSERVER_PATH),
                  {QStringLiteral("--env-file"), envFile, QStringLiteral("--data"),
                   folder.filePath(QStringLiteral("data"))});
    ASSERT_TRUE(program.waitForStarted(-1));
    // Waits for the file, but also ends when the program does, so a failed start fails at the open
    // below instead of hanging. waitForReadyRead is both the pause, of up to 100 ms, and what lets
    // QProcess notice an exit, as no event loop runs here. Output that arrives meanwhile stays
    // buffered for the checks at the end.
    while (!QFile::exists(envFile) && program.state() == QProcess::Running)
        program.waitForReadyRead(100);
    QFile file(envFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> variables;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("export "))
            continue;
        // Drops the seven characters of "export ".
        const QString text = QString::fromUtf8(line.mid(7));
        // The name is the text before the first '='. The value is everything after it, so a '='
        // inside a value survives, less one quote at each end: 'abc' with its quotes is five
        // characters and leaves abc. chopped(1) needs at least one character to be there.
        variables.insert(text.section(u'=', 0, 0), text.section(u'=', 1).chopped(1).mid(1));
    }
    // QMap returns its keys sorted, so the order in the file does not matter, and a variable too
    // many fails as well as one too few.
    EXPECT_EQ(
        variables.keys(),
        (QStringList{QStringLiteral("REPLICATE_API_BASE_URL"), QStringLiteral("REPLICATE_API_KEY"),
                     QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("SUPABASE_URL")}));
    EXPECT_TRUE(variables.value(QStringLiteral("SUPABASE_URL")).startsWith(u"http://127.0.0.1:"));

    // Uses the address and key just read, which shows that the printed values work for a client.
    // The request also leaves the log line that is looked for after the program has ended.
    platform::HttpRequest request;
    request.url = QUrl(variables.value(QStringLiteral("REPLICATE_API_BASE_URL")) +
                       QStringLiteral("/models/google/lyria-2"));
    request.headers = {{"Authorization",
                        "Token " + variables.value(QStringLiteral("REPLICATE_API_KEY")).toUtf8()}};
    const auto response = platform::CurlHttpClient::shared()->send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value(u"is_official"),
              QJsonValue(true));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The exit status, the exit code and the complete output are reliable only once the program
    // has ended.
    ASSERT_TRUE(program.waitForFinished(-1));
    // A process that SIGTERM kills by its default action is reported as CrashExit. A normal exit
    // with code 0 means that the program caught the signal and shut down by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(output.contains(u"synthesised"));
    EXPECT_TRUE(output.contains(u"export SUPABASE_ANON_KEY="));
    EXPECT_TRUE(output.contains(u"GET /v1/models/google/lyria-2 200"));
    // The path lies under the folder given with --data, so this also shows that the option reached
    // the prediction service.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("data/replicate/predictions"))));
}

TEST(DevServerProgramTest, AUsageErrorExitsWithTwo) {
    QProcess program;
    program.start(QStringLiteral(QUORVEL_DEVSERVER_PATH),
                  {QStringLiteral("--port"), QStringLiteral("x")});
    // Also false when the program could not be started, so no separate wait for the start is
    // needed.
    ASSERT_TRUE(program.waitForFinished(-1));
    EXPECT_EQ(program.exitCode(), 2);
    // QProcess keeps the two output channels apart by default, so this checks that the message
    // went to standard error.
    EXPECT_TRUE(program.readAllStandardError().contains("--port takes a whole number"));
}

} // namespace
