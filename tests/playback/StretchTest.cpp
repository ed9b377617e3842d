// A sound played stretched and shifted: the stage between the decoder and the ring gives the
// stretched sound from its first frame, at the shifted pitch and the stretched length, and a
// stretched player on the clock-driven output plays it in real time to its stretched end.
#include "PlaybackFixtures.h"
#include "core/SoundStretch.h"
#include "playback/AudioPlayer.h"
#include "playback/FrameRing.h"
#include "playback/StreamDecoder.h"
#include "playback/StretchStage.h"
#include "support/ToneFrequency.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

constexpr int rate = 48000;

playback::Stretch stretchOf(double timeRatio, int semitones) {
    const StretchSettings settings{timeRatio, semitones, false};
    return {timeRatio, [settings](int sampleRate, int channels) {
                return makeFrameStretcher(sampleRate, channels, settings);
            }};
}

// The frequency of the first channel of interleaved stereo `frames` between two frames.
double frequencyOf(const std::vector<float>& frames, std::size_t first, std::size_t last) {
    return test::toneFrequency(frames.data(), first, last, rate, 2);
}

TEST(StretchTest, TheStageGivesTheStretchedAndShiftedSoundFromItsFirstFrame) {
    const test::ToneFiles files;
    struct Case {
        double ratio;
        int semitones;
    };
    for (const Case c : {Case{1.25, 3}, Case{0.8, -2}, Case{128.0 / 124, 0}}) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.semitones);
        playback::StreamDecoder decoder(files.tone(QStringLiteral("tone.wav"), rate, 2, 2.0));
        decoder.start({rate, 2});
        playback::StretchStage stage(stretchOf(c.ratio, c.semitones).make(rate, 2), c.ratio, 2,
                                     decoder.stepFrames());
        playback::FrameRing ring(2, rate / 2);
        std::vector<float> played;
        std::vector<float> block(2 * 1024);
        while (!stage.ended()) {
            const bool worked = stage.step(decoder, ring);
            const qint64 got = ring.read(block.data(), 1024);
            played.insert(played.end(), block.begin(), block.begin() + got * 2);
            ASSERT_TRUE(worked || got > 0 || stage.ended()) << "the stage never stalls";
        }
        while (const qint64 got = ring.read(block.data(), 1024))
            played.insert(played.end(), block.begin(), block.begin() + got * 2);

        const std::size_t frames = played.size() / 2;
        EXPECT_EQ(qint64(frames), std::llround(2.0 * rate * c.ratio));
        // The stretcher's own delay is made up for: the tone is there from the start.
        const auto loud =
            std::find_if(played.begin(), played.end(), [](float s) { return std::abs(s) > 0.1F; });
        EXPECT_LT(std::distance(played.begin(), loud) / 2, rate / 100);
        EXPECT_NEAR(frequencyOf(played, frames / 4, frames * 3 / 4),
                    440 * std::exp2(c.semitones / 12.0), 0.5);
    }
}

TEST(StretchTest, AStretchedPlayerPlaysInRealTimeToItsStretchedEnd) {
    const test::ToneFiles files;
    playback::AudioPlayer player(files.tone(QStringLiteral("tone.wav"), 44100, 2, 1.0),
                                 stretchOf(1.5, 2));
    EXPECT_NEAR(player.duration(), 1.5, 1e-6);
    player.prepareToPlay();
    const auto started = std::chrono::steady_clock::now();
    player.play();
    double last = 0;
    while (player.isPlaying()) {
        const double now = player.currentTime();
        ASSERT_GE(now, last);
        last = now;
        std::this_thread::sleep_for(10ms);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took.count(), 1.45);
    EXPECT_GE(player.currentTime(), 1.4);
    EXPECT_LE(player.currentTime(), 1.5);

    // Stopped part-way, it goes on from where it stood.
    player.play();
    ASSERT_TRUE(test::eventually([&] { return player.currentTime() > 0.3; }));
    player.stop();
    const double stopped = player.currentTime();
    player.play();
    ASSERT_TRUE(test::eventually([&] { return player.currentTime() > stopped + 0.1; }));
    player.stop();
    EXPECT_LT(player.currentTime(), 1.0);
}

} // namespace
