#include "core/LoopStems.h"
#include "core/BeatAnalysis.h"
#include "core/LoopCutter.h"
#include "fakes/SampleBufferOf.h"
#include "fakes/SeededRandom.h"
#include "fakes/SongPlan.h"
#include "fakes/Synthesizer.h"
#include "platform/AudioWriter.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <thread>
#include <vector>

using namespace quorvel;
using fakes::SongPlan;
using fakes::Synthesizer;

namespace {

constexpr int rate = SongPlan::sampleRate;

platform::SampleBuffer sumOf(const std::vector<platform::SampleBuffer>& parts) {
    platform::SampleBuffer sum = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        mixInto(sum, parts[i]);
    return sum;
}

// The distance in seconds from `seconds` to the nearest multiple of `step`.
double offGrid(double seconds, double step) {
    return std::fabs(std::remainder(seconds, step));
}

struct DriftCase {
    const char* prompt;
    double askedBpm;
    double drift;
};

std::ostream& operator<<(std::ostream& out, const DriftCase& song) {
    return out << song.prompt << " played " << song.drift * 100 << "% off";
}

// Songs of the development server played off their asked tempo, as hosted models do. Without
// the asked tempo, the tracker follows every eighth note of the first and fourth songs and
// every other beat of the last.
const DriftCase driftedSongs[] = {
    {"groove, 90 bpm", 90, -0.03},
    {"soul groove, Dm, 90 bpm", 90, 0.03},
    {"dark techno, F#m, 128 bpm", 128, -0.03},
    {"groove, 128 bpm", 128, 0.03},
    {"drum and bass, 174 bpm", 174, -0.03},
    {"groove, 174 bpm", 174, 0.03},
};

class DriftedSongTest : public ::testing::TestWithParam<DriftCase> {
protected:
    fakes::SynthesisedSong render() const {
        const DriftCase& song = GetParam();
        return Synthesizer::render(
            SongPlan::fromPrompt(QString::fromUtf8(song.prompt), 21, song.drift));
    }
};

TEST_P(DriftedSongTest, TheBeatGridFindsTheTrueTempoAndTheBarLines) {
    const fakes::SynthesisedSong song = render();
    const double trueBpm = song.plan.bpm();
    const auto grid = analyseBeats(fakes::sampleBufferOf(song.mix), rate, GetParam().askedBpm);
    ASSERT_TRUE(grid.has_value());
    const double error = (grid->bpm - trueBpm) / trueBpm;
    RecordProperty("tempo_error_percent", QString::number(error * 100, 'f', 4).toStdString());
    std::cout << "true " << trueBpm << " bpm, detected " << grid->bpm << " bpm, error "
              << error * 100 << "%\n";
    EXPECT_LT(std::fabs(error), 0.01);

    // Every beat sits on the song's beat grid, and bars start at the song's beat 0.
    const double beat = 60.0 / trueBpm;
    ASSERT_GT(grid->beats.size(), 30U);
    for (const double at : grid->beats)
        EXPECT_LT(offGrid(at, beat), 0.010) << "beat at " << at << " s";
    EXPECT_LT(offGrid(grid->firstDownbeat, 4 * beat), 0.010)
        << "first downbeat at " << grid->firstDownbeat << " s";
    EXPECT_LE(grid->beats.front(), grid->firstDownbeat + 0.010);
    EXPECT_LT(grid->firstDownbeat - grid->beats.front(), 4 * beat);
}

TEST_P(DriftedSongTest, EveryStemBecomesTheSameWholeBarsOnTheAskedGrid) {
    const fakes::SynthesisedSong song = render();
    const double asked = GetParam().askedBpm;
    const auto grid = analyseBeats(fakes::sampleBufferOf(song.mix), rate, asked);
    ASSERT_TRUE(grid.has_value());
    const auto plan = planLoop(*grid, asked, rate, static_cast<qint64>(SongPlan::totalFrames()));
    ASSERT_TRUE(plan.has_value());
    EXPECT_GE(plan->bars, 5);

    const double barFrames = 4 * 60.0 / asked * rate;
    // The stems are cut at the same time, as the caller does.
    std::vector<platform::SampleBuffer> loops(4, platform::SampleBuffer(0, 0));
    std::vector<std::thread> workers;
    for (const StemType stem : StemType::allCases()) {
        workers.emplace_back([&, stem] {
            loops[stem] = makeLoop(fakes::sampleBufferOf(song.part(stem)), rate, *plan);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const StemType stem : StemType::allCases()) {
        EXPECT_EQ(loops[stem].channelCount(), SongPlan::channels);
        EXPECT_NEAR(static_cast<double>(loops[stem].frameLength()), plan->bars * barFrames, 1.0)
            << stem.rawValue().toStdString();
        EXPECT_EQ(loops[stem].frameLength(), loops.front().frameLength());
    }

    // Played together, the loops keep the asked tempo from their first frame to their last.
    const auto again = analyseBeats(sumOf(loops), rate, asked);
    ASSERT_TRUE(again.has_value());
    const double error = (again->bpm - asked) / asked;
    RecordProperty("looped_tempo_error_percent",
                   QString::number(error * 100, 'f', 4).toStdString());
    std::cout << "asked " << asked << " bpm, looped " << again->bpm << " bpm, error " << error * 100
              << "%, " << plan->bars << " bars\n";
    EXPECT_LT(std::fabs(error), 0.001);
    double worst = 0;
    for (const double at : again->beats)
        worst = std::max(worst, offGrid(at, 60.0 / asked));
    std::cout << "worst beat off the grid: " << worst * 1000 << " ms\n";
    EXPECT_LT(worst, 0.010);
    EXPECT_LT(offGrid(again->firstDownbeat, 4 * 60.0 / asked), 0.010);
}

INSTANTIATE_TEST_SUITE_P(Tempos, DriftedSongTest, ::testing::ValuesIn(driftedSongs));

// The run measures the stems' files as it reads them, never holding them whole: the grid is the
// one of their sum in memory, mono and stereo stems alike.
TEST(BeatAnalysisTest, StemFilesAreMeasuredAsTheirSum) {
    const fakes::SynthesisedSong song =
        Synthesizer::render(SongPlan::fromPrompt(QStringLiteral("groove, 128 bpm"), 21, 0.03));
    QTemporaryDir folder;
    QList<QUrl> files;
    std::vector<platform::SampleBuffer> parts;
    for (const StemType stem : StemType::allCases()) {
        parts.push_back(fakes::sampleBufferOf(song.part(stem)));
        platform::SampleBuffer& part = parts.back();
        if (stem == StemType::bass) {
            // A mono stem counts for both channels.
            platform::SampleBuffer mono(1, part.frameLength());
            mono.setFrameLength(part.frameLength());
            std::copy_n(part.channel(0), part.frameLength(), mono.channel(0));
            std::copy_n(part.channel(0), part.frameLength(), part.channel(1));
            part = mono;
        }
        const QString path = folder.filePath(stem.rawValue() + QStringLiteral(".wav"));
        platform::AudioWriter writer(path, rate, part.channelCount());
        writer.write(part, 0, part.frameLength());
        writer.close();
        files.append(QUrl::fromLocalFile(path));
    }
    const auto inMemory = analyseBeats(sumOf(parts), rate, 128);
    const auto measured = measureBeats(files, 128);
    ASSERT_TRUE(inMemory.has_value());
    ASSERT_TRUE(measured.has_value());
    EXPECT_NEAR(measured->bpm, inMemory->bpm, 1e-3);
    EXPECT_NEAR(measured->firstDownbeat, inMemory->firstDownbeat, 0.001);
    EXPECT_EQ(measured->beats.size(), inMemory->beats.size());
    EXPECT_NEAR(measured->bpm, song.plan.bpm(), 0.01 * song.plan.bpm());
}

platform::SampleBuffer generated(double seconds, float (*sample)(fakes::SeededRandom&, qint64)) {
    const auto frames = static_cast<qint64>(seconds * rate);
    platform::SampleBuffer buffer(2, frames);
    buffer.setFrameLength(frames);
    fakes::SeededRandom random(5);
    for (qint64 frame = 0; frame < frames; ++frame) {
        const float value = sample(random, frame);
        buffer.channel(0)[frame] = value;
        buffer.channel(1)[frame] = value;
    }
    return buffer;
}

TEST(BeatAnalysisTest, SoundWithoutASteadyBeatHasNoGrid) {
    // A drum hit every half second is a steady beat of 120 bpm when there is enough of it.
    const auto hit = [](fakes::SeededRandom&, qint64 frame) {
        const double t = static_cast<double>(frame % (rate / 2)) / rate;
        return static_cast<float>(0.8 * std::sin(2 * M_PI * 150 * t) * std::exp(-t / 0.05));
    };
    const auto steady = analyseBeats(generated(12, hit), rate);
    ASSERT_TRUE(steady.has_value());
    EXPECT_NEAR(steady->bpm, 120, 0.01);

    const struct {
        const char* name;
        platform::SampleBuffer audio;
    } cases[] = {
        {"silence", generated(10, [](fakes::SeededRandom&, qint64) { return 0.0F; })},
        {"white noise",
         generated(10, [](fakes::SeededRandom& random, qint64) { return 0.3F * random.noise(); })},
        {"too short", generated(2.5, hit)},
        {"one hit", generated(12,
                              [](fakes::SeededRandom&, qint64 frame) {
                                  const double t = static_cast<double>(frame - rate) / rate;
                                  return t < 0 ? 0.0F
                                               : static_cast<float>(0.8 *
                                                                    std::sin(2 * M_PI * 150 * t) *
                                                                    std::exp(-t / 0.05));
                              })},
    };
    for (const auto& [name, audio] : cases)
        EXPECT_FALSE(analyseBeats(audio, rate).has_value()) << name;
}

TEST(LoopCutterTest, PlansWholeBarsFromTheFirstDownbeat) {
    // A grid of 100 bpm with beats from 0.3 s to 9.3 s and its first downbeat at 0.9 s.
    BeatGrid grid;
    grid.bpm = 100;
    for (double at = 0.3; at < 9.35; at += 0.6)
        grid.beats.push_back(at);
    grid.firstDownbeat = 0.9;
    const struct {
        double asked;
        qint64 sourceFrames;
        double timeRatio;
        qint64 startFrame;
        int bars; // 0: no loop
    } cases[] = {
        // The music lasts 9.9 s - 0.9 s = 9 s = 15 beats: three whole bars.
        {100, 10 * rate, 1.0, std::llround(0.9 * rate), 3},
        // Slower: everything is a quarter longer, still three bars, of 2.4 s * 1.25 each.
        {80, 10 * rate, 1.25, std::llround(0.9 * 1.25 * rate), 3},
        // Faster, and the sound cut short at 5 s: 4.1 s * 0.8 left, one bar of 1.92 s.
        {125, 5 * rate, 0.8, std::llround(0.9 * 0.8 * rate), 1},
        // Less than one bar between the downbeat and the end of the sound.
        {100, 3 * rate, 1.0, 0, 0},
        {0, 10 * rate, 0, 0, 0},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.asked);
        const auto plan = planLoop(grid, expected.asked, rate, expected.sourceFrames);
        if (expected.bars == 0) {
            EXPECT_FALSE(plan.has_value());
            continue;
        }
        ASSERT_TRUE(plan.has_value());
        EXPECT_DOUBLE_EQ(plan->timeRatio, expected.timeRatio);
        EXPECT_EQ(plan->startFrame, expected.startFrame);
        EXPECT_EQ(plan->bars, expected.bars);
        EXPECT_EQ(plan->frames, std::llround(expected.bars * 4 * 60.0 / expected.asked * rate));
    }
}

} // namespace
