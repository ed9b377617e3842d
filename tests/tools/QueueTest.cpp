// The queue of runs against the fake prediction service over loopback, with service times and
// a concurrency limit as the development server models them: how many runs are in flight, in
// which order they start, Stop of a waiting and of a running run, a failure among successes,
// a 429 that holds the queue, variations with their own seeds, the early preview and the kept
// full mix.
#include "FakeServiceHost.h"
#include "core/GenerationRuns.h"
#include "core/SoundLibraryModel.h"
#include "core/SoundSidecar.h"
#include "fakes/AudioCodec.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using Stage = GenerationRun::Stage;

namespace {

// The fake service, a sound folder, a journal and the runs of one process, and what the runs
// told: each run's stages in order, the most runs in flight at once, the ends.
struct QueueRig {
    explicit QueueRig(fakes::FakeReplicateServer::Options options)
        : host(std::move(options))
        , library(SoundLibrary(folder.path()))
        , journal(std::make_shared<RunJournal>(state.filePath(QStringLiteral("journal"))))
        , runs(GenerationRun::Services{std::make_shared<ReplicateAPIService>(nullptr, 20ms),
                                       std::make_shared<DemucsAPIService>(nullptr, 20ms),
                                       SoundLibrary(folder.path()), journal},
               library, nullptr, RunTimings(state.filePath(QStringLiteral("store.json")))) {
        QObject::connect(&runs, &GenerationRuns::stageStarted,
                         [this](const QUuid& run, Stage stage) {
                             stages[run].append(stage);
                             if (stage == Stage::generating)
                                 startOrder.append(run);
                         });
        QObject::connect(&runs, &GenerationRuns::queueChanged,
                         [this] { mostInFlight = std::max(mostInFlight, runs.runsInFlight()); });
        QObject::connect(&runs, &GenerationRuns::finished,
                         [this](const QUuid& run, const GenerationRuns::Outcome& outcome) {
                             outcomes.insert(run, outcome);
                         });
    }

    RunRequest request(const QString& prompt) const {
        RunRequest request = RunRequest::compose(prompt, 120, std::nullopt, {StemType::drums},
                                                 QStringLiteral("ada@example.com"));
        return request;
    }
    bool waitForEnds(int count, int milliseconds = 60000) {
        return QTest::qWaitFor([&] { return outcomes.size() >= count; }, milliseconds);
    }
    // The generations the service was asked for, oldest first.
    QList<QJsonObject> generations() const {
        QList<QJsonObject> found;
        for (const QJsonObject& prediction : host.replicate().predictions()) {
            if (!prediction.value(u"model").toString().contains(u"demucs"))
                found.prepend(prediction);
        }
        return found;
    }
    QStringList stored() const {
        return QDir(folder.path()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir folder;
    QTemporaryDir state;
    mutable test::FakeServiceHost host;
    SoundLibraryModel library;
    std::shared_ptr<RunJournal> journal;
    GenerationRuns runs;
    QHash<QUuid, QList<Stage>> stages;
    QList<QUuid> startOrder;
    int mostInFlight = 0;
    QHash<QUuid, GenerationRuns::Outcome> outcomes;
};

fakes::FakeReplicateServer::Options service(double generate, double separate, int limit = 0) {
    fakes::FakeReplicateServer::Options options;
    options.generateSeconds = generate;
    options.separateSeconds = separate;
    options.maxConcurrent = limit;
    return options;
}

struct QueueCase {
    const char* name;
    fakes::FakeReplicateServer::Options options;
    int maxInFlight;
    std::function<void(QueueRig&)> check;
};

class QueueRules : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueRules, Hold) {
    QueueRig rig(GetParam().options);
    rig.runs.setMaxInFlight(GetParam().maxInFlight);
    GetParam().check(rig);
    // Whatever happened, nothing of the queue is left in the journal.
    EXPECT_TRUE(rig.journal->list().isEmpty());
}

const QueueCase queueCases[] = {
    {"AtMostTheLimitInFlightAndTheOthersStartInOrder", service(0.4, 0.1), 2,
     [](QueueRig& rig) {
         QList<QUuid> ids;
         for (int run = 1; run <= 5; ++run)
             ids.append(rig.runs.start(rig.request(QStringLiteral("order %1").arg(run))));
         EXPECT_EQ(rig.runs.runsInFlight(), 2);
         EXPECT_EQ(rig.runs.runsWaiting(), 3);
         // The waiting runs are journal entries too, in their order.
         const auto listed = rig.journal->list();
         ASSERT_EQ(listed.size(), 5);
         for (int index = 2; index < 5; ++index) {
             EXPECT_EQ(listed[index].entry.stage, Stage::waiting);
             EXPECT_EQ(listed[index].entry.runId, ids[index].toString(QUuid::WithoutBraces));
             EXPECT_TRUE(listed[index].live);
         }
         ASSERT_TRUE(rig.waitForEnds(5));
         EXPECT_EQ(rig.mostInFlight, 2);
         EXPECT_EQ(rig.startOrder, ids);
         for (const QUuid& id : ids)
             EXPECT_EQ(rig.outcomes[id].error, std::nullopt);
         EXPECT_EQ(rig.stored().size(), 5);
     }},
    {"StoppingAWaitingRunSendsNothingForIt", service(0.5, 0.1), 1,
     [](QueueRig& rig) {
         const QUuid first = rig.runs.start(rig.request(QStringLiteral("kept")));
         const QUuid second = rig.runs.start(rig.request(QStringLiteral("stopped")));
         ASSERT_EQ(rig.runs.status(second)->stage, Stage::waiting);
         rig.runs.stop(second);
         EXPECT_EQ(rig.runs.status(second), std::nullopt);
         ASSERT_TRUE(rig.outcomes.contains(second));
         EXPECT_TRUE(rig.outcomes[second].cancelled);
         ASSERT_TRUE(rig.waitForEnds(2));
         EXPECT_EQ(rig.outcomes[first].error, std::nullopt);
         EXPECT_EQ(rig.generations().size(), 1);
         EXPECT_EQ(rig.stored().filter(QStringLiteral("stopped")).size(), 0);
     }},
    {"StoppingARunningRunCancelsItsPredictionAndStoresNothing", service(3.0, 0.1), 3,
     [](QueueRig& rig) {
         const QUuid run = rig.runs.start(rig.request(QStringLiteral("cancelled")));
         ASSERT_TRUE(QTest::qWaitFor([&] { return rig.generations().size() == 1; }, 20000));
         // Its journal entry has the prediction once the creation is answered.
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
                 const auto listed = rig.journal->list();
                 return listed.size() == 1 && !listed.first().entry.predictionId.isEmpty();
             },
             20000));
         rig.runs.stop(run);
         ASSERT_TRUE(rig.waitForEnds(1));
         EXPECT_TRUE(rig.outcomes[run].cancelled);
         EXPECT_FALSE(rig.outcomes[run].resumable);
         EXPECT_EQ(rig.generations().first().value(u"status").toString(), u"canceled");
         EXPECT_TRUE(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
     }},
    {"AFailureAmongSuccessesStopsNoOther", service(0.2, 0.1), 3,
     [](QueueRig& rig) {
         QList<QUuid> ids;
         for (const qint64 seed : {11LL, 9'000'000'000LL, 33LL}) {
             // The service refuses the seed out of its range: that run fails at creation.
             RunRequest request = rig.request(QStringLiteral("mixed %1").arg(seed));
             request.seed = seed;
             ids.append(rig.runs.start(request));
         }
         ASSERT_TRUE(rig.waitForEnds(3));
         EXPECT_EQ(rig.outcomes[ids[0]].error, std::nullopt);
         ASSERT_TRUE(rig.outcomes[ids[1]].error.has_value());
         EXPECT_FALSE(rig.outcomes[ids[1]].resumable);
         EXPECT_EQ(rig.outcomes[ids[2]].error, std::nullopt);
         EXPECT_EQ(rig.stored().size(), 2);
     }},
    {"A429OnCreateHoldsTheQueueUntilTheServiceSaysSo", service(0.8, 0.1, 1), 3,
     [](QueueRig& rig) {
         QSignalSpy held(&rig.runs, &GenerationRuns::held);
         QSignalSpy resumed(&rig.runs, &GenerationRuns::resumed);
         QList<QUuid> ids;
         for (int run = 1; run <= 3; ++run)
             ids.append(rig.runs.start(rig.request(QStringLiteral("busy %1").arg(run))));
         ASSERT_TRUE(QTest::qWaitFor([&] { return rig.runs.isHeld(); }, 20000));
         EXPECT_GE(held.first().first().toInt(), 1);
         // Every waiting card says why it waits.
         EXPECT_EQ(GenerationRuns::heldText(30),
                   QStringLiteral("The service asks us to wait — 30 s"));
         ASSERT_TRUE(rig.waitForEnds(3));
         EXPECT_GE(resumed.count(), 1);
         for (const QUuid& id : ids)
             EXPECT_EQ(rig.outcomes[id].error, std::nullopt)
                 << rig.outcomes[id].error->toStdString();
         EXPECT_GE(rig.host.replicate().throttled(), 1);
         // Refused creations made nothing: one generation a run, never two.
         EXPECT_EQ(rig.generations().size(), 3);
         EXPECT_EQ(rig.stored().size(), 3);
     }},
    {"VariationsAreQueuedTogetherWithTheirOwnSeeds", service(0.2, 0.1), 4,
     [](QueueRig& rig) {
         RunRequest request = rig.request(QStringLiteral("variations"));
         request.seed = 42;
         const QList<QUuid> ids = rig.runs.startVariations(request, 4);
         ASSERT_EQ(ids.size(), 4);
         QSet<qint64> seeds;
         for (int index = 0; index < 4; ++index) {
             const auto status = rig.runs.status(ids[index]);
             ASSERT_TRUE(status);
             EXPECT_EQ(status->request.variationIndex, index + 1);
             EXPECT_EQ(status->request.variationCount, 4);
             seeds.insert(*status->request.seed);
         }
         EXPECT_EQ(*rig.runs.status(ids[0])->request.seed, 42);
         EXPECT_EQ(seeds.size(), 4);
         ASSERT_TRUE(rig.waitForEnds(4));
         // The service was asked with exactly those seeds.
         QSet<qint64> asked;
         for (const QJsonObject& generation : rig.generations())
             asked.insert(generation.value(u"input").toObject().value(u"seed").toInteger());
         EXPECT_EQ(asked, seeds);
         EXPECT_EQ(rig.stored().size(), 4);
     }},
};

INSTANTIATE_TEST_SUITE_P(Queue, QueueRules, ::testing::ValuesIn(queueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The generated sound can be played while the service still separates it; it is gone after
// the run unless the full mix is kept, which then is one more stored sound of the run's take.
TEST(EarlyPreview, TheGeneratedSoundPlaysBeforeItsStemsAndIsKeptOnlyWhenAsked) {
    for (const bool keepMix : {false, true}) {
        SCOPED_TRACE(keepMix ? "keep the full mix" : "stems only");
        QueueRig rig(service(0.2, 2.0));
        RunRequest request = rig.request(QStringLiteral("early"));
        request.keepMix = keepMix;
        QUrl preview;
        bool separating = false;
        int storedBeforePreview = -1;
        QObject::connect(&rig.runs, &GenerationRuns::previewReady,
                         [&](const QUuid&, const QUrl& url) {
                             preview = url;
                             storedBeforePreview = int(rig.stored().size());
                         });
        const QUuid run = rig.runs.start(request);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                separating = rig.stages[run].contains(Stage::separating);
                return !preview.isEmpty() && separating;
            },
            20000));
        EXPECT_EQ(storedBeforePreview, 0);
        EXPECT_EQ(rig.runs.status(run)->preview, preview);
        // While the service separates, the preview is the whole generated song, readable.
        QFile file(preview.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const fakes::AudioData audio = fakes::AudioCodec::decode(file.readAll());
        EXPECT_NEAR(double(audio.frames()) / audio.sampleRate, 30.0, 0.5);
        file.close();
        EXPECT_TRUE(rig.stored().isEmpty());

        ASSERT_TRUE(rig.waitForEnds(1));
        EXPECT_EQ(rig.outcomes[run].error, std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(preview.toLocalFile()));
        const QStringList stored = rig.stored();
        ASSERT_EQ(stored.size(), keepMix ? 2 : 1);
        if (!keepMix)
            continue;
        const QString mix = stored.filter(QStringLiteral("_mix_")).value(0);
        ASSERT_FALSE(mix.isEmpty());
        const auto mixSidecar =
            SoundSidecar::read(SoundSidecar::pathFor(QDir(rig.folder.path()).filePath(mix)));
        const auto drumsSidecar = SoundSidecar::read(SoundSidecar::pathFor(
            QDir(rig.folder.path()).filePath(stored.filter(QStringLiteral("_drums_")).value(0))));
        ASSERT_TRUE(mixSidecar && drumsSidecar);
        EXPECT_EQ(mixSidecar->stemType, QStringLiteral("mix"));
        ASSERT_TRUE(mixSidecar->provenance.generationPrediction.has_value());
        EXPECT_EQ(mixSidecar->provenance.generationPrediction,
                  drumsSidecar->provenance.generationPrediction);
        // Kept as generated: not trimmed.
        QFile kept(QDir(rig.folder.path()).filePath(mix));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const fakes::AudioData keptAudio = fakes::AudioCodec::decode(kept.readAll());
        EXPECT_EQ(keptAudio.frames(), audio.frames());
    }
}

// The waiting runs a dead process left in the journal join the next process's queue in their
// order, with their own ids and seeds, and run; the runs in flight are the resumer's.
TEST(QueueRestart, TheWaitingRunsOfADeadProcessWaitAgainInTheirOrder) {
    QueueRig rig(service(0.2, 0.1));
    QList<QUuid> left;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int index = 1; index <= 3; ++index) {
        RunJournal::Entry entry;
        left.append(QUuid::createUuid());
        entry.runId = left.last().toString(QUuid::WithoutBraces);
        entry.started = start.addMSecs(index);
        entry.stage = Stage::waiting;
        entry.request = rig.request(QStringLiteral("left %1").arg(index));
        entry.request.seed = 500 + index;
        ASSERT_TRUE(rig.journal->begin(entry)); // let go at once: its process is gone
    }
    rig.runs.setMaxInFlight(1);
    const QList<QUuid> taken = rig.runs.resumeWaitingRuns();
    EXPECT_EQ(taken, left);
    EXPECT_EQ(rig.runs.runsWaiting(), 2);
    EXPECT_TRUE(rig.runs.resumeWaitingRuns().isEmpty()) << "taken once";
    ASSERT_TRUE(rig.waitForEnds(3));
    EXPECT_EQ(rig.startOrder, left);
    QList<qint64> seeds;
    for (const QJsonObject& generation : rig.generations())
        seeds.append(generation.value(u"input").toObject().value(u"seed").toInteger());
    EXPECT_EQ(seeds, (QList<qint64>{501, 502, 503}));
    EXPECT_EQ(rig.stored().size(), 3);
    EXPECT_TRUE(rig.journal->list().isEmpty());
}

// Each user's finished runs give the next ones an estimate of their time left; none before.
TEST(RunEstimate, ComesFromTheUsersRecentRuns) {
    QueueRig rig(service(0.3, 0.3));
    const QUuid first = rig.runs.start(rig.request(QStringLiteral("first")));
    EXPECT_EQ(rig.runs.secondsLeft(first), std::nullopt);
    ASSERT_TRUE(rig.waitForEnds(1));
    const QUuid second = rig.runs.start(rig.request(QStringLiteral("second")));
    const auto estimate = rig.runs.secondsLeft(second);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_GT(*estimate, 0.5);
    EXPECT_LT(*estimate, 30.0);
    ASSERT_TRUE(rig.waitForEnds(2));
}

} // namespace
