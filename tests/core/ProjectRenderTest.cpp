// A sound written at the project's tempo and key: its length follows the stretch, its pitch
// the shift, and its acid chunk says the new tempo and key; a loop stays a loop.
#include "core/ProjectRender.h"
#include "core/ProjectFit.h"
#include "support/AudioFixtures.h"
#include "support/ToneFrequency.h"
#include "support/WavChunkReader.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace quorvel;

namespace {

// Shared by the generated tones, the frequency measurement and the expected frame counts, so they
// all change together.
constexpr int rate = 48000;

// A stereo sine of `hz`, `seconds` long.
test::AudioData tone(double hz, double seconds) {
    // The frame count is cut to a whole number: 3 seconds give 144000 frames.
    test::AudioData audio = test::AudioData::constant(rate, 2, qint64(seconds * rate));
    for (auto& channel : audio.channels) {
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    }
    return audio;
}

// The frequency of the middle half of `samples`.
double frequencyOf(const std::vector<float>& samples) {
    // A quarter is left out at each end, so whatever the stretch does to the edges of the sound
    // cannot disturb the measurement.
    return test::toneFrequency(samples.data(), samples.size() / 4, samples.size() * 3 / 4, rate);
}

// Fields not set here keep their defaults; a test that needs a loop sets `loopBars` on the
// returned record itself.
AudioFile recordOf(const QString& path, std::optional<qint64> bpm, std::optional<QString> key) {
    AudioFile record;
    record.url = QUrl::fromLocalFile(path);
    record.fileName = QFileInfo(path).fileName();
    record.bpm = bpm;
    record.key = key;
    record.stemType = QStringLiteral("other");
    return record;
}

TEST(ProjectRenderTest, AToneIsStretchedAndShiftedAndItsChunkSaysTheNewTempoAndKey) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("pad_other.wav"));
    test::writeAudio(source, tone(440, 3));
    const AudioFile record = recordOf(source, 128, QStringLiteral("Fm"));
    const ProjectSetting project{true, 124, MusicalKey::aMinor};
    // The name is built from the same record and project that are rendered, so it carries the
    // tempo and key the sound ends up with. That key is Em, not the project's Am: Em is one
    // semitone below Fm, while Am would be four above.
    const QString destination =
        folder.filePath(ProjectFit::of(record, project).fileName(record.fileName));
    EXPECT_EQ(QFileInfo(destination).fileName(), QStringLiteral("pad_other_124bpm_Em.wav"));

    ProjectRender::render(record, project, destination);

    const auto written = test::readAudio(destination);
    ASSERT_TRUE(written);
    // The slower tempo makes the sound longer: 144000 * 128 / 124 = 148645.16, rounded to 148645
    // frames.
    EXPECT_EQ(written->audio.frames(), std::llround(3.0 * rate * 128 / 124));
    // Fm to Em: one semitone down, whatever the stretch.
    EXPECT_NEAR(frequencyOf(written->audio.channels[0]), 440 * std::exp2(-1 / 12.0), 1.0);
    // One semitone down is about 415.3 Hz. Merely playing the sound slower would give 440 * 124 /
    // 128 = 426.25 Hz, well outside the 1 Hz tolerance, so the length and the pitch must change
    // independently.
    EXPECT_NEAR(frequencyOf(written->audio.channels[1]), 440 * std::exp2(-1 / 12.0), 1.0);
    const auto riff = test::readRiff(destination);
    ASSERT_TRUE(riff && riff->find("acid"));
    const auto acid = test::parseAcid(riff->find("acid")->payload);
    ASSERT_TRUE(acid);
    EXPECT_FLOAT_EQ(acid->tempo, 124.0f);
    EXPECT_TRUE(acid->flags & 0x02) << "the root note is set";
    // Note 60 is a C, and E lies four semitones above it.
    EXPECT_EQ(acid->rootNote, 60 + 4) << "E";
    // The record has no `loopBars`, so the result is a one-shot and has no loop chunk.
    EXPECT_TRUE(acid->oneShot());
    EXPECT_FALSE(riff->find("smpl"));
    // The two files are the source and the destination; hidden files are listed too, so a leftover
    // dot file would be counted.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no temporary file is left";
}

TEST(ProjectRenderTest, ALoopReadyStemStaysALoopOfWholeBarsAtTheProjectTempo) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("beat_drums.wav"));
    // Four beats of half a second make a 2 second bar, so the source holds 4 seconds.
    const double barSeconds = 4 * 60.0 / 120;
    test::writeAudio(source, tone(220, 2 * barSeconds));
    AudioFile record = recordOf(source, 120, std::nullopt);
    record.loopBars = 2;
    record.detectedBpm = 123.4; // of the generated sound, before the loop was made
    const QString destination = folder.filePath(QStringLiteral("out.wav"));

    // The project has a key but the record has none, so there is no key to shift from.
    ProjectRender::render(record, {true, 100, MusicalKey::cMajor}, destination);

    const auto written = test::readAudio(destination);
    ASSERT_TRUE(written);
    // This is 230400 frames, the 192000 source frames times 120 / 100. Stretching from
    // `detectedBpm` instead would give 236928.
    EXPECT_EQ(written->audio.frames(), std::llround(2 * 4 * 60.0 / 100 * rate))
        << "two bars at 100 bpm";
    const auto riff = test::readRiff(destination);
    ASSERT_TRUE(riff && riff->find("acid") && riff->find("smpl"));
    const auto acid = test::parseAcid(riff->find("acid")->payload);
    EXPECT_FALSE(acid->oneShot());
    EXPECT_FLOAT_EQ(acid->tempo, 100.0f);
    // Two bars of four beats; the stretch changes their duration, not their number.
    EXPECT_EQ(acid->beats, 8u);
    EXPECT_FALSE(acid->flags & 0x02) << "a sound without a key has no root note";
    const auto loop = test::parseSampler(riff->find("smpl")->payload);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->start, 0u);
    // The loop's end is its last frame, inclusive, hence the added one; widening first keeps the
    // sum from wrapping.
    EXPECT_EQ(qint64(loop->end) + 1, written->audio.frames());
}

TEST(ProjectRenderTest, ASoundWithoutATempoIsWrittenAsItIs) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("hit.wav"));
    const test::AudioData audio = tone(330, 1);
    test::writeAudio(source, audio);
    const QString destination = folder.filePath(QStringLiteral("hit copy.wav"));

    // The project is on, but without a source tempo there is no ratio to stretch by.
    ProjectRender::render(recordOf(source, std::nullopt, std::nullopt), {true, 90, std::nullopt},
                          destination);

    const auto written = test::readAudio(destination);
    ASSERT_TRUE(written);
    // The comparison is exact, so processing that altered even one sample slightly would fail
    // here.
    EXPECT_EQ(written->audio, audio);
    const auto riff = test::readRiff(destination);
    ASSERT_TRUE(riff);
    EXPECT_FALSE(riff->find("acid"));
}

} // namespace
