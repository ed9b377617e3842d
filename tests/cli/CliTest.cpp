/*
 * Launches quorvel-cli as a child process and judges it from outside: exit code, standard output,
 * standard error, the files it leaves and the requests the services saw. The fixture starts a fake
 * account service for each test; cli() adds a fake prediction service and returns a fresh home
 * pointed at both, and signIn() stores a session there. Tests that need scripted or recorded
 * answers build a Cli by hand on a loopback server instead. Across the tests, 0 means done, 1 a
 * command that failed, 2 a refused request and 130 a run stopped by Ctrl-C.
 */
#include "CompanionHome.h"
#include "FakeServiceHost.h"
#include "core/RunJournal.h"
#include "core/SoundSidecar.h"
#include "fakes/FakeAuthServer.h"
#include "support/AnswerDroppingProxy.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackServer.h"
#include "support/SpawnedProcess.h"
#include "support/WavChunkReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {

const QString email = QStringLiteral("ada@example.com");
// Given both to the fake account service and to the companion's environment, so the two sides
// agree.
const QString anonKey = QStringLiteral("dev-anon-key");

using test::Result;

// quorvel-cli in a home of its own, pointed at the given auth project and prediction API.
class Cli : public test::CompanionHome {
public:
    // The addresses are passed on as given, which lets tests hand in a recorder, a proxy or text
    // that is no URL at all.
    Cli(const QString& authURL, const QString& replicateAPI, const QString& replicateKey) {
        setEnvironment(QStringLiteral("SUPABASE_URL"), authURL);
        setEnvironment(QStringLiteral("SUPABASE_ANON_KEY"), anonKey);
        setEnvironment(QStringLiteral("REPLICATE_API_KEY"), replicateKey);
        setEnvironment(QStringLiteral("REPLICATE_API_BASE_URL"), replicateAPI);
    }

    // Where the companion keeps its session; the test of an unwritable store blocks the lock file
    // beside it.
    QString store() const { return home() + QStringLiteral("/.config/Quorvel/defaults.json"); }
};

// GoogleTest builds a new fixture for each test, so accounts added to the fake service in one test
// are unknown in the next.
class CliTest : public ::testing::Test {
protected:
    fakes::FakeAuthServer auth{{anonKey, false, std::chrono::seconds(3600), {}, 1000}};
    // Members are initialised in the order they are declared, so auth has to stay above this line:
    // start() runs on it here.
    QString authURL = auth.start();
    // Null until cli() or the test itself fills it; tests that build their Cli directly may leave
    // it empty.
    std::unique_ptr<test::FakeServiceHost> replicate;

    // Options are taken by value, so a caller can go on reading or changing its own copy. A second
    // call replaces the prediction service and destroys the earlier one, after which a Cli from
    // the first call has nothing left to generate with.
    std::unique_ptr<Cli> cli(fakes::FakeReplicateServer::Options options = {}) {
        replicate = std::make_unique<test::FakeServiceHost>(std::move(options));
        return std::make_unique<Cli>(authURL, replicate->api(),
                                     fakes::FakeReplicateServer::defaultApiKey());
    }

    // An existing account, signed in through the companion.
    void signIn(const Cli& quorvel) {
        // The account is put straight into the fake service, so tests of other commands do not
        // depend on sign-up working.
        auth.addUser(email, QStringLiteral("pw"));
        const Result result = quorvel.run({QStringLiteral("sign-in"), QStringLiteral("--email"),
                                           email, QStringLiteral("--password-stdin")},
                                          "pw\n");
        // A failed ASSERT leaves just this helper: the test is marked as failed but carries on,
        // signed out.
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
    // The password arrives on standard input and must not be echoed into the messages.
    EXPECT_FALSE(signUp.err.contains(u"correct horse"));
    EXPECT_EQ(quorvel->run({QStringLiteral("whoami")}).out, email + u'\n');

    const Result generate = quorvel->run(
        {QStringLiteral("generate"), QStringLiteral("dark techno"), QStringLiteral("--bpm"),
         QStringLiteral("128"), QStringLiteral("--key"), QStringLiteral("F#m"),
         QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
    ASSERT_EQ(generate.exitCode, 0) << generate.err.toStdString();
    // Standard output holds nothing but the stored paths, one a line, so a script can read it;
    // progress goes to standard error.
    const QStringList paths = generate.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 2) << generate.out.toStdString();
    for (const QString& path : paths) {
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // replace() changes the string it is called on, hence the copy of the path.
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
    // Checked before the array is used, because text that does not parse also yields an empty
    // array and would hide the real cause.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << list.out.toStdString();
    ASSERT_EQ(sounds.size(), 2);
    // Newest first: drums was stored after vocals.
    EXPECT_TRUE(sounds[0][u"file"].toString().contains(u"_drums_"));
    EXPECT_TRUE(sounds[1][u"file"].toString().contains(u"_vocals_"));
    // Times are listed to the second, so two stems stored within the same second are equal; that
    // is why this is not a strict comparison. Text comparison follows time here as long as both
    // carry the same UTC offset.
    EXPECT_GE(sounds[0][u"created"].toString(), sounds[1][u"created"].toString());
    // Local time with a numeric offset, such as 2024-05-01T14:03:22+02:00; a trailing Z or
    // fractions of a second would not match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
            .match(sounds[0][u"created"].toString())
            .hasMatch())
        << sounds[0][u"created"].toString().toStdString();
    for (const QJsonValue& sound : sounds) {
        EXPECT_EQ(sound[u"bpm"].toInt(), 128);
        // The server's song keeps the asked tempo; the measured one sits beside it.
        EXPECT_NEAR(sound[u"detected_bpm"].toDouble(), 128.0, 1.28);
        EXPECT_TRUE(sound[u"loop_bars"].isNull());
        EXPECT_EQ(sound[u"key"].toString(), QStringLiteral("F#m"));
        EXPECT_EQ(sound[u"user_email"].toString(), email);
        EXPECT_TRUE(paths.contains(sound[u"path"].toString()));
    }
    const Result table = quorvel->run({QStringLiteral("list")});
    EXPECT_TRUE(table.out.contains(u"dark techno - Drums")) << table.out.toStdString();
    EXPECT_TRUE(table.out.startsWith(u"CREATED           TEMPO  MEASURED  KEY"))
        << table.out.toStdString();
    // The asked tempo is printed whole and the measured one with one decimal. A measured value
    // within the 1.28 allowed above lies between 126.72 and 129.28, so it begins with 12 in either
    // direction.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(  128    12\d\.\d     F#m  )"))
                    .match(table.out)
                    .hasMatch())
        << table.out.toStdString();

    // The newest sound, drums, is deleted by its bare file name as the listing gives it. The
    // second attempt is a well-formed command that finds nothing, so it exits with 1 and not 2.
    const QString deleted = sounds[0][u"file"].toString();
    EXPECT_EQ(quorvel->run({QStringLiteral("delete"), deleted}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(sounds[0][u"path"].toString()));
    const Result again = quorvel->run({QStringLiteral("delete"), deleted});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("No such sound: ") + deleted);

    EXPECT_EQ(quorvel->run({QStringLiteral("sign-out")}).exitCode, 0);
    const Result whoami = quorvel->run({QStringLiteral("whoami")});
    // Being signed out is a failure with 1 for whoami, whereas generate, list and delete answer it
    // with 2 in the usage cases further down.
    EXPECT_EQ(whoami.exitCode, 1);
    EXPECT_TRUE(whoami.err.contains(u"Not signed in"));
}

// The model's seed and negative prompt from the command line, the seed in the listing, and
// the same request again from a stored sound with a new seed (or a given one).
TEST_F(CliTest, AvoidSeedAndAgain) {
    const auto quorvel = cli();
    signIn(*quorvel);
    const Result first =
        quorvel->run({QStringLiteral("generate"), QStringLiteral("dub chords"),
                      QStringLiteral("--bpm"), QStringLiteral("90"), QStringLiteral("--stems"),
                      QStringLiteral("bass"), QStringLiteral("--avoid"),
                      QStringLiteral("no vocals"), QStringLiteral("--seed"), QStringLiteral("42")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(u"Seed: 42\n")) << first.err.toStdString();
    const QString stored = first.out.trimmed();
    const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(stored));
    ASSERT_TRUE(sidecar);
    // The seed is optional, and an empty optional does not equal 42, so a sidecar without a seed
    // fails here without being dereferenced.
    EXPECT_EQ(sidecar->provenance.seed, 42);
    EXPECT_EQ(sidecar->provenance.negativePrompt, QStringLiteral("no vocals"));

    // --again takes nothing that would change the request.
    const Result mixed = quorvel->run({QStringLiteral("generate"), QStringLiteral("--again"),
                                       stored, QStringLiteral("--bpm"), QStringLiteral("120")});
    EXPECT_EQ(mixed.exitCode, 2);
    const Result dry = quorvel->run({QStringLiteral("generate"), QStringLiteral("--again"), stored,
                                     QStringLiteral("--dry-run")});
    // The stored prompt already ends in its tempo and is reused as it stands; composing it anew
    // would have added a second one.
    EXPECT_EQ(dry.out, QStringLiteral("dub chords, 90 bpm\n"));

    // The first pass leaves the seed to the companion, the second asks for 7. The order matters
    // below, where the listing is expected newest first.
    for (const std::optional<qint64> seed : {std::optional<qint64>(), std::optional<qint64>(7)}) {
        QStringList arguments{QStringLiteral("generate"), QStringLiteral("--again"), stored};
        if (seed)
            arguments << QStringLiteral("--seed") << QString::number(*seed);
        const Result again = quorvel->run(arguments);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        const auto made = SoundSidecar::read(SoundSidecar::pathFor(again.out.trimmed()));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->prompt, QStringLiteral("dub chords, 90 bpm"));
        EXPECT_EQ(made->stemType, QStringLiteral("bass"));
        EXPECT_EQ(made->provenance.negativePrompt, QStringLiteral("no vocals"));
        // Needed before the inequality below: an empty optional is also unequal to 42 and would
        // pass it without any seed having been stored.
        ASSERT_TRUE(made->provenance.seed);
        if (seed) {
            EXPECT_EQ(made->provenance.seed, *seed);
        } else {
            EXPECT_NE(made->provenance.seed, 42);
        }
    }

    const Result list = quorvel->run({QStringLiteral("list"), QStringLiteral("--json")});
    const QJsonArray sounds = QJsonDocument::fromJson(list.out.toUtf8()).array();
    ASSERT_EQ(sounds.size(), 3);
    // Newest first gives 7, then the seed the companion chose, then 42. The middle one cannot be
    // known beforehand and is left unchecked.
    EXPECT_EQ(sounds[0][u"seed"].toInteger(), 7);
    EXPECT_EQ(sounds[2][u"seed"].toInteger(), 42);
}

TEST_F(CliTest, UsageErrorsExitTwoAndSendNothing) {
    // One recorder stands in for both the account and the prediction service, so a request sent to
    // either would show up in its list.
    test::LoopbackServer recorder;
    const Cli quorvel(recorder.url(), recorder.url(QStringLiteral("/v1")), QStringLiteral("key"));
    // Several values sit right at an edge: 2147483648 is one more than a signed 32-bit integer
    // holds, and 101 letters are one more than the hundred characters a text may have. No sign-in
    // in this list succeeds, so the home stays signed out throughout, which the cases marked so
    // rely on.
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
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--seed"),
         QStringLiteral("-1")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--seed"),
         QStringLiteral("2147483648")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--avoid"),
         QStringLiteral("  ")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--avoid"),
         QString(101, u'a')},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--avoid"),
         QStringLiteral("no\x1b[31mred")},
        {QStringLiteral("generate"), QStringLiteral("--again"), QStringLiteral("missing.wav")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--again"),
         QStringLiteral("missing.wav")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--stems"),
         QStringLiteral("mix")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--variations"),
         QStringLiteral("0")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--variations"),
         QStringLiteral("9")},
        {QStringLiteral("generate"), QStringLiteral("x"), QStringLiteral("--jobs"),
         QStringLiteral("two")},
        {QStringLiteral("resume"), QStringLiteral("--jobs"), QStringLiteral("0")},
        {QStringLiteral("runs"), QStringLiteral("--all")},
    };
    for (const QStringList& arguments : cases) {
        // Every case gets a line on standard input, so a command that would read a password finds
        // one and is not refused for lack of it.
        const Result result = quorvel.run(arguments, "secret\n");
        EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString();
        // One line break means one line of error: no usage text is printed after it, and the
        // offending argument does not split the message.
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << arguments.join(u' ').toStdString();
    }
    EXPECT_TRUE(recorder.requests().isEmpty());
    // The text to avoid follows the description's rules, before anything else is looked at.
    EXPECT_TRUE(quorvel
                    .run({QStringLiteral("generate"), QStringLiteral("x"),
                          QStringLiteral("--avoid"), QStringLiteral("no\x1b[31mred")})
                    .err.contains(u"--avoid holds a control character (shown escaped: "
                                  u"no\\x1b[31mred)"));
    // Help and a dry run both work in this signed-out home, since neither has to ask a service for
    // anything.
    EXPECT_EQ(quorvel.run({QStringLiteral("generate"), QStringLiteral("--help")}).exitCode, 0);
    const Result dryRun =
        quorvel.run({QStringLiteral("generate"), QStringLiteral("deep house"),
                     QStringLiteral("--key"), QStringLiteral("C#m"), QStringLiteral("--dry-run")});
    // Description, key and tempo are joined in this order; no tempo was given, so 120 is filled
    // in.
    EXPECT_EQ(dryRun.out, QStringLiteral("deep house, C#m, 120 bpm\n"));
    EXPECT_TRUE(recorder.requests().isEmpty());
}

TEST_F(CliTest, AFailedGenerationExitsOneWithTheModelsText) {
    fakes::FakeReplicateServer::Options options;
    // With the fraction at 1.0 every generation fails, which makes the outcome certain and not a
    // matter of chance.
    options.failingFraction = 1.0;
    // cli() receives a copy, so options.failureMessage can still be read for the comparison below.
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
    // Keeps the generation unfinished far longer than the test takes, so the run cannot end before
    // the signal.
    options.processingPolls = 1000;
    const auto quorvel = cli(options);
    signIn(*quorvel);
    const auto process = quorvel->start({QStringLiteral("generate"), QStringLiteral("slow house")});
    ASSERT_TRUE(process->started());
    // The signal has to wait until the run is under way; sent earlier, it would test the start of
    // the process and not the polling.
    ASSERT_TRUE(process->waitForError("Generating audio"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // let it reach a poll pause
    ::kill(process->pid(), SIGINT);
    const test::SpawnedProcess::Exit exit = process->wait();
    // An uncaught SIGINT would end the process by signal and make this false. A normal exit with
    // 130, which is 128 plus signal number 2, shows that the companion handled it and finished in
    // its own time.
    EXPECT_TRUE(exit.normal);
    EXPECT_EQ(exit.code, 130);
    EXPECT_TRUE(QString::fromUtf8(exit.err).contains(u"Error: Cancelled"));
    // Hidden files are included so that a half-written file under a dotted name would be noticed
    // too.
    EXPECT_TRUE(QDir(quorvel->library()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // This is how Qt prints an empty array in its indented form.
    EXPECT_EQ(quorvel->run({QStringLiteral("list"), QStringLiteral("--json")}).out.trimmed(),
              QStringLiteral("[\n]"));
}

// Variations run side by side, each stored stem printed as it is stored; `runs` lists the queue
// of a live process (the runs in flight and the waiting ones, in order), and Ctrl-C stops them
// all, the waiting ones too.
TEST_F(CliTest, VariationsRunSideBySideAndRunsListsTheQueue) {
    fakes::FakeReplicateServer::Options options;
    options.generateSeconds = 0.3;
    const auto quorvel = cli(options);
    signIn(*quorvel);
    // Three variations, two at a time, each storing the bass stem and the kept mix: 3 × 2 gives
    // the six paths expected below. They are counted by name and not by position, because runs
    // side by side may finish in either order.
    const Result made =
        quorvel->run({QStringLiteral("generate"), QStringLiteral("dub"), QStringLiteral("--stems"),
                      QStringLiteral("bass"), QStringLiteral("--variations"), QStringLiteral("3"),
                      QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--keep-mix")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QStringList paths = made.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 6) << made.out.toStdString();
    EXPECT_EQ(paths.filter(QStringLiteral("_bass_")).size(), 3);
    EXPECT_EQ(paths.filter(QStringLiteral("_mix_")).size(), 3);
    QSet<QString> seeds;
    for (int index = 1; index <= 3; ++index) {
        // Progress lines carry the variation they belong to, such as "[2 of 3] Seed: 815". Looking
        // for each number separately works however the lines of parallel runs are interleaved.
        const QRegularExpression seed(QStringLiteral("\\[%1 of 3\\] Seed: (\\d+)\n").arg(index));
        const auto match = seed.match(made.err);
        ASSERT_TRUE(match.hasMatch()) << made.err.toStdString();
        seeds.insert(match.captured(1));
    }
    // A set drops duplicates, so three entries mean that no two variations shared a seed.
    EXPECT_EQ(seeds.size(), 3);

    options.generateSeconds = 30;
    // A new home and a new, slower prediction service that takes the place of the first, so the
    // predictions counted at the end of this test come from this run alone.
    const auto slow = cli(options);
    signIn(*slow);
    // One job at a time leaves the second and third variation waiting while the first generates.
    const auto process = slow->start({QStringLiteral("generate"), QStringLiteral("slow queue"),
                                      QStringLiteral("--variations"), QStringLiteral("3"),
                                      QStringLiteral("--jobs"), QStringLiteral("1")});
    ASSERT_TRUE(process->waitForError("Generating audio"));
    QJsonArray listed;
    // "Generating audio" can appear before the prediction's id is in the journal, so the listing
    // is asked for again until it shows three runs and an id for the first, for up to 20 seconds.
    // The last answer stays in listed for the checks that follow.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            listed = QJsonDocument::fromJson(
                         slow->run({QStringLiteral("runs"), QStringLiteral("--json")}).out.toUtf8())
                         .array();
            return listed.size() == 3 && !listed[0][u"prediction_id"].toString().isEmpty();
        },
        20000));
    QStringList stages;
    for (const QJsonValue& entry : listed) {
        EXPECT_EQ(entry[u"state"].toString(), u"running");
        EXPECT_EQ(entry[u"prompt"].toString(), QStringLiteral("slow queue, 120 bpm"));
        stages << QStringLiteral("%1 %2")
                      .arg(entry[u"variation"][u"index"].toInt())
                      .arg(entry[u"stage"].toString());
    }
    // The order counts as well as the stages: the list keeps the variations in sequence, numbered
    // from 1.
    EXPECT_EQ(stages, (QStringList{QStringLiteral("1 generating"), QStringLiteral("2 waiting"),
                                   QStringLiteral("3 waiting")}));
    const Result table = slow->run({QStringLiteral("runs")});
    EXPECT_TRUE(table.out.startsWith(u"STARTED")) << table.out.toStdString();
    // The prompt "slow queue" does not contain the word, so the two hits come from the stage of
    // the two queued runs.
    EXPECT_EQ(table.out.count(QStringLiteral("waiting")), 2) << table.out.toStdString();
    ::kill(process->pid(), SIGINT);
    const test::SpawnedProcess::Exit exit = process->wait();
    EXPECT_EQ(exit.code, 130);
    // Stopped runs leave the journal altogether, so there is nothing for resume to take up
    // afterwards.
    EXPECT_EQ(slow->run({QStringLiteral("runs"), QStringLiteral("--json")}).out.trimmed(),
              QStringLiteral("[\n]"));
    // The one generation made was cancelled; nothing was sent for the waiting runs.
    const QList<QJsonObject> predictions = replicate->replicate().predictions();
    ASSERT_EQ(predictions.size(), 1);
    EXPECT_EQ(predictions.first().value(u"status").toString(), u"canceled");
}

// The service makes the generation but the connection closes before its answer comes: the
// creation is never sent again (by the run or by the HTTP library), and the run goes on with
// the prediction it finds in the service's list.
TEST_F(CliTest, ACreationWhoseAnswerIsLostIsFoundNotPaidTwice) {
    // Set up by hand and not through cli(), because the companion must talk to the proxy while the
    // proxy talks to the fake service.
    replicate = std::make_unique<test::FakeServiceHost>();
    const test::AnswerDroppingProxy proxy(QUrl(replicate->root()).port(),
                                          QByteArrayLiteral("/predictions"));
    const Cli quorvel(authURL, QStringLiteral("http://127.0.0.1:%1/v1").arg(proxy.port()),
                      fakes::FakeReplicateServer::defaultApiKey());
    signIn(quorvel);
    const Result result = quorvel.run({QStringLiteral("generate"), QStringLiteral("dub chords"),
                                       QStringLiteral("--stems"), QStringLiteral("bass,drums")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out.trimmed().split(u'\n').size(), 2) << result.out.toStdString();
    // One generation and one separation were created; the list was asked for the lost one.
    int creations = 0;
    // A creation posts to a path that ends in /predictions, so the blank and "HTTP/" have to
    // follow directly. Cancelling posts below /predictions/ followed by an id and is not counted.
    // A creation sent twice would make three instead of the two expected.
    for (const QByteArray& line : proxy.requestLines())
        creations += line.startsWith("POST ") && line.contains("/predictions HTTP/") ? 1 : 0;
    EXPECT_EQ(creations, 2);
    // The question mark tells the request for the list from polls of a single prediction, whose
    // address goes on with a slash and an id.
    EXPECT_GE(proxy.count("GET /v1/predictions?"), 1);
    EXPECT_EQ(proxy.count("POST /v1/predictions/"), 0); // nothing cancelled
    // The run finished under the prediction it found again, so its journal entry must be gone; a
    // leftover would be offered here.
    const Result resume = quorvel.run({QStringLiteral("resume")});
    EXPECT_TRUE(resume.err.contains(u"No interrupted run")) << resume.err.toStdString();
}

// A download that fills the disk says that the disk is full, with the platform's text after
// it. The download folder is put on a tiny file system of the companion's own (a tmpfs in a
// mount namespace of an unprivileged user namespace); where none can be made, the test skips.
TEST_F(CliTest, ADownloadOnAFullDiskSaysTheDiskIsFull) {
    // The tool that creates the namespaces; it belongs to the system, so its absence skips the
    // test and does not fail it.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare here";
    // A command prefix to which the companion and its arguments are appended. The last "sh"
    // becomes $0 of the script, so "$@" is exactly the companion's command line. exec then
    // replaces the shell, so the exit code seen is the companion's own, while a mount that fails
    // stops the script before it.
    const QStringList fullTemporaryFolder = {
        unshare,
        QStringLiteral("--user"),
        QStringLiteral("--map-root-user"),
        QStringLiteral("--mount"),
        QStringLiteral("sh"),
        QStringLiteral("-c"),
        QStringLiteral("mount -t tmpfs -o size=64k quorvel-full \"$TMPDIR\" && exec \"$@\""),
        QStringLiteral("sh")};
    const auto quorvel = cli();
    signIn(*quorvel);
    // A harmless command under the same prefix first: if even --version fails, the system does not
    // permit the mount, and that must not be taken for a fault of the download.
    const Result probe = quorvel->runUnder(fullTemporaryFolder, {QStringLiteral("--version")});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no tmpfs of our own here: " << probe.err.toStdString();

    const Result result = quorvel->runUnder(fullTemporaryFolder,
                                            {QStringLiteral("generate"), QStringLiteral("calm sea"),
                                             QStringLiteral("--stems"), QStringLiteral("bass")});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains(u"The disk is full (")) << result.err.toStdString();
    // The raw wording of the failed transfer must not reach the user in place of the explanation.
    EXPECT_FALSE(result.err.contains(u"Failure to write block")) << result.err.toStdString();
}

// An address of the prediction service that is not a URL is a configuration error that says
// which setting to mend; nothing is sent, and a dry run still composes its prompt.
TEST_F(CliTest, AMalformedServiceAddressIsAConfigurationError) {
    // The account address is valid and just the prediction address is broken, so signing in works
    // and generate is the command that meets the bad setting.
    Cli quorvel(authURL, QStringLiteral("ht!tp://not a url"), QStringLiteral("key"));
    signIn(quorvel);
    // A dry run composes its text without going to the service, so the bad address does not matter
    // to it.
    const Result dry = quorvel.run(
        {QStringLiteral("generate"), QStringLiteral("calm sea"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(dry.out, QStringLiteral("calm sea, 120 bpm\n"));
    const Result result = quorvel.run({QStringLiteral("generate"), QStringLiteral("calm sea")});
    // The command line itself is in order, so this is a failure with 1 and not a usage error with
    // 2.
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(u"REPLICATE_API_BASE_URL is not an http(s) address"))
        << result.err.toStdString();
    EXPECT_TRUE(QDir(quorvel.library()).entryList(QDir::Files).isEmpty());
}

// Journal entries are outside text: a truncated one is kept aside and the user told, never
// deleted; the files an entry names are removed only inside the folders a run puts them in.
TEST_F(CliTest, ResumeKeepsAnUnreadableEntryAndTouchesNoFileOutsideOurFolders) {
    const auto quorvel = cli();
    signIn(*quorvel);
    QTemporaryDir state;
    QTemporaryDir outside;
    // Moves the journal to a folder the test can fill before the companion starts. The session
    // lies under .config in the home, so the sign-in above stays valid.
    quorvel->setEnvironment(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QDir journal(state.filePath(QStringLiteral("Quorvel")));
    ASSERT_TRUE(journal.mkpath(QStringLiteral(".")));
    // ASSERT inside the lambda returns from the lambda alone. The file is closed, and with that
    // flushed, when it goes out of scope, before the companion reads it.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Cut off in the middle of a string, as a write that was interrupted would leave it.
    write(journal.filePath(QStringLiteral("run-broken.json")), "{\"run_id\":\"bro");
    const QString pending = outside.filePath(QStringLiteral("mine.wav"));
    const QString copy = outside.filePath(QStringLiteral("song_temp.wav"));
    write(pending, "mine");
    write(copy, "mine too");
    // A readable entry of the signed-in account, stopped while separating. It names as its
    // leftovers two files in a folder that no run writes to, so cleaning up after the run must not
    // follow these paths blindly.
    RunJournal::Entry entry;
    entry.runId = QStringLiteral("outside");
    entry.started = QDateTime::currentDateTimeUtc();
    entry.request.userEmail = email;
    entry.request.prompt = QStringLiteral("calm sea, 120 bpm");
    entry.request.stems = {StemType::bass};
    entry.stage = RunJournal::Entry::Stage::separating;
    // An id the fake service has not handed out, so the run cannot be continued from it.
    entry.predictionId = QStringLiteral("p-gone");
    entry.pendingStem = QStringLiteral("bass");
    entry.pendingPath = pending;
    entry.temporaryCopy = copy;
    write(journal.filePath(QStringLiteral("run-outside.json")), entry.toJson());

    const Result result = quorvel->run({QStringLiteral("resume")});
    EXPECT_TRUE((result.out + result.err).contains(u"its journal entry cannot be read"))
        << result.err.toStdString();
    // Kept aside under a new name with its bytes unchanged, so that whatever can still be read
    // from it is not lost.
    QFile kept(journal.filePath(QStringLiteral("unreadable-run-broken.json")));
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"run_id\":\"bro"));
    for (const QString& path : {pending, copy}) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Both contents begin with "mine", so one check does for the two files; an emptied file
        // would fail it.
        EXPECT_TRUE(file.readAll().startsWith("mine"));
    }
}

// A stored sound of `owner` with the given texts, written as the library writes them.
void addSound(const Cli& quorvel, const QString& name, const QJsonObject& sidecar) {
    // mkpath also succeeds when the folder is there already, so a test can add several sounds in a
    // row.
    QDir().mkpath(quorvel.library());
    // Opened and closed without a byte written: the audio is an empty file, enough for listing,
    // deleting and refusing, but not for a test that reads sound.
    QFile audio(quorvel.library() + u'/' + name + QStringLiteral(".wav"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    QFile json(quorvel.library() + u'/' + name + QStringLiteral(".json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    // Written just as given, without the checks the companion applies to typed text, so that tests
    // can plant texts the command line would refuse.
    json.write(QJsonDocument(sidecar).toJson(QJsonDocument::Compact));
}

// A journal entry whose texts could not have been typed (too long, or with control
// characters) is not taken up: nothing is sent for it, whether it would have followed its
// prediction or asked for it; it is kept aside and the user told which prediction it names.
TEST_F(CliTest, ResumeSendsNothingForAnEntryWhoseTextsCouldNotHaveBeenTyped) {
    // Nothing is scripted on it: its purpose here is the list of requests, which has to stay
    // empty.
    test::LoopbackServer service;
    Cli quorvel(authURL, service.url(QStringLiteral("/v1")), QStringLiteral("key"));
    signIn(quorvel);
    QTemporaryDir state;
    quorvel.setEnvironment(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QDir journal(state.filePath(QStringLiteral("Quorvel")));
    ASSERT_TRUE(journal.mkpath(QStringLiteral(".")));
    // created picks the state the run stopped in: true gives the entry a prediction to follow,
    // false just the request it was about to send. Both ways of resuming would contact the
    // service, so both need the refusal.
    struct Case {
        const char* runId;
        QString prompt;
        QString negativePrompt;
        bool created;
    };
    const Case cases[] = {
        {"long", QString(300'000, u'w'), {}, true},
        {"escape", QStringLiteral("calm\x1b[2J sea, 90 bpm"), {}, true},
        {"avoid", QStringLiteral("calm sea, 90 bpm"), QString(101, u'v'), false},
    };
    for (const Case& c : cases) {
        RunJournal::Entry entry;
        entry.runId = QString::fromLatin1(c.runId);
        entry.started = QDateTime::currentDateTimeUtc();
        entry.request.userEmail = email;
        entry.request.prompt = c.prompt;
        entry.request.negativePrompt = c.negativePrompt;
        entry.request.stems = {StemType::bass};
        // The id is made from the run's name, so the entry "long" names the prediction "plong"
        // that the message below must mention.
        if (c.created)
            entry.predictionId = QStringLiteral("p%1").arg(entry.runId);
        else
            entry.intent = QJsonObject{{QStringLiteral("model"), QStringLiteral("google/lyria-2")},
                                       {QStringLiteral("input"), QJsonObject{}}};
        QFile file(journal.filePath(QStringLiteral("run-%1.json").arg(entry.runId)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.toJson());
    }

    const Result result = quorvel.run({QStringLiteral("resume")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(service.requests().isEmpty());
    // One refusal for each entry: a bad one does not keep the next from being looked at. The
    // printed text is cut to 2000 characters because a faulty message might hold the whole prompt
    // of 300,000.
    EXPECT_EQ(result.err.count(u"holds a text that could not have been typed"), 3)
        << result.err.left(2000).toStdString();
    EXPECT_TRUE(result.err.contains(u"Its prediction on the sound service is plong."));
    // One of the prompts contains this escape character, so it would appear here if the message
    // quoted the prompt as it is.
    EXPECT_FALSE(result.err.contains(u'\x1b'));
    // QDir sorts by name unless told otherwise, hence avoid, escape, long, although they were
    // written in the opposite order.
    EXPECT_EQ(journal.entryList({QStringLiteral("refused-run-*.json")}, QDir::Files),
              (QStringList{QStringLiteral("refused-run-avoid.json"),
                           QStringLiteral("refused-run-escape.json"),
                           QStringLiteral("refused-run-long.json")}));
    // The pattern is matched from the beginning of the name, so "refused-run-long.json" does not
    // count as a run still waiting.
    EXPECT_TRUE(journal.entryList({QStringLiteral("run-*")}, QDir::Files).isEmpty());
}

// A truncated journal entry is looked for among the generations the service lists as made
// around the time it was last written, leaving out those whose sounds the library holds; the
// user is told each one's prediction and whether its sound is ready. An entry written long
// before any of them finds none.
TEST_F(CliTest, AnUnreadableEntryIsLookedForAmongTheGenerationsOfItsTime) {
    const auto quorvel = cli();
    signIn(*quorvel);
    QStringList made;
    for (const char* prompt : {"calm sea, 90 bpm", "dub chords, 120 bpm"}) {
        // The generations are ordered straight from the fake service, without the companion, so
        // the service lists them while the library and the journal know nothing of them.
        const QString id =
            replicate
                ->postJson(replicate->api(QStringLiteral("/models/google/lyria-2/predictions")),
                           {{QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("prompt"), QString::fromLatin1(prompt)}}}})
                .value(u"id")
                .toString();
        // Waiting for the end here ensures that the sound can be reported as ready, and that the
        // entries written next are close to it in time.
        ASSERT_EQ(replicate->waitFor(id).value(u"status").toString(), u"succeeded");
        made.append(id);
    }
    // The first one's sound is in the library already.
    addSound(*quorvel, QStringLiteral("calm"),
             {{QStringLiteral("prompt"), QStringLiteral("calm sea, 90 bpm")},
              {QStringLiteral("user_email"), email},
              {QStringLiteral("prediction_ids"),
               QJsonObject{{QStringLiteral("generation"), made.first()}}}});
    QTemporaryDir state;
    quorvel->setEnvironment(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QDir journal(state.filePath(QStringLiteral("Quorvel")));
    ASSERT_TRUE(journal.mkpath(QStringLiteral(".")));
    // Both entries hold the same broken text without a prediction's id, so the time of last
    // writing is what sets them apart.
    for (const QString& name : {QStringLiteral("run-now.json"), QStringLiteral("run-old.json")}) {
        QFile file(journal.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"bpm\":120,\"descr");
    }
    {
        // ReadWrite keeps the content, where WriteOnly would have emptied the file. The time is
        // set back 3 × 3600 seconds, three hours before either generation, and the block closes
        // the file before the companion looks at it.
        QFile old(journal.filePath(QStringLiteral("run-old.json")));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600),
                                    QFileDevice::FileModificationTime));
    }

    const Result result = quorvel->run({QStringLiteral("resume")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.count(u"its journal entry cannot be read"), 2);
    EXPECT_TRUE(
        result.err.contains(QStringLiteral("unreadable-run-now.json: on the sound service, a "
                                           "generation made on ")) &&
        result.err.contains(QStringLiteral("prediction %1, its sound is ready").arg(made.last())))
        << result.err.toStdString();
    // This prediction's sound is in the library under the same id, so naming it would send the
    // user after something they already have.
    EXPECT_FALSE(result.err.contains(made.first())) << result.err.toStdString();
    EXPECT_EQ(result.err.count(u"unreadable-run-old.json: the sound service lists no generation "
                               u"made around then"),
              1)
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(u"unreadable-run-now.json: it is not stored by itself"));
    // Being matched with a generation does not remove an entry: both stay on disk under their new
    // names.
    EXPECT_EQ(journal.entryList({QStringLiteral("unreadable-*.json")}, QDir::Files).size(), 2);
}

// The password is not among the arguments; the caller passes it as a line on standard input when
// it runs them.
QStringList signInArguments(const QString& address) {
    return {QStringLiteral("sign-in"), QStringLiteral("--email"), address,
            QStringLiteral("--password-stdin")};
}

// An account service that is not set up (a line break in its address, a Config.plist that
// cannot be read) is said as such, not as "Not signed in".
TEST_F(CliTest, SigningInThatIsNotSetUpSaysWhy) {
    // setUp receives the finished Cli and spoils one part of its configuration, so the cases
    // differ in that part alone.
    struct Case {
        const char* name;
        std::function<void(Cli&)> setUp;
        QString said;
    };
    const QList<Case> cases = {
        {"a line break in the address",
         [&](Cli& quorvel) {
             quorvel.setEnvironment(QStringLiteral("SUPABASE_URL"), authURL + u'\n');
         },
         QStringLiteral("Signing in is not set up: SUPABASE_URL holds a line break")},
        {"a Config.plist that cannot be read",
         [](Cli& quorvel) {
             // Both settings leave the environment so that the companion has to turn to
             // Config.plist, and the folder named by QUORVEL_RESOURCES holds one that breaks off
             // inside a key.
             quorvel.unsetEnvironment(QStringLiteral("SUPABASE_URL"));
             quorvel.unsetEnvironment(QStringLiteral("SUPABASE_ANON_KEY"));
             const QString resources = quorvel.home() + QStringLiteral("/resources");
             QDir().mkpath(resources);
             QFile plist(resources + QStringLiteral("/Config.plist"));
             ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
             plist.write("<?xml version=\"1.0\"?><plist><dict><key>SUPABASE_URL");
             quorvel.setEnvironment(QStringLiteral("QUORVEL_RESOURCES"), resources);
         },
         QStringLiteral("Config.plist cannot be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no setting carries over from the case before.
        Cli quorvel(authURL, QStringLiteral("http://127.0.0.1:9/v1"), QStringLiteral("key"));
        c.setUp(quorvel);
        for (const QStringList& arguments :
             {signInArguments(email), QStringList{QStringLiteral("whoami")},
              QStringList{QStringLiteral("generate"), QStringLiteral("calm")}}) {
            const Result result = quorvel.run(arguments, "pw\n");
            // Exit code 1, although generate without a session answers 2 where signing in is set
            // up: the broken configuration is noticed before the missing session.
            EXPECT_EQ(result.exitCode, 1) << arguments.join(u' ').toStdString();
            EXPECT_TRUE(result.err.contains(c.said)) << result.err.toStdString();
            EXPECT_FALSE(result.err.contains(u"Not signed in")) << result.err.toStdString();
        }
    }
}

TEST_F(CliTest, SignInAndSignUpAnswerForTheirOwnCall) {
    const auto quorvel = cli();
    signIn(*quorvel);
    const QString other = QStringLiteral("bob@example.com");
    auth.addUser(other, QStringLiteral("right"));

    // While Ada is signed in, Bob's failed sign-in and an unconfirmed sign-up fail on
    // their own, and Ada stays signed in.
    const Result wrongPassword = quorvel->run(signInArguments(other), "wrong\n");
    EXPECT_EQ(wrongPassword.exitCode, 1);
    EXPECT_TRUE(wrongPassword.out.isEmpty()) << wrongPassword.out.toStdString();
    EXPECT_FALSE(wrongPassword.err.trimmed().isEmpty());

    // Switched on after Ada signed in, so it bears on Carol's new account and leaves the earlier
    // session alone.
    auth.setConfirmationRequired(true);
    const Result unconfirmed =
        quorvel->run({QStringLiteral("sign-up"), QStringLiteral("--email"),
                      QStringLiteral("carol@example.com"), QStringLiteral("--password-stdin")},
                     "secret\n");
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(unconfirmed.out.isEmpty()) << unconfirmed.out.toStdString();
    EXPECT_TRUE(unconfirmed.err.contains(u"confirm")) << unconfirmed.err.toStdString();

    // Checked after both failures: an implementation that cleared or replaced the session before
    // the answer came would be caught here.
    EXPECT_EQ(quorvel->run({QStringLiteral("whoami")}).out, email + u'\n');
}

TEST_F(CliTest, SessionStoreThatCannotBeWrittenFailsTheCommand) {
    const auto quorvel = cli();
    auth.addUser(email, QStringLiteral("pw"));
    const QString lock = quorvel->store() + QStringLiteral(".lock");
    // The companion has not run in this home yet, so the folder of the store may not exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));

    // A lock file left behind (by a killed process, or by hand) holds nobody: it is taken
    // over and the session is stored.
    {
        QFile leftOver(lock);
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    }
    const Result signedIn = quorvel->run(signInArguments(email), "pw\n");
    ASSERT_EQ(signedIn.exitCode, 0) << signedIn.err.toStdString();
    EXPECT_EQ(quorvel->run({QStringLiteral("whoami")}).out, email + u'\n');

    // A store that cannot be changed (its lock cannot even be opened) fails sign-out and
    // sign-in with a line that says so, and nothing is claimed on standard output.
    ASSERT_TRUE(QFile::remove(lock));
    // A folder cannot be opened for writing as a file, not even by root, so this blocks the lock
    // where mere permission bits would not.
    ASSERT_TRUE(QDir().mkdir(lock));
    const Result signOut = quorvel->run({QStringLiteral("sign-out")});
    EXPECT_EQ(signOut.exitCode, 1);
    EXPECT_TRUE(signOut.err.contains(u"Could not write the session store"))
        << signOut.err.toStdString();
    const Result signInAgain = quorvel->run(signInArguments(email), "pw\n");
    EXPECT_EQ(signInAgain.exitCode, 1);
    // An address printed here would claim a sign-in that the next command could not find.
    EXPECT_TRUE(signInAgain.out.isEmpty()) << signInAgain.out.toStdString();
    EXPECT_TRUE(signInAgain.err.contains(u"Could not write the session store"))
        << signInAgain.err.toStdString();
}

// Makes `path` impossible to delete for this process: a folder without write access for
// other users, the immutable flag for root (where the file system has it). Returns a way
// back, or nothing when neither works here.
std::optional<std::function<void()>> makeUndeletable(const QString& path) {
    // Root ignores permission bits, so the two kinds of user need different means.
    if (::geteuid() != 0) {
        // Deleting a file needs write access to the folder that holds it, not to the file, so the
        // folder's permissions are what is changed. Reading and entering stay allowed, and the
        // sound can still be found.
        const QString folder = QFileInfo(path).absolutePath();
        const auto permissions = QFile::permissions(folder);
        if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
            return std::nullopt;
        return [folder, permissions] { QFile::setPermissions(folder, permissions); };
    }
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    int flags = 0;
    // The flags are read first and the immutable bit is added to them, so other flags of the file
    // survive. The comma expression runs only if the reading worked, and a file system without
    // such flags fails one of the two calls.
    const bool set = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(file);
    if (!set)
        return std::nullopt;
    // Opens the file anew, since the first descriptor is closed by then, and clears the one bit,
    // keeping the other flags as they are at that time.
    return [path] {
        const int again = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        int restored = 0;
        if (again >= 0 && ::ioctl(again, FS_IOC_GETFLAGS, &restored) == 0) {
            restored &= ~FS_IMMUTABLE_FL;
            ::ioctl(again, FS_IOC_SETFLAGS, &restored);
        }
        if (again >= 0)
            ::close(again);
    };
}

TEST_F(CliTest, DeleteThatRemovesNothingFails) {
    const auto quorvel = cli();
    signIn(*quorvel);
    addSound(*quorvel, QStringLiteral("kept"), {{QStringLiteral("user_email"), email}});
    const QString audio = quorvel->library() + QStringLiteral("/kept.wav");
    const auto undo = makeUndeletable(audio);
    // Returns before the command runs, so the test is skipped where a deletion could not be made
    // to fail.
    if (!undo)
        GTEST_SKIP() << "no way to make a file undeletable here";

    // The result is just collected here and the protection lifted right after it, before any
    // check; otherwise the temporary home could not be cleaned up.
    const Result result = quorvel->run({QStringLiteral("delete"), QStringLiteral("kept.wav")});
    (*undo)();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(u"Error deleting audio file: ")) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(audio));
}

TEST_F(CliTest, RenewalThatTheServiceCannotAnswerNowIsShown) {
    test::LoopbackServer service;
    // The status the handler gives to a renewal; the test changes it between cases while the
    // server may be reading it, hence the mutex.
    int refusal = 0;
    std::mutex mutex;
    // Sign-in and renewal use the same address and differ in grant_type: a password gets a
    // session, anything else gets the refusal now in force.
    service.handle("POST", QStringLiteral("/auth/v1/token"), [&](const test::RecordedRequest& in) {
        if (in.query.value(QStringLiteral("grant_type")) == u"password") {
            // A session that is due for renewal at the next start.
            return test::LoopbackServer::json(
                200, R"({"access_token":"a","token_type":"bearer","expires_in":5,)"
                     R"("refresh_token":"r","user":{"id":"u1","email":"ada@example.com"}})");
        }
        const std::lock_guard guard(mutex);
        // An answer that is HTML and not JSON, as a gateway would give. It holds no message to
        // quote, so the expected text for 502 ends after the number.
        if (refusal == 502)
            return test::ScriptedReply{502, "<html>Bad Gateway</html>", "text/html"};
        return test::LoopbackServer::json(refusal, R"({"msg":"Try again later"})");
    });
    // Account and prediction service share one server here and are told apart by path: /auth/v1
    // against /v1.
    const Cli quorvel(service.url(), service.url(QStringLiteral("/v1")), QStringLiteral("key"));
    ASSERT_EQ(quorvel.run(signInArguments(email), "pw\n").exitCode, 0);

    const QList<std::pair<int, QString>> cases = {
        {429, QStringLiteral("The account service is not answering; try again (HTTP 429: Try "
                             "again later)")},
        {500, QStringLiteral("The account service is not answering; try again (HTTP 500: Try "
                             "again later)")},
        {502, QStringLiteral("The account service is not answering; try again (HTTP 502)")},
    };
    for (const auto& [status, text] : cases) {
        {
            // The lock must be released before the companion runs. Held any longer, it would block
            // the handler, and the command would wait for an answer that cannot come.
            const std::lock_guard guard(mutex);
            refusal = status;
        }
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("whoami")},
              QStringList{QStringLiteral("generate"), QStringLiteral("ambient")},
              QStringList{QStringLiteral("list")}}) {
            const Result result = quorvel.run(arguments);
            const std::string what = std::to_string(status) + " " + arguments.first().toStdString();
            EXPECT_EQ(result.exitCode, 1) << what;
            // The whole of standard error is compared, so a further line such as "Not signed in"
            // would fail the case.
            EXPECT_EQ(result.err.trimmed(), text) << what << ": " << result.err.toStdString();
        }
    }
    // The session is kept for a later try, and nothing reached the prediction service.
    EXPECT_TRUE(QFile(quorvel.store()).exists());
    // Renewals go to /auth/v1/token, which does not start with /v1, so they do not disturb this
    // check.
    for (const test::RecordedRequest& request : service.requests())
        EXPECT_FALSE(request.path.startsWith(u"/v1")) << request.path.toStdString();
}

// --again sends what a sidecar says, and a sidecar can be edited: texts the composer would
// not send (too long, control characters) are refused and nothing is sent.
TEST_F(CliTest, AgainRefusesASidecarWhoseTextsBreakTheComposersRules) {
    const auto quorvel = cli();
    signIn(*quorvel);
    // Each sidecar breaks one rule: a prompt of a million letters, a prompt with an escape
    // sequence, and a text to avoid that is one letter over the hundred. The other fields are in
    // order, so the refusal can be put down to that text.
    const QList<std::pair<QString, QJsonObject>> sidecars = {
        {QStringLiteral("long"),
         {{QStringLiteral("prompt"), QString(1'000'000, u'w')},
          {QStringLiteral("stem_type"), QStringLiteral("bass")}}},
        {QStringLiteral("control"),
         {{QStringLiteral("prompt"), QStringLiteral("calm\x1b[2J sea, 90 bpm")},
          {QStringLiteral("stem_type"), QStringLiteral("bass")}}},
        {QStringLiteral("long-avoid"),
         {{QStringLiteral("prompt"), QStringLiteral("calm sea, 90 bpm")},
          {QStringLiteral("stem_type"), QStringLiteral("bass")},
          {QStringLiteral("negative_prompt"), QString(101, u'v')}}},
    };
    for (const auto& [name, sidecar] : sidecars) {
        SCOPED_TRACE(name.toStdString());
        // The loop's element is const, so the owner is added to a copy. Without the signed-in
        // address the sound might be refused for another reason than its texts.
        QJsonObject owned = sidecar;
        owned.insert(QStringLiteral("user_email"), email);
        addSound(*quorvel, name, owned);
        const Result result =
            quorvel->run({QStringLiteral("generate"), QStringLiteral("--again"),
                          quorvel->library() + u'/' + name + QStringLiteral(".wav")});
        EXPECT_EQ(result.exitCode, 2) << result.err.left(300).toStdString();
        EXPECT_TRUE(result.err.contains(u"cannot be made again"))
            << result.err.left(300).toStdString();
    }
}

TEST_F(CliTest, ListShowsStoredTextsSafelyAndJsonExactly) {
    const auto quorvel = cli();
    signIn(*quorvel);
    // Sequences a terminal would act on: one that sets the window title, one for red text, a line
    // break followed by a made-up row, a tab, and U+009B, the single-character form of ESC
    // followed by a bracket.
    const QString hostile = QStringLiteral("\x1b]0;owned\x07\x1b[31mred\r\nfake row\tx\u009b2J");
    const QString endless = QString(100000, u'w');
    addSound(*quorvel, QStringLiteral("hostile"),
             {{QStringLiteral("display_prompt"), hostile},
              {QStringLiteral("key"), QStringLiteral("\x1b[2J")},
              {QStringLiteral("user_email"), email}});
    addSound(*quorvel, QStringLiteral("endless"),
             {{QStringLiteral("display_prompt"), endless}, {QStringLiteral("user_email"), email}});

    const Result table = quorvel->run({QStringLiteral("list")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.split(u'\n', Qt::SkipEmptyParts);
    // The heading and one line for each of the two sounds; a line break let through from the
    // prompt would make it four.
    EXPECT_EQ(lines.size(), 3) << table.out.toStdString();
    for (const QString& line : lines) {
        // The prompt of 100,000 letters has to be shortened to fit this limit.
        EXPECT_LT(line.size(), 200) << line.left(200).toStdString();
        // This category covers ESC, BEL, tab and U+009B alike, so the check does not depend on a
        // list of known sequences.
        for (const QChar character : line)
            EXPECT_NE(character.category(), QChar::Other_Control) << line.toStdString();
    }
    EXPECT_TRUE(table.out.contains(QStringLiteral("\\x1b]0;owned\\x07\\x1b[31mred\\r\\nfake")))
        << table.out.toStdString();

    const Result json = quorvel->run({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QStringList prompts;
    for (const QJsonValue& sound : QJsonDocument::fromJson(json.out.toUtf8()).array())
        prompts.append(sound[u"prompt"].toString());
    // The JSON listing is for programs and must give back the text unchanged and at full length,
    // in contrast to the table. The sidecar holds it as display_prompt, the listing as prompt.
    EXPECT_TRUE(prompts.contains(hostile));
    EXPECT_TRUE(prompts.contains(endless));
}

TEST_F(CliTest, GenerateKeepsTheComposersRulesForTheDescription) {
    test::LoopbackServer recorder;
    const Cli quorvel(authURL, recorder.url(QStringLiteral("/v1")), QStringLiteral("key"));
    // Signed in on purpose: otherwise generate would be refused with 2 for lack of a session, and
    // the cases below would prove nothing about the text.
    signIn(quorvel);
    // 99 letters and one letter with a combining accent are 100 characters.
    const QString hundred = QString(99, u'a') + QStringLiteral("e\u0301");
    EXPECT_EQ(
        quorvel.run({QStringLiteral("generate"), hundred, QStringLiteral("--dry-run")}).exitCode,
        0);
    for (const QString& text : {QString(), QStringLiteral("  \t "), hundred + u'b'}) {
        // The rules apply with and without --dry-run, so a dry run does not approve a text that
        // the real run would turn down.
        for (const bool dryRun : {true, false}) {
            QStringList arguments{QStringLiteral("generate"), text};
            if (dryRun)
                arguments.append(QStringLiteral("--dry-run"));
            const Result result = quorvel.run(arguments);
            EXPECT_EQ(result.exitCode, 2) << text.toStdString();
            EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
            EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        }
    }
    EXPECT_TRUE(recorder.requests().isEmpty());
}

// Text from outside the program reaches the terminal escaped, whichever way it comes: a
// service's message, a stored sidecar, the description echoed back. A description holding
// a control character other than a tab or line break is refused; those two are sent as
// spaces.
TEST_F(CliTest, OutsideTextIsEscapedBeforeItReachesTheTerminal) {
    // Besides the title sequence this holds a carriage return and a backspace, which can overwrite
    // what was printed, and U+202E, which reverses the direction of the text after it.
    const QString hostile = QStringLiteral("\x1b]0;owned\x07\r\b\u202egnp.exe");
    test::LoopbackServer service;
    service.reply("GET", QStringLiteral("/v1/models/google/lyria-2"),
                  test::LoopbackServer::json(200, R"({"latest_version":{"id":"v1"}})"));
    // The service refuses the creation and repeats the hostile text in its explanation, which is
    // how it gets into the companion's error message.
    service.reply("POST", QStringLiteral("/v1/predictions"),
                  test::LoopbackServer::json(
                      422, QJsonDocument(QJsonObject{{QStringLiteral("detail"), hostile}})
                               .toJson(QJsonDocument::Compact)));
    Cli quorvel(authURL, service.url(QStringLiteral("/v1")), QStringLiteral("key"));
    signIn(quorvel);
    addSound(quorvel, QStringLiteral("reversed"),
             {{QStringLiteral("display_prompt"), hostile}, {QStringLiteral("user_email"), email}});

    const QString escaped = QStringLiteral("\\x1b]0;owned\\x07\\r\\x08\\u202egnp.exe");
    // A command that shows outside text, the exit code it must end with, and the exact piece of
    // output expected.
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString shown; // in standard output or error, exactly so
    };
    const QList<Case> cases = {
        {"a service's message", {QStringLiteral("generate"), QStringLiteral("calm")}, 1, escaped},
        {"a sidecar's text", {QStringLiteral("list")}, 0, escaped},
        {"a description with controls",
         {QStringLiteral("generate"), QStringLiteral("calm\x1b[2Jsea\x7f"),
          QStringLiteral("--dry-run")},
         2,
         QStringLiteral("calm\\x1b[2Jsea\\x7f")},
        {"tabs and line breaks are spaces",
         {QStringLiteral("generate"), QStringLiteral("calm\tsea\nnight"),
          QStringLiteral("--dry-run")},
         0,
         QStringLiteral("calm sea night, 120 bpm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = quorvel.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        // The two streams are joined because the text arrives on standard error when a command
        // fails and on standard output in a listing.
        const QString shown = result.out + result.err;
        EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
        // Line breaks are allowed since the companion ends its own lines with them. U+202E is
        // tested by number because Unicode files it under format characters, not control
        // characters.
        for (const QChar character : shown) {
            EXPECT_TRUE(character == u'\n' || (character.category() != QChar::Other_Control &&
                                               character != QChar(0x202E)))
                << shown.toStdString();
        }
    }
    // Only the service's message was asked for: the refused description sent nothing.
    EXPECT_EQ(service.count(QStringLiteral("/v1/predictions")), 1);
}

} // namespace

// render writes the sound at the asked tempo and key, named for them, from what its sidecar
// says of it; without a tempo of its own the sound keeps its length and the user is told.
TEST_F(CliTest, RenderWritesTheSoundAtTheAskedTempoAndKey) {
    const auto quorvel = cli();
    QTemporaryDir folder;
    const QString sound = folder.filePath(QStringLiteral("techno_bass.wav"));
    // Two seconds of sound, 96,000 frames at 48,000 a second in two channels; the constant level
    // suffices because length and tempo are what is checked.
    test::writeAudio(sound, test::AudioData::constant(48000, 2, 96000, 0.25f));
    test::writeBytes(SoundSidecar::pathFor(sound),
                     R"({"prompt":"techno, Fm, 128 bpm","bpm":128,"key":"Fm","stem_type":"bass"})");

    const Result result = quorvel->run({QStringLiteral("render"), sound, QStringLiteral("--bpm"),
                                        QStringLiteral("124"), QStringLiteral("--key"),
                                        QStringLiteral("Am"), QStringLiteral("-o"), folder.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString written = folder.filePath(QStringLiteral("techno_bass_124bpm_Em.wav"));
    EXPECT_EQ(result.out, written + u'\n');
    const auto audio = test::readAudio(written);
    ASSERT_TRUE(audio);
    // Going from 128 to 124 bpm makes the sound longer: 96,000 × 128 / 124 is 99,096.77, rounded
    // to 99,097 frames.
    EXPECT_EQ(audio->audio.frames(), std::llround(96000.0 * 128 / 124));
    const auto riff = test::readRiff(written);
    // Both the file's structure and its "acid" chunk have to be there before the tempo is read out
    // of it.
    ASSERT_TRUE(riff && riff->find("acid"));
    EXPECT_FLOAT_EQ(test::parseAcid(riff->find("acid")->payload)->tempo, 124.0f);

    const QString bare = folder.filePath(QStringLiteral("bare.wav"));
    // Written without a sidecar, so nothing tells the companion its tempo.
    test::writeAudio(bare, test::AudioData::constant(48000, 1, 4800, 0.25f));
    const QString out = folder.filePath(QStringLiteral("out.wav"));
    // Here -o names a file and not a folder, so the result is expected under exactly that name. A
    // missing tempo is not an error: the command exits with 0, says so, and the 4,800 frames stay
    // as they were.
    const Result untimed = quorvel->run({QStringLiteral("render"), bare, QStringLiteral("--bpm"),
                                         QStringLiteral("90"), QStringLiteral("-o"), out});
    EXPECT_EQ(untimed.exitCode, 0) << untimed.err.toStdString();
    EXPECT_TRUE(untimed.err.contains(QStringLiteral("bare.wav has no known tempo")));
    EXPECT_EQ(test::readAudio(out)->audio.frames(), 4800);

    // Three usage errors: a tempo out of range, a key that is not recognised, and no -o to say
    // where the result should go.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("render"), sound, QStringLiteral("--bpm"),
                      QStringLiteral("300"), QStringLiteral("-o"), out},
          QStringList{QStringLiteral("render"), sound, QStringLiteral("--bpm"),
                      QStringLiteral("120"), QStringLiteral("--key"), QStringLiteral("H"),
                      QStringLiteral("-o"), out},
          QStringList{QStringLiteral("render"), sound, QStringLiteral("--bpm"),
                      QStringLiteral("120")}})
        EXPECT_EQ(quorvel->run(wrong).exitCode, 2) << wrong.join(u' ').toStdString();
}
