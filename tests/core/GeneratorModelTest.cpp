/*
 * Drives an AudioGeneratorViewModel through whole runs: prompt and stems go in, a generation and a
 * separation are requested over HTTP from a loopback server, and the chosen stems end up as WAV
 * files with JSON sidecars in a temporary folder. The fixture owns the server, the folder and the
 * model; serveRun scripts a successful exchange, and a test then replaces single answers to fail,
 * delay or hold one stage. A run proceeds outside the test's own calls, so the tests wait on
 * signals or on the server's request counts before they check anything. Answers have to be
 * scripted before generateAudio is called, and a replacement has to come after serveRun, which
 * registers the same routes.
 */
#include "core/AudioGeneratorViewModel.h"
#include "core/SoundSidecar.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <future>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using test::LoopbackServer;

namespace {

// Owner of the runs in these tests. The address ends up in each stored sidecar and decides whose
// sounds the model lists.
const QString user = QStringLiteral("ada@example.com");

// A stereo 48 kHz WAV file: a quarter of silence, half at `level`, a quarter of silence.
QByteArray wavBytes(qint64 frames, float level) {
    // The directory and the file in it are deleted when this function returns, so the bytes are
    // read back before that and only they leave.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.wav"));
    auto audio = test::AudioData::constant(48000, 2, frames);
    // Integer division sets the bounds: 48000 frames give the loud part from frame 12000 up to,
    // but not including, 36000, which is half a second with a quarter second of silence on each
    // side.
    for (auto& channel : audio.channels)
        std::fill(channel.begin() + frames / 4, channel.begin() + 3 * frames / 4, level);
    test::writeAudio(path, audio);
    return test::fileBytes(path);
}

// A run's model with real clients pointed at a loopback fake of the prediction service that
// serves both the generation and the separation exchange.
class GeneratorModelTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the model goes before the folder it stores into
    // and before the server it talks to.
    test::ReplicateFake fake;
    QTemporaryDir documents;
    // A child of the temporary directory that nothing has created yet, which lets a test put a
    // plain file in its place. It is built from `documents` and so has to be declared after it.
    QString folder = documents.filePath(QStringLiteral("Quorvel"));
    std::unique_ptr<AudioGeneratorViewModel> model;
    // One second at 48 kHz. The bytes are kept because the same ones are served as the generated
    // mix and later looked for in the upload to the separation.
    const QByteArray mixBytes = wavBytes(48000, 0.5f);

    // A pause of one millisecond between polls keeps ordinary runs short. Tests that need a run to
    // linger replace the model with one that has a longer pause.
    void SetUp() override { model = makeModel(std::chrono::milliseconds(1)); }

    // Both services get the same pause, so a test cannot slow down one stage alone by this value;
    // it scripts the statuses for that. Each model made here works on the same folder, so a
    // replacement finds what an earlier one stored.
    std::unique_ptr<AudioGeneratorViewModel> makeModel(std::chrono::milliseconds pause) {
        return std::make_unique<AudioGeneratorViewModel>(
            std::make_shared<ReplicateAPIService>(nullptr, pause),
            std::make_shared<DemucsAPIService>(nullptr, pause), SoundLibrary(folder));
    }

    // Generation answers with a loud mix; separation with the four stems named here.
    void serveRun(const QStringList& stems = {QStringLiteral("vocals"), QStringLiteral("drums"),
                                              QStringLiteral("bass"), QStringLiteral("other")}) {
        // Everything one successful run asks for is registered here: the two model versions, the
        // creation of both predictions, the upload of the mix, the status polls and the downloads.
        auto& server = fake.server();
        const QString mix = fake.serveFile(QStringLiteral("mix.wav"), mixBytes);
        fake.serveModel(QStringLiteral("google/lyria-2"), "gen-v");
        fake.serveModel(QStringLiteral("ryan5453/demucs"), "sep-v");
        // Both predictions are created at the same address, so the body has to tell them apart:
        // one that contains "htdemucs" is the separation. The id returned picks the status script
        // that the run polls next, "sep" or "gen".
        server.handle("POST", fake.api(QStringLiteral("/predictions")),
                      [](const test::RecordedRequest& request) {
                          const bool separation = request.body.contains("htdemucs");
                          return LoopbackServer::json(201, separation ? R"({"id":"sep"})"
                                                                      : R"({"id":"gen"})");
                      });
        server.reply("POST", fake.api(QStringLiteral("/files")),
                     LoopbackServer::json(201, R"({"urls":{"get":"https://files.example/up"}})"));
        // The first poll finds the generation still processing, so even the plain run goes through
        // a poll pause before it gets the address of the mix.
        fake.serveStatuses(QStringLiteral("gen"),
                           {R"({"status":"processing"})",
                            R"({"status":"succeeded","output":")" + mix.toUtf8() + "\"}"});
        // The separation's output is an object from stem name to download address. The stems are
        // served at level 0.25 and the mix at 0.5, so their bytes differ.
        QJsonObject output;
        for (const QString& stem : stems)
            output.insert(stem,
                          fake.serveFile(stem + QStringLiteral(".wav"), wavBytes(48000, 0.25f)));
        fake.serveStatuses(QStringLiteral("sep"),
                           {R"({"status":"succeeded","output":)" +
                            QJsonDocument(output).toJson(QJsonDocument::Compact) + "}"});
    }

    // Status answer for a generation that is finished at `path`. It only builds the address; the
    // file itself must already be served, as serveRun does for the mix.
    QByteArray succeededWith(const QString& path) {
        return R"({"status":"succeeded","output":")" + fake.server().url(path).toUtf8() + "\"}";
    }

    // Stems are toggled, not set: one that is already chosen is taken out again. A test that
    // composes twice on one model has to undo its choice in between.
    void compose(const QString& text, const QList<StemType>& stems) {
        model->updatePromptWithBPM(text);
        for (const StemType stem : stems)
            model->toggleStem(stem);
    }

    // Runs until the model reports the end of its run.
    void runToEnd() {
        // The spy is connected before the run starts, and its wait runs the event loop, through
        // which the model gets word of the run's progress. The limit is 20 seconds. A failed
        // assertion here leaves only this helper, not the test that called it.
        QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
        model->generateAudio();
        ASSERT_TRUE(finished.wait(20000));
    }

    // Hidden files are included so that a leftover under a hidden name is noticed too. A folder
    // that was never made gives an empty list.
    QStringList folderEntries() const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(GeneratorModelTest, GuardsStartNothing) {
    // The two refusals differ: without a prompt the model stays silent, while without a stem it
    // sets an error message. The spy proves the silence of the first.
    QSignalSpy error(model.get(), &AudioGeneratorViewModel::errorMessageChanged);
    model->generateAudio(); // no prompt composed yet
    EXPECT_EQ(error.count(), 0);
    EXPECT_FALSE(model->isGenerating());

    model->updatePromptWithBPM(QStringLiteral("dark techno"));
    model->generateAudio(); // no stem chosen
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Please select at least one stem"));
    EXPECT_FALSE(model->isGenerating());
    // Checked after both refusals, so it covers them together: neither got as far as a request.
    EXPECT_TRUE(fake.server().requests().isEmpty());

    // Choosing the same stem twice cancels out, which leaves the selection empty instead of
    // holding drums twice.
    model->toggleStem(StemType::drums);
    model->toggleStem(StemType::drums);
    EXPECT_TRUE(model->selectedStems().isEmpty());
}

TEST_F(GeneratorModelTest, AWholeRunStoresTheChosenStems) {
    serveRun();
    model->setCurrentUserEmail(user);
    model->setSelectedKey(MusicalKey::fSharpMinor);
    model->setBpm(128);
    compose(QStringLiteral("dark techno"), {StemType::bass, StemType::vocals});
    // The composed prompt is the text, the key and the tempo joined by commas. This full form is
    // what is generated, while the file names further down carry only the text, as "dark-techno".
    ASSERT_EQ(model->prompt(), QStringLiteral("dark techno, F#m, 128 bpm"));
    QSignalSpy loaded(model.get(), &AudioGeneratorViewModel::savedFilesLoaded);
    ASSERT_TRUE(loaded.wait(20000)); // the first listing of the library lands

    // Recording starts after the first listing has landed. Otherwise that listing's change could
    // be the first entry, and the check for the placeholder would look at the wrong list.
    QList<QList<AudioFile>> lists;
    QObject::connect(model.get(), &AudioGeneratorViewModel::savedAudioFilesChanged,
                     [&] { lists.append(model->savedAudioFiles()); });
    model->generateAudio();
    EXPECT_TRUE(model->isGenerating());
    EXPECT_EQ(model->generatingPrompt(), QStringLiteral("dark techno, F#m, 128 bpm"));
    // This spy may be made after the start because the end of a run is reported from the event
    // loop, which first runs in the wait below.
    QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
    ASSERT_TRUE(finished.wait(20000));

    // The placeholder came first and went last.
    ASSERT_GE(lists.size(), 2);
    // The library was empty, so the placeholder is alone in the first list. It already carries the
    // run's tempo and key but has no address, since no file exists yet.
    ASSERT_EQ(lists.first().size(), 1);
    EXPECT_EQ(lists.first().first().fileName, QStringLiteral("processing..."));
    EXPECT_EQ(lists.first().first().bpm, 128);
    EXPECT_EQ(lists.first().first().key, QStringLiteral("F#m"));
    EXPECT_TRUE(lists.first().first().url.isEmpty());

    const auto files = model->savedAudioFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].fileName.startsWith(u"dark-techno_bass_"));
    EXPECT_TRUE(files[1].fileName.startsWith(u"dark-techno_vocals_"));
    EXPECT_EQ(files[1].prompt, QStringLiteral("dark techno - Vocals"));
    EXPECT_EQ(files[1].userEmail, user);
    // With two stems stored, the address offered as the result is that of the vocals, the second
    // entry, and not that of the list's head.
    EXPECT_EQ(model->generatedAudioURL(), files[1].url);
    EXPECT_FALSE(model->isGenerating());
    EXPECT_TRUE(model->generatingPrompt().isEmpty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // Exactly two sounds with their sidecars; the temporary copy is gone.
    const QStringList entries = folderEntries();
    // Two WAV files and two JSON sidecars make four entries. The names are printed on failure to
    // show which one is extra or absent.
    EXPECT_EQ(entries.size(), 4) << entries.join(u' ').toStdString();
    EXPECT_EQ(entries.filter(QStringLiteral("_temp")).size(), 0);
    // Only the chosen parts were fetched.
    for (const char* stem : {"vocals", "drums", "bass", "other"}) {
        // The separation offers four addresses, but this run asked for two: vocals and bass are
        // downloaded once each, drums and other not at all.
        const bool chosen = qstrcmp(stem, "vocals") == 0 || qstrcmp(stem, "bass") == 0;
        EXPECT_EQ(fake.server().count(QStringLiteral("/files/%1.wav").arg(QLatin1String(stem))),
                  chosen ? 1 : 0)
            << stem;
    }
    // The sidecar sits beside its sound under the same name with another extension. If it cannot
    // be opened the object is empty, and the checks below fail on their values.
    const auto sidecar = QJsonDocument::fromJson([&] {
                             QFile file(files[0].url.toLocalFile().replace(
                                 QStringLiteral(".wav"), QStringLiteral(".json")));
                             return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                         }())
                             .object();
    EXPECT_EQ(sidecar.value(u"stem_type").toString(), QStringLiteral("bass"));
    EXPECT_EQ(sidecar.value(u"key").toString(), QStringLiteral("F#m"));
    EXPECT_EQ(sidecar.value(u"bpm").toInt(), 128);

    // The separation was handed the temporary copy of the generated mix.
    const auto uploads = fake.server().requestsTo(fake.api(QStringLiteral("/files")));
    // One upload serves both stems. The body is searched for the mix, not compared with it,
    // because an upload may wrap the file in other data.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].body.contains(mixBytes));

    // A reload lists the same sounds in the same order.
    loaded.clear();
    // Setting the same user again would not reload, so the user is cleared and set back. Both
    // calls come before the event loop runs, so the second overtakes the listing that the first
    // one asked for.
    model->setCurrentUserEmail(std::nullopt);
    model->setCurrentUserEmail(user);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(loaded.count(), 1); // the listing for no user was dropped
    ASSERT_EQ(model->savedAudioFiles().size(), 2);
    EXPECT_EQ(model->savedAudioFiles()[0].fileName, files[0].fileName);
}

TEST_F(GeneratorModelTest, FailuresAreShownAndLeaveTheModelIdle) {
    struct Row {
        const char* name;
        std::function<void()> breakIt;
        QString expected;
    };
    // The order of the rows matters: the last one leaves a plain file where the sound folder
    // belongs, and a run after it could store nothing.
    const QList<Row> rows = {
        {"generation",
         [&] {
             fake.server().reply("GET", fake.api(QStringLiteral("/models/google/lyria-2")),
                                 LoopbackServer::json(500, "down"));
         },
         QStringLiteral("Error: Failed to get model version: HTTP 500: down")},
        {"separation",
         [&] {
             fake.server().reply("POST", fake.api(QStringLiteral("/files")),
                                 LoopbackServer::json(502, "bad"));
         },
         // Paid for already: the run is kept to be resumed, and says so.
         QStringLiteral("Error: Failed to upload audio file: HTTP 502: bad. The run is kept and "
                        "can be resumed: it goes on when Quorvel starts next, or with quorvel-cli "
                        "resume.")},
        {"copy",
         [&] {
             // A file where the sound folder should be: the folder cannot be made, the copy fails.
             QDir(folder).removeRecursively();
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         QString()},
    };
    for (const auto& row : rows) {
        // Registers the good answers again, so that the answer broken by the row before does not
        // carry over and each row fails at its own stage.
        serveRun();
        row.breakIt();
        compose(QStringLiteral("ambient"), {StemType::other});
        runToEnd();
        ASSERT_TRUE(model->errorMessage().has_value()) << row.name;
        // An empty expectation stands for a message of which only the "Error: " prefix is checked.
        if (row.expected.isEmpty())
            EXPECT_TRUE(model->errorMessage()->startsWith(u"Error: ")) << row.name;
        else
            EXPECT_EQ(model->errorMessage()->toStdString(), row.expected.toStdString()) << row.name;
        EXPECT_FALSE(model->isGenerating()) << row.name;
        EXPECT_TRUE(model->generatingPrompt().isEmpty()) << row.name;
        EXPECT_TRUE(model->savedAudioFiles().isEmpty()) << row.name; // placeholder gone
        EXPECT_EQ(model->generatedAudioURL(), std::nullopt) << row.name;
        // Takes the stem out again. Without this, the next compose would toggle it off, and the
        // run would be refused for having no stem instead of reaching the failure under test.
        model->toggleStem(StemType::other);
    }
}

TEST_F(GeneratorModelTest, ChangingTheUserReloadsOnlyOnRealChanges) {
    QSignalSpy lists(model.get(), &AudioGeneratorViewModel::savedAudioFilesChanged);
    QSignalSpy loaded(model.get(), &AudioGeneratorViewModel::savedFilesLoaded);
    // Sets a user and returns how often the saved list was announced as changed because of it: one
    // for a real change, none for a repeat. The user before the call comes from the model itself.
    const auto reloadsAfter = [&](const std::optional<QString>& email) {
        lists.clear();
        // Compared before the setter runs, since afterwards the two are equal. It decides whether
        // to wait: a repeated user loads nothing, and a wait would run into its 20 second limit.
        const bool changes = email != model->currentUserEmail();
        model->setCurrentUserEmail(email);
        if (changes) {
            EXPECT_TRUE(loaded.wait(20000));
        }
        // Delivers anything still queued, so that a second, superfluous announcement would be
        // counted too.
        QCoreApplication::processEvents();
        return lists.count();
    };
    EXPECT_EQ(reloadsAfter(user), 1);
    EXPECT_EQ(reloadsAfter(user), 0);
    EXPECT_EQ(reloadsAfter(QStringLiteral("grace@example.com")), 1);
    // Having no user is a state of its own: going from an address to none reloads once, and going
    // from none to none does not.
    EXPECT_EQ(reloadsAfter(std::nullopt), 1);
    EXPECT_EQ(reloadsAfter(std::nullopt), 0);
}

TEST_F(GeneratorModelTest, StoppingARunDuringAPollPause) {
    serveRun();
    // The generation succeeds on its first poll, so it never pauses. The separation then stays at
    // processing, which puts the pause under test in the second stage.
    fake.serveStatuses(QStringLiteral("gen"), {succeededWith(QStringLiteral("/files/mix.wav"))});
    fake.serveStatuses(QStringLiteral("sep"), {R"({"status":"processing"})"});
    // With an hour between polls, the run can only end within the 20 seconds allowed below if
    // stopping interrupts the pause itself.
    model = makeModel(std::chrono::hours(1));
    model->setCurrentUserEmail(user);
    compose(QStringLiteral("dub"), {StemType::drums});
    QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
    model->generateAudio();
    // Once the separation has been polled, the generated mix is behind the run and the long pause
    // is next. Stopping earlier would test another stage.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.server().count(fake.api(QStringLiteral("/predictions/sep"))) > 0; },
        20000));
    model->stopGeneration();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Error: Cancelled"));
    EXPECT_FALSE(model->isGenerating());
    EXPECT_TRUE(model->savedAudioFiles().isEmpty());
    // The separation works from a temporary copy of the mix, so an empty folder shows that a
    // cancelled run removes that copy and stores no stem.
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(u' ').toStdString();
}

// The composer keeps every run it started by id, each until its own end: it is generating
// while any of them goes, shows the prompt of the latest, and Stop asks the latest.
TEST_F(GeneratorModelTest, EachRunStartedCountsUntilItsOwnEnd) {
    serveRun();
    // Neither run can finish by itself: the generation never leaves processing, and the pause set
    // below is an hour. Each ends only by being stopped.
    fake.serveStatuses(QStringLiteral("gen"), {R"({"status":"processing"})"});
    model = makeModel(std::chrono::hours(1));
    model->setCurrentUserEmail(user);
    QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
    compose(QStringLiteral("dub"), {StemType::drums});
    model->generateAudio();
    // Kept because the composer's prompt is about to change. After the second run stops, the
    // prompt shown has to fall back to this one.
    const QString first = model->prompt();
    model->updatePromptWithBPM(QStringLiteral("garage"));
    // The stems are not toggled again: drums is still chosen, so the second run passes the same
    // guard as the first.
    model->generateAudio();
    ASSERT_EQ(model->runsInProgress().size(), 2);
    EXPECT_EQ(model->generatingPrompt(), model->prompt());
    // Both runs get the id "gen" and poll the same address. With an hour between polls each asks
    // once, so two requests mean that both have reached their pause.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.server().count(fake.api(QStringLiteral("/predictions/gen"))) >= 2; },
        20000));

    model->stopGeneration();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Error: Cancelled"));
    EXPECT_TRUE(model->isGenerating()) << "the first run goes on";
    EXPECT_EQ(model->runsInProgress().size(), 1);
    EXPECT_EQ(model->generatingPrompt(), first);

    // The garage run has ended, so the dub run is now the latest one left, and the same call
    // reaches it.
    model->stopGeneration();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(model->isGenerating());
    EXPECT_TRUE(model->generatingPrompt().isEmpty());
    // Two runs, two ends: stopping one did not report the other as finished as well.
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(GeneratorModelTest, DestroyingTheModelDuringARunKeepsItsStems) {
    serveRun();
    // Two unfinished polls with a pause of 20 milliseconds after each keep the run busy while the
    // model is destroyed right after the start.
    fake.serveStatuses(QStringLiteral("gen"),
                       {R"({"status":"processing"})", R"({"status":"processing"})",
                        succeededWith(QStringLiteral("/files/mix.wav"))});
    model = makeModel(std::chrono::milliseconds(20));
    model->setCurrentUserEmail(user);
    compose(QStringLiteral("garage"), {StemType::vocals, StemType::other});
    model->generateAudio();
    model.reset(); // the composer went away mid-run
    // The run goes on and stores both stems; its hand-offs to the gone model are dropped.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return folderEntries().filter(QStringLiteral(".json")).size() == 2; }, 20000));
    // The files can be there before the run's last messages are delivered. Running the event loop
    // now gives those meant for the destroyed model their chance to arrive, so a message that
    // still reached it would show up here.
    QCoreApplication::processEvents();
    EXPECT_EQ(folderEntries().filter(QStringLiteral(".json")).size(), 2);
    EXPECT_EQ(folderEntries().filter(QStringLiteral("_temp")).size(), 0);
}

TEST_F(GeneratorModelTest, ARunStoresItsStemsForTheUserWhoStartedIt) {
    struct Row {
        const char* name;
        std::optional<QString> next;
    };
    const Row rows[] = {{"sign-out", std::nullopt},
                        {"another user signs in", QStringLiteral("grace@example.com")}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows use the same fixture, so each starts without the sounds of the one before and
        // with a model that has no user yet.
        QDir(folder).removeRecursively();
        model = makeModel(std::chrono::milliseconds(1));
        serveRun();
        // The separation answers only once the session has changed.
        std::promise<void> gate;
        // A shared future can be copied into the handler and waited on by more than one request,
        // which a plain future would not allow.
        const std::shared_future<void> opened = gate.get_future().share();
        // The addresses point to files that serveRun has already served, so only the status answer
        // is replaced, not the downloads.
        QJsonObject output;
        for (const QString& stem : {QStringLiteral("vocals"), QStringLiteral("other")})
            output.insert(stem, fake.server().url(QStringLiteral("/files/%1.wav").arg(stem)));
        const QByteArray separated = R"({"status":"succeeded","output":)" +
                                     QJsonDocument(output).toJson(QJsonDocument::Compact) + "}";
        // Replaces the status script that serveRun registered for the separation, so it has to
        // come after that call.
        fake.server().handle("GET", fake.api(QStringLiteral("/predictions/sep")),
                             [opened, separated](const test::RecordedRequest&) {
                                 // Holds the answer until the test opens the gate, but for 20
                                 // seconds at most, so the server is not blocked for good if the
                                 // test stops early.
                                 opened.wait_for(20s);
                                 return LoopbackServer::json(200, separated);
                             });

        model->setCurrentUserEmail(user);
        compose(QStringLiteral("garage"), {StemType::vocals, StemType::other});
        QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
        model->generateAudio();
        // The request is counted when it arrives, while its answer is still held at the gate. From
        // here on the run is in its separation, so the change of user falls in the middle of it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return fake.server().count(fake.api(QStringLiteral("/predictions/sep"))) > 0; },
            20000));
        QSignalSpy loaded(model.get(), &AudioGeneratorViewModel::savedFilesLoaded);
        model->setCurrentUserEmail(row.next);
        gate.set_value();
        ASSERT_TRUE(finished.wait(20000));
        // Losing its user's session neither cancels the run nor makes it fail.
        EXPECT_EQ(model->errorMessage(), std::nullopt);

        const QStringList sidecars = QDir(folder).entryList({QStringLiteral("*.json")});
        ASSERT_EQ(sidecars.size(), 2);
        // The sidecar names the owner. It has to be the user at the start of the run, not whoever
        // is signed in when the files are written.
        for (const QString& name : sidecars) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(
                QJsonDocument::fromJson(file.readAll()).object().value(u"user_email").toString(),
                user)
                << name.toStdString();
        }
        // The list now belongs to the session's user and shows none of them; the user who
        // made them finds both on the way back.
        if (loaded.isEmpty()) {
            // The new user's listing may have landed already while the test waited for the run's
            // end. A wait counts only signals that come after it begins, so it is made only if
            // none was recorded.
            ASSERT_TRUE(loaded.wait(20000));
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(model->savedAudioFiles().isEmpty());
        // Clears the record before the user returns, so that the listing waited for next is the
        // returning user's.
        loaded.clear();
        model->setCurrentUserEmail(user);
        ASSERT_TRUE(loaded.wait(20000));
        EXPECT_EQ(model->savedAudioFiles().size(), 2);
    }
}

// What the user changes after Create belongs to the next run: the files, the sidecars and
// the set of stored stems are those asked for when Create was pressed.
TEST_F(GeneratorModelTest, ChoicesMadeAfterCreateLeaveTheRunAsAsked) {
    serveRun();
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    QJsonObject output;
    // All four stems are offered, so the separation's answer does not limit what is stored; the
    // run's own choice does.
    for (const QString& stem : {QStringLiteral("vocals"), QStringLiteral("drums"),
                                QStringLiteral("bass"), QStringLiteral("other")})
        output.insert(stem, fake.server().url(QStringLiteral("/files/%1.wav").arg(stem)));
    const QByteArray separated = R"({"status":"succeeded","output":)" +
                                 QJsonDocument(output).toJson(QJsonDocument::Compact) + "}";
    fake.server().handle("GET", fake.api(QStringLiteral("/predictions/sep")),
                         [opened, separated](const test::RecordedRequest&) {
                             opened.wait_for(20s);
                             return LoopbackServer::json(200, separated);
                         });
    model->setCurrentUserEmail(user);
    model->setSelectedKey(MusicalKey::fSharpMinor);
    model->setBpm(128);
    compose(QStringLiteral("dark techno"), {StemType::bass, StemType::vocals});
    QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
    model->generateAudio();

    // Toggling each case inverts the selection: bass and vocals go out, and the stems that were
    // not chosen come in. A second call inverts it again.
    const auto changeEverything = [&](const QString& text, double bpm, MusicalKey key) {
        model->setBpm(bpm);
        model->setSelectedKey(key);
        model->updatePromptWithBPM(text);
        for (const StemType stem : StemType::allCases())
            model->toggleStem(stem);
    };
    // The first change comes straight after the start, before the event loop has run, and the
    // second while the separation is held at the gate. A run that read the composer late in either
    // stage would pick up a wrong tempo, key or text.
    changeEverything(QStringLiteral("soft piano"), 90, MusicalKey::cMajor);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.server().count(fake.api(QStringLiteral("/predictions/sep"))) > 0; },
        20000));
    changeEverything(QStringLiteral("hard trance"), 150, MusicalKey::aMinor);
    gate.set_value();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The sidecars are read in name order, and the stem follows the text in the name, so
    // "dark-techno_bass_" comes before "dark-techno_vocals_" and the list can be compared as it
    // is.
    QStringList stems;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(u"dark-techno_"));
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject sidecar = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(sidecar.value(u"prompt").toString(), QStringLiteral("dark techno, F#m, 128 bpm"));
        EXPECT_EQ(sidecar.value(u"bpm").toInt(), 128);
        EXPECT_EQ(sidecar.value(u"key").toString(), QStringLiteral("F#m"));
        stems.append(sidecar.value(u"stem_type").toString());
    }
    EXPECT_EQ(stems, QStringList({QStringLiteral("bass"), QStringLiteral("vocals")}));
    // The composer holds the last choices for the next run.
    EXPECT_EQ(model->prompt(), QStringLiteral("hard trance, Am, 150 bpm"));
}

// The generation request of each run, as the service receives it: the negative prompt only
// when there is one, always a seed (random, locked, or new for Again), and what the sidecars
// keep of it. Again asks for the stored sound's whole request once more.
TEST_F(GeneratorModelTest, TheGenerationRequestCarriesAvoidAndSeed) {
    serveRun();
    model->setCurrentUserEmail(user);
    model->setSelectedKey(MusicalKey::fSharpMinor);
    model->setBpm(128);
    compose(QStringLiteral("dark techno"), {StemType::drums, StemType::bass});
    QSignalSpy loaded(model.get(), &AudioGeneratorViewModel::savedFilesLoaded);
    ASSERT_TRUE(loaded.wait(20000));

    // The "input" of the generation created last, and the sidecar of the newest sound.
    const auto lastInput = [&] {
        // Creations of both kinds are recorded under one address. Those of the separation are
        // skipped, and each later generation overwrites the one before, so the last remains.
        QJsonObject input;
        for (const auto& request :
             fake.server().requestsTo(fake.api(QStringLiteral("/predictions")))) {
            if (!request.body.contains("htdemucs"))
                input = QJsonDocument::fromJson(request.body)[u"input"].toObject();
        }
        return input;
    };
    const auto newestSidecar = [&] {
        // The list has the newest sound first. An empty library gives no sidecar, which the
        // callers check before they read from it.
        const QList<AudioFile> sounds = model->savedAudioFiles();
        return sounds.isEmpty()
                   ? std::optional<SoundSidecar>()
                   : SoundSidecar::read(SoundSidecar::pathFor(sounds.first().url.toLocalFile()));
    };

    struct Row {
        const char* name;
        std::function<void()> choose;
        std::optional<QString> negativePrompt; // as sent
        std::optional<qint64> seed;            // as sent, when known beforehand
    };
    // The rows build on each other, as nothing is reset in between. The fourth still has the blank
    // text to avoid from the third and therefore sends none, and the fifth still has the seed
    // locked in the fourth.
    const Row rows[] = {
        {"nothing to avoid, a random seed", [] {}, std::nullopt, std::nullopt},
        {"something to avoid", [&] { model->setAvoidText(QStringLiteral("  no vocals ")); },
         QStringLiteral("no vocals"), std::nullopt},
        {"white space only avoids nothing", [&] { model->setAvoidText(QStringLiteral("  ")); },
         std::nullopt, std::nullopt},
        {"a locked seed", [&] { model->lockSeed(42); }, std::nullopt, 42},
        {"the lock holds for the next run", [&] { model->setAvoidText(QStringLiteral("hiss")); },
         QStringLiteral("hiss"), 42},
    };
    QList<qint64> randomSeeds;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.choose();
        runToEnd();
        ASSERT_EQ(model->errorMessage(), std::nullopt);
        const QJsonObject input = lastInput();
        EXPECT_EQ(input.value(u"prompt").toString(), QStringLiteral("dark techno, F#m, 128 bpm"));
        // Checks the presence of the field by itself, since reading an absent field gives an empty
        // string, just like a field sent empty.
        EXPECT_EQ(input.contains(u"negative_prompt"), row.negativePrompt.has_value());
        EXPECT_EQ(input.value(u"negative_prompt").toString(),
                  row.negativePrompt.value_or(QString()));
        ASSERT_TRUE(input.value(u"seed").isDouble());
        // The fallback of -1 lies outside the allowed range, so a seed that is not a whole number
        // fails the lower bound instead of passing as zero.
        const qint64 sent = input.value(u"seed").toInteger(-1);
        EXPECT_GE(sent, 0);
        EXPECT_LE(sent, RunRequest::maxSeed);
        if (row.seed) {
            EXPECT_EQ(sent, *row.seed);
        } else {
            randomSeeds.append(sent);
        }
        EXPECT_EQ(model->lastSeed(), sent);
        const auto sidecar = newestSidecar();
        ASSERT_TRUE(sidecar);
        EXPECT_EQ(sidecar->provenance.seed, sent);
        // Compared as optionals, so a run that avoided nothing has to store no value at all; an
        // empty text would not be equal.
        EXPECT_EQ(sidecar->provenance.negativePrompt, row.negativePrompt);
    }
    // Three rows leave the seed open, so three are collected. The first and the third are
    // compared.
    EXPECT_NE(randomSeeds.first(), randomSeeds.last()) << "a new random seed every run";

    // Again: the stored sound's request with a new seed, whatever the composer holds now.
    model->setLoopReady(true);
    runToEnd(); // a loop-ready run with "hiss" and seed 42 to ask for again
    const AudioFile original = model->savedAudioFiles().first();
    const auto before = newestSidecar();
    ASSERT_TRUE(before);
    // Each setting of the composer now differs from the stored run: no lock, nothing to avoid, no
    // loop, another tempo and text, no key, and vocals added to drums and bass. Whatever leaked
    // into the new request would show below.
    model->unlockSeed();
    model->setAvoidText(QString());
    model->setLoopReady(false);
    model->setBpm(90);
    model->setSelectedKey(std::nullopt);
    model->updatePromptWithBPM(QStringLiteral("soft piano"));
    model->toggleStem(StemType::vocals);

    QSignalSpy finished(model.get(), &AudioGeneratorViewModel::generationFinished);
    ASSERT_TRUE(model->generateAgain(original));
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(model->errorMessage(), std::nullopt);
    const QJsonObject input = lastInput();
    EXPECT_EQ(input.value(u"prompt").toString(), QStringLiteral("dark techno, F#m, 128 bpm"));
    EXPECT_EQ(input.value(u"negative_prompt").toString(), QStringLiteral("hiss"));
    // The stored seed is the one part not repeated: with 42 again, the request would be the same
    // as before.
    EXPECT_NE(input.value(u"seed").toInteger(-1), 42);
    QSet<QString> stems;
    // The first two entries are the newest, and this run stores two stems, so these are its sounds
    // and not the original's.
    for (const AudioFile& sound : model->savedAudioFiles().mid(0, 2)) {
        const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(sound.url.toLocalFile()));
        ASSERT_TRUE(sidecar);
        stems.insert(*sidecar->stemType);
        EXPECT_EQ(sidecar->bpm, 128);
        EXPECT_EQ(sidecar->key, QStringLiteral("F#m"));
        EXPECT_EQ(sidecar->provenance.loopReady, true);
        // The new sidecars list the same stems for the run as the original, so a sound made this
        // way can itself be asked for again.
        EXPECT_EQ(sidecar->provenance.runStems, before->provenance.runStems);
        EXPECT_EQ(sidecar->provenance.seed, input.value(u"seed").toInteger(-1));
    }
    EXPECT_EQ(stems, (QSet<QString>{QStringLiteral("drums"), QStringLiteral("bass")}));

    // A sound whose sidecar cannot say how it was made is not made again.
    AudioFile stray = original;
    // Points to a path outside the sound folder where no sound or sidecar was written, so there is
    // no request to read back.
    stray.url = QUrl::fromLocalFile(documents.filePath(QStringLiteral("stray.wav")));
    stray.fileName = QStringLiteral("stray.wav");
    EXPECT_FALSE(model->generateAgain(stray));
    EXPECT_FALSE(model->isGenerating());
    // The refusal is told to the user and names the file, unlike the silent refusal of an empty
    // prompt.
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->contains(u"stray.wav"));
}

} // namespace
