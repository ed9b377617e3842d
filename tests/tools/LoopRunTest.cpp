// Loop-ready runs of the whole pipeline against the fake prediction service, whose songs play
// off the asked tempo by a known amount: the tempo measured on the generated sound, the
// stems' common length in whole bars at the asked tempo, and the beat of the result.
#include "FakeServiceHost.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/BeatAnalysis.h"
#include "core/LoopStems.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundSidecar.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"
#include "support/WavChunkReader.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

const QString user = QStringLiteral("ada@example.com");

struct StoredStem {
    SoundSidecar sidecar;
    WholeAudio audio;
    // The file's chunks, read before its folder goes.
    std::optional<test::RiffFile> riff;
};

// One run of the generator model for `bpm`, storing drums and bass; their sidecars and audio.
std::vector<StoredStem> generate(double drift, int bpm, bool loopReady) {
    fakes::FakeReplicateServer::Options options;
    options.tempoDrift = drift;
    // One known song per case, so that a failure can be replayed: the run asks with seed 7.
    options.seed = 7;
    test::FakeServiceHost host(options);
    QTemporaryDir folder;
    AudioGeneratorViewModel model(std::make_shared<ReplicateAPIService>(nullptr, 1ms),
                                  std::make_shared<DemucsAPIService>(nullptr, 1ms),
                                  SoundLibrary(folder.path()));
    model.setCurrentUserEmail(user);
    model.setBpm(bpm);
    model.setLoopReady(loopReady);
    model.lockSeed(7);
    model.updatePromptWithBPM(QStringLiteral("deep house"));
    model.toggleStem(StemType::drums);
    model.toggleStem(StemType::bass);
    QEventLoop loop;
    QObject::connect(&model, &AudioGeneratorViewModel::generationFinished, &loop,
                     &QEventLoop::quit);
    model.generateAudio();
    loop.exec();
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    std::vector<StoredStem> stems;
    for (const AudioFile& record : model.savedAudioFiles()) {
        const QString path = record.url.toLocalFile();
        auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(path));
        EXPECT_TRUE(sidecar);
        if (sidecar)
            stems.push_back({*sidecar, readWholeAudio(path), test::readRiff(path)});
    }
    EXPECT_EQ(stems.size(), 2);
    return stems;
}

struct DriftCase {
    int bpm;
    double drift;
};

class LoopRun : public ::testing::TestWithParam<DriftCase> {};

TEST_P(LoopRun, MeasuresTheTempoAndCutsEveryStemToTheSameWholeBars) {
    const auto [bpm, drift] = GetParam();
    const double truth = bpm * (1.0 + drift);
    const std::vector<StoredStem> stems = generate(drift, bpm, true);
    ASSERT_EQ(stems.size(), 2);

    const qint64 frames = stems[0].audio.samples->frameLength();
    for (const StoredStem& stem : stems) {
        const SoundProvenance& provenance = stem.sidecar.provenance;
        ASSERT_TRUE(provenance.detectedBpm && provenance.loopBars);
        EXPECT_NEAR(*provenance.detectedBpm, truth, truth * 0.01);
        const double barFrames = 4 * 60.0 / bpm * stem.audio.sampleRate;
        EXPECT_NEAR(double(stem.audio.samples->frameLength()), *provenance.loopBars * barFrames,
                    1.0);
        EXPECT_EQ(stem.audio.samples->frameLength(), frames) << "the stems line up";
        EXPECT_EQ(provenance.trimEndFrames.value_or(0) - provenance.trimStartFrames.value_or(0),
                  frames);
        EXPECT_NEAR(provenance.timeRatio.value_or(0), truth / bpm, 0.01 * truth / bpm);

        // DAWs read the loop from the file: its tempo and beats, and the whole file as loop.
        const auto& riff = stem.riff;
        ASSERT_TRUE(riff && riff->find("acid") && riff->find("smpl"));
        const auto acid = test::parseAcid(riff->find("acid")->payload);
        ASSERT_TRUE(acid);
        EXPECT_FALSE(acid->oneShot());
        EXPECT_FLOAT_EQ(acid->tempo, float(bpm));
        EXPECT_EQ(qint64(acid->beats), *provenance.loopBars * 4);
        const auto loop = test::parseSampler(riff->find("smpl")->payload);
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->start, 0u);
        EXPECT_EQ(qint64(loop->end), frames - 1);
    }

    // The beat of the loops, measured again: on the grid of the asked tempo from their first
    // frame (a downbeat).
    platform::SampleBuffer mix = *stems[0].audio.samples;
    mixInto(mix, *stems[1].audio.samples);
    const auto grid = analyseBeats(mix, stems[0].audio.sampleRate, bpm);
    ASSERT_TRUE(grid);
    EXPECT_NEAR(grid->bpm, bpm, bpm * 0.001);
    const double period = 60.0 / bpm;
    double worst = 0;
    for (const double beat : grid->beats)
        worst = std::max(worst, std::abs(beat - std::round(beat / period) * period));
    EXPECT_LE(worst, 0.010) << "the beat furthest off the grid, in seconds";
}

INSTANTIATE_TEST_SUITE_P(DriftTable, LoopRun,
                         ::testing::Values(DriftCase{90, -0.03}, DriftCase{90, 0.03},
                                           DriftCase{128, -0.03}, DriftCase{128, 0.03},
                                           DriftCase{174, -0.03}, DriftCase{174, 0.03}));

TEST(LoopRun, APlainRunRecordsWhereItsStemsComeFrom) {
    const std::vector<StoredStem> stems = generate(0.03, 128, false);
    ASSERT_EQ(stems.size(), 2);
    QSet<QString> predictions;
    for (const StoredStem& stem : stems) {
        const SoundProvenance& provenance = stem.sidecar.provenance;
        EXPECT_EQ(provenance.model, ReplicateAPIService::model());
        EXPECT_EQ(provenance.official, true);
        EXPECT_FALSE(provenance.modelVersion);
        EXPECT_EQ(provenance.separationModel, DemucsAPIService::model());
        EXPECT_EQ(provenance.separationModelVersion.value_or(QString()).size(), 64);
        ASSERT_TRUE(provenance.generationPrediction && provenance.separationPrediction);
        predictions << *provenance.generationPrediction << *provenance.separationPrediction;
        EXPECT_EQ(provenance.sampleRate, 48000);
        EXPECT_EQ(provenance.sourceFrames, 48000 * 30);
        EXPECT_EQ(provenance.appVersion, QStringLiteral(QUORVEL_VERSION));
        // The stored file is exactly the kept range of the delivered stem.
        EXPECT_EQ(provenance.trimEndFrames.value_or(0) - provenance.trimStartFrames.value_or(0),
                  stem.audio.samples->frameLength());
        EXPECT_NEAR(provenance.detectedBpm.value_or(0), 128 * 1.03, 128 * 1.03 * 0.01);
        EXPECT_FALSE(provenance.loopBars);
        EXPECT_EQ(provenance.seed, 7);
        // The measured tempo, for DAWs, in the stored file.
        const auto& riff = stem.riff;
        ASSERT_TRUE(riff && riff->find("acid"));
        const auto acid = test::parseAcid(riff->find("acid")->payload);
        ASSERT_TRUE(acid);
        EXPECT_TRUE(acid->oneShot());
        EXPECT_NEAR(acid->tempo, provenance.detectedBpm.value_or(0), 0.01);
        EXPECT_FALSE(riff->find("smpl"));
    }
    EXPECT_EQ(predictions.size(), 2) << "one generation and one separation, shared by the stems";
}

} // namespace
