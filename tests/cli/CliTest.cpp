#include "FakeServiceHost.h"
#include "fakes/FakeAuthServer.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString anonKey = QStringLiteral("dev-anon-key");

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// quorvel-cli in a home of its own, pointed at the given auth project and prediction API.
class Cli {
public:
    Cli(const QString& authURL, const QString& replicateAPI, const QString& replicateKey) {
        const QString home = m_home.path();
        QDir(home).mkpath(QStringLiteral("tmp"));
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"),
                             home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        m_environment.insert(QStringLiteral("QUORVEL_RESOURCES"), home + QStringLiteral("/none"));
        m_environment.insert(QStringLiteral("SUPABASE_URL"), authURL);
        m_environment.insert(QStringLiteral("SUPABASE_ANON_KEY"), anonKey);
        m_environment.insert(QStringLiteral("REPLICATE_API_KEY"), replicateKey);
        m_environment.insert(QStringLiteral("REPLICATE_API_BASE_URL"), replicateAPI);
    }

    QString library() const { return m_home.filePath(QStringLiteral("Documents/Quorvel")); }

    void start(QProcess& process, const QStringList& arguments) const {
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral(QUORVEL_CLI_PATH), arguments);
        process.waitForStarted();
    }

    Result run(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        start(process, arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

class CliTest : public ::testing::Test {
protected:
    fakes::FakeAuthServer auth{{anonKey, false, std::chrono::seconds(3600), {}, 1000}};
    QString authURL = auth.start();
    std::unique_ptr<test::FakeServiceHost> replicate;

    std::unique_ptr<Cli> cli(fakes::FakeReplicateServer::Options options = {}) {
        replicate = std::make_unique<test::FakeServiceHost>(std::move(options));
        return std::make_unique<Cli>(authURL, replicate->api(),
                                     fakes::FakeReplicateServer::defaultApiKey());
    }

    // An existing account, signed in through the companion.
    void signIn(const Cli& quorvel) {
        auth.addUser(email, QStringLiteral("pw"));
        const Result result = quorvel.run({QStringLiteral("sign-in"), QStringLiteral("--email"),
                                           email, QStringLiteral("--password-stdin")},
                                          "pw\n");
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
};

TEST_F(CliTest, ASessionFromSignUpToSignOut) {
    const auto quorvel = cli();
    const Result signUp = quorvel->run({QStringLiteral("sign-up"), QStringLiteral("--email"), email,
                                        QStringLiteral("--password-stdin")},
                                       "correct horse battery\n");
    ASSERT_EQ(signUp.exitCode, 0) << signUp.err.toStdString();
    EXPECT_EQ(signUp.out, email + u'\n');
    EXPECT_FALSE(signUp.err.contains(u"correct horse"));
    EXPECT_EQ(quorvel->run({QStringLiteral("whoami")}).out, email + u'\n');

    const Result generate = quorvel->run(
        {QStringLiteral("generate"), QStringLiteral("dark techno"), QStringLiteral("--bpm"),
         QStringLiteral("128"), QStringLiteral("--key"), QStringLiteral("F#m"),
         QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
    ASSERT_EQ(generate.exitCode, 0) << generate.err.toStdString();
    const QStringList paths = generate.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 2) << generate.out.toStdString();
    for (const QString& path : paths) {
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(
            QString(path).replace(QStringLiteral(".wav"), QStringLiteral(".json"))));
        EXPECT_EQ(QFileInfo(path).absolutePath(), quorvel->library());
    }
    EXPECT_TRUE(generate.err.contains(u"Generating audio"));
    EXPECT_TRUE(generate.err.contains(u"Separating stems"));

    const Result list = quorvel->run({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    QJsonParseError error;
    const QJsonArray sounds = QJsonDocument::fromJson(list.out.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << list.out.toStdString();
    ASSERT_EQ(sounds.size(), 2);
    // Newest first: drums was stored after vocals.
    EXPECT_TRUE(sounds[0][u"file"].toString().contains(u"_drums_"));
    EXPECT_TRUE(sounds[1][u"file"].toString().contains(u"_vocals_"));
    EXPECT_GE(sounds[0][u"created"].toString(), sounds[1][u"created"].toString());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
            .match(sounds[0][u"created"].toString())
            .hasMatch())
        << sounds[0][u"created"].toString().toStdString();
    for (const QJsonValue& sound : sounds) {
        EXPECT_EQ(sound[u"bpm"].toInt(), 128);
        EXPECT_EQ(sound[u"key"].toString(), QStringLiteral("F#m"));
        EXPECT_EQ(sound[u"user_email"].toString(), email);
        EXPECT_TRUE(paths.contains(sound[u"path"].toString()));
    }
    const Result table = quorvel->run({QStringLiteral("list")});
    EXPECT_TRUE(table.out.contains(u"dark techno - Drums")) << table.out.toStdString();

    const QString deleted = sounds[0][u"file"].toString();
    EXPECT_EQ(quorvel->run({QStringLiteral("delete"), deleted}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(sounds[0][u"path"].toString()));
    const Result again = quorvel->run({QStringLiteral("delete"), deleted});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("No such sound: ") + deleted);

    EXPECT_EQ(quorvel->run({QStringLiteral("sign-out")}).exitCode, 0);
    const Result whoami = quorvel->run({QStringLiteral("whoami")});
    EXPECT_EQ(whoami.exitCode, 1);
    EXPECT_TRUE(whoami.err.contains(u"Not signed in"));
}

TEST_F(CliTest, UsageErrorsExitTwoAndSendNothing) {
    test::LoopbackServer recorder;
    const Cli quorvel(recorder.url(), recorder.url(QStringLiteral("/v1")), QStringLiteral("key"));
    const QList<QStringList> cases = {
        {QStringLiteral("frobnicate")},
        {QStringLiteral("generate")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--bpm"),
         QStringLiteral("59")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--bpm"),
         QStringLiteral("12.5")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--key"),
         QStringLiteral("Db")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--stems"),
         QStringLiteral("vocals,piano")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--loud")},
        {QStringLiteral("generate"), QStringLiteral("x")},   // signed out
        {QStringLiteral("list")},                            // signed out
        {QStringLiteral("delete"), QStringLiteral("a.wav")}, // signed out
        {QStringLiteral("sign-in"), QStringLiteral("--email"), QStringLiteral("not-an-address"),
         QStringLiteral("--password-stdin")},
        {QStringLiteral("sign-in"), QStringLiteral("--password"), QStringLiteral("hunter2")},
    };
    for (const QStringList& arguments : cases) {
        const Result result = quorvel.run(arguments, "secret\n");
        EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << arguments.join(u' ').toStdString();
    }
    EXPECT_TRUE(recorder.requests().isEmpty());
    EXPECT_EQ(quorvel.run({QStringLiteral("generate"), QStringLiteral("--help")}).exitCode, 0);
    const Result dryRun =
        quorvel.run({QStringLiteral("generate"), QStringLiteral("deep house"),
                     QStringLiteral("--key"), QStringLiteral("C#m"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dryRun.out, QStringLiteral("deep house, C#m, 120 bpm\n"));
    EXPECT_TRUE(recorder.requests().isEmpty());
}

TEST_F(CliTest, AFailedGenerationExitsOneWithTheModelsText) {
    fakes::FakeReplicateServer::Options options;
    options.failingFraction = 1.0;
    const auto quorvel = cli(options);
    signIn(*quorvel);
    const Result result = quorvel->run({QStringLiteral("generate"), QStringLiteral("ambient")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.err.contains(QStringLiteral("Error: Generation failed: ") + options.failureMessage))
        << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(CliTest, CtrlCDuringAPollStopsTheRun) {
    fakes::FakeReplicateServer::Options options;
    options.processingPolls = 1000;
    const auto quorvel = cli(options);
    signIn(*quorvel);
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    quorvel->start(process, {QStringLiteral("generate"), QStringLiteral("slow house")});
    QByteArray err;
    while (!err.contains("Generating audio") && process.waitForReadyRead(30000))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("Generating audio"));
    process.waitForReadyRead(1500); // let it reach a poll pause
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(
        QString::fromUtf8(err + process.readAllStandardError()).contains(u"Error: Cancelled"));
    EXPECT_TRUE(QDir(quorvel->library()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(quorvel->run({QStringLiteral("list"), QStringLiteral("--json")}).out.trimmed(),
              QStringLiteral("[\n]"));
}

} // namespace
