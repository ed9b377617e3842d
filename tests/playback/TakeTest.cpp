// A take's stems played together: locked to the sample through irregular callbacks, seeks,
// gain changes and pauses; the loop's wrap; ramps without clicks; the offline mix equal to
// what plays; and the player on the clock-driven output.
#include "PlaybackFixtures.h"
#include "playback/LaneStream.h"
#include "playback/OutputStream.h"
#include "playback/TakeAudio.h"
#include "playback/TakeMixdown.h"
#include "playback/TakeMixer.h"
#include "playback/TakePlayer.h"
#include "playback/TakeVoice.h"
#include "support/AudioFixtures.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace quorvel;
using namespace quorvel::playback;
using test::eventually;

namespace {

constexpr OutputFormat format{48000, 2};

// Lanes of noise (every frame different, none silent), each written to a file and decoded
// back through the engine; `reference` holds each file's samples, interleaved.
struct NoiseTake {
    QTemporaryDir dir;
    std::vector<std::vector<float>> reference;
    std::vector<qint64> offsets;
    std::shared_ptr<const TakeAudio> audio;

    NoiseTake(const std::vector<qint64>& laneOffsets, const std::vector<qint64>& laneFrames)
        : offsets(laneOffsets) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(0.05f, 0.2f);
        std::vector<TakeAudio::Source> sources;
        for (size_t lane = 0; lane < offsets.size(); ++lane) {
            test::AudioData data =
                test::AudioData::constant(format.sampleRate, 2, laneFrames[lane]);
            std::vector<float> interleaved;
            for (qint64 i = 0; i < data.frames(); ++i) {
                for (int c = 0; c < 2; ++c) {
                    const float sign = (random() & 1) ? 1.0f : -1.0f;
                    data.channels[size_t(c)][size_t(i)] = sign * level(random);
                    interleaved.push_back(data.channels[size_t(c)][size_t(i)]);
                }
            }
            const QString path = dir.filePath(QStringLiteral("lane%1.wav").arg(lane));
            test::writeAudio(path, data);
            reference.push_back(std::move(interleaved));
            sources.push_back({path, offsets[lane]});
        }
        audio = std::make_shared<const TakeAudio>(TakeAudio::open(sources, format));
    }

    // The sample the take should hold at its frame `frame`, channel `c`, with `gains`.
    float expected(qint64 frame, int c, const std::vector<float>& gains) const {
        float sum = 0;
        for (size_t lane = 0; lane < reference.size(); ++lane) {
            const qint64 at = frame - offsets[lane];
            if (at >= 0 && at < qint64(reference[lane].size() / 2))
                sum += gains[lane] * reference[lane][size_t(at * 2 + c)];
        }
        return sum;
    }
};

// What the feeder does between two mixes: every block the next ones need, decoded.
void feed(TakeVoice& voice) {
    while (voice.refill()) {
    }
}

} // namespace

// Sixty seconds of stream time in callbacks of uneven sizes, with mutes, solos, seeks, a loop
// switched on and off and pauses in between: every frame of every callback is the sum of every
// lane at the same frame of the take, so the stems are never a frame apart, and each stem's
// first audible frame is its offset.
TEST(TakeTest, LanesStayLockedToTheSample) {
    const NoiseTake take({0, 1234, 48000, 100001}, {96000, 90000, 120000, 70000});
    TakeVoice voice(take.audio);
    const qint64 length = take.audio->length();
    ASSERT_EQ(length, 170001);

    std::mt19937 random(11);
    std::vector<float> gains(4, 1.0f);
    std::vector<float> block;
    qint64 position = 0; // where the take should be
    qint64 streamFrame = 0;
    bool looping = true;
    voice.setLooping(true);
    qint64 mismatches = 0;
    int step = 0;
    while (streamFrame < 60 * format.sampleRate) {
        // Between callbacks, what the main thread might do.
        switch (step++ % 9) {
        case 2: // solo lane 2 (the others silent, lane 2 heard)
            gains = {0.0f, 0.0f, 1.0f, 0.0f};
            break;
        case 4: // a seek
            position = std::uniform_int_distribution<qint64>(0, length - 1)(random);
            voice.postSeek(position);
            break;
        case 5: // release the solo; mute lane 0; half volume on lane 3
            gains = {0.0f, 1.0f, 1.0f, 0.5f};
            break;
        case 6: // a pause: the voice is not mixed for a while
            continue;
        case 7:
            looping = !looping;
            voice.setLooping(looping);
            if (!looping && position >= length - 100000) {
                position = 0;
                voice.postSeek(0);
            }
            break;
        case 8:
            gains = {1.0f, 1.0f, 1.0f, 1.0f};
            break;
        default:
            break;
        }
        for (int lane = 0; lane < 4; ++lane)
            voice.postGain(lane, gains[size_t(lane)], 0);
        const qint64 frames = std::uniform_int_distribution<qint64>(1, 4096)(random);
        block.assign(size_t(frames * 2), 0.0f);
        feed(voice);
        voice.mixInto(block.data(), frames, streamFrame);
        for (qint64 i = 0; i < frames; ++i) {
            if (position >= length) {
                if (!looping)
                    break;
                position = 0;
            }
            for (int c = 0; c < 2; ++c) {
                if (std::abs(block[size_t(i * 2 + c)] - take.expected(position, c, gains)) > 1e-6f)
                    ++mismatches;
            }
            ++position;
        }
        streamFrame += frames;
        if (!looping && position >= length) {
            position = 0;
            voice.postSeek(0);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(voice.missedFrames(), 0);

    // Each lane alone from the start: silence up to its offset, sound from it.
    for (int lane = 0; lane < 4; ++lane) {
        TakeMixer mixer(take.audio);
        for (int other = 0; other < 4; ++other)
            mixer.setGain(other, other == lane ? 1.0f : 0.0f);
        std::vector<float> all(size_t(length * 2), 0.0f);
        mixer.render(all.data(), length);
        const auto first = std::find_if(all.begin(), all.end(), [](float s) { return s != 0.0f; });
        EXPECT_EQ((first - all.begin()) / 2, take.offsets[size_t(lane)]) << "lane " << lane;
    }
}

// Looping: the frame after the last is the first, in one callback or across two; nothing is
// added or left out at the wrap. Without looping the take ends there.
TEST(TakeTest, LoopWrapsOnTheExactFrame) {
    const NoiseTake take({0, 300}, {1000, 700});
    const qint64 length = take.audio->length();
    ASSERT_EQ(length, 1000);
    const std::vector<float> unity{1.0f, 1.0f};
    for (const qint64 split : {qint64(0), qint64(999), qint64(1000), qint64(1001)}) {
        SCOPED_TRACE(split);
        TakeMixer mixer(take.audio);
        mixer.setLooping(true);
        std::vector<float> out(2500 * 2, 0.0f);
        EXPECT_EQ(mixer.render(out.data(), split) +
                      mixer.render(out.data() + split * 2, 2500 - split),
                  2500);
        for (qint64 i = 0; i < 2500; ++i)
            ASSERT_EQ(out[size_t(i * 2)], take.expected(i % length, 0, unity)) << "frame " << i;
    }
    TakeMixer once(take.audio);
    std::vector<float> out(1500 * 2, 0.0f);
    EXPECT_EQ(once.render(out.data(), 1500), 1000);
    EXPECT_TRUE(std::all_of(out.begin() + 2000, out.end(), [](float s) { return s == 0.0f; }));
}

// Streamed lanes are read in blocks: a seek to either side of a block's edge, a callback that
// straddles one, a lane shorter than the others ending inside a block and the loop's wrap
// all give the exact frames, through the voice fed as the feeder feeds it. A voice the
// feeder has not caught up with mixes silence for the blocks it lacks, and keeps time.
TEST(TakeTest, StreamedLanesAreExactAcrossBlockEdges) {
    constexpr qint64 block = LaneStream::blockFrames;
    const NoiseTake take({0, block - 3, 5}, {3 * block + 5, 2 * block - 1, block / 2});
    const qint64 length = take.audio->length();
    ASSERT_EQ(length, 3 * block + 5);
    const std::vector<float> unity(3, 1.0f);
    struct Case {
        qint64 seek;
        qint64 callback; // frames per mix
        bool looping;
    };
    const Case cases[] = {
        {block - 1, 2, false},     {block, 4096, false},     {block + 1, 777, false},
        {2 * block - 4, 5, false}, {2 * block - 1, 3, true}, {length - 7, 1000, true},
        {length - 1, 4096, true},  {0, 4097, true},          {block - 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.seek << ", callbacks of " << c.callback);
        TakeVoice voice(take.audio);
        voice.setLooping(c.looping);
        voice.postSeek(c.seek);
        qint64 position = c.seek;
        qint64 mismatches = 0;
        std::vector<float> out(size_t(c.callback * 2));
        for (qint64 mixed = 0; mixed < 2 * length; mixed += c.callback) {
            feed(voice);
            std::fill(out.begin(), out.end(), 0.0f);
            voice.mixInto(out.data(), c.callback, mixed);
            for (qint64 i = 0; i < c.callback && (c.looping || position < length); ++i) {
                position %= length;
                for (int channel = 0; channel < 2; ++channel)
                    if (std::abs(out[size_t(i * 2 + channel)] -
                                 take.expected(position, channel, unity)) > 1e-6f)
                        ++mismatches;
                ++position;
            }
            if (!c.looping && position >= length)
                break;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(voice.missedFrames(), 0);
    }

    // Not fed: silence, yet the position moves on; fed, the exact frames from where it is.
    TakeVoice starved(take.audio);
    std::vector<float> out(size_t(block * 2), 0.0f);
    starved.mixInto(out.data(), block, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(starved.missedFrames(), block + 3 + block / 2); // the lanes' frames in it
    EXPECT_EQ(starved.progress().takeFrame, block);
    feed(starved);
    starved.mixInto(out.data(), 100, block);
    EXPECT_NEAR(out[0], take.expected(block, 0, unity), 1e-6f);
    EXPECT_NEAR(out[199], take.expected(block + 99, 1, unity), 1e-6f);
}

// A mute while playing ramps the lane down over a few milliseconds: on a steady lane no two
// neighbouring samples differ by more than one ramp step, and the lane is silent afterwards.
TEST(TakeTest, GainChangesRampWithoutClicks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dc.wav"));
    test::writeAudio(path, test::AudioData::constant(format.sampleRate, 2, 48000, 0.8f));
    auto audio = std::make_shared<const TakeAudio>(TakeAudio::open({{path, 0}}, format));
    TakeVoice voice(audio);
    const qint64 ramp = qint64(TakePlayer::gainRampSeconds * format.sampleRate);
    std::vector<float> out(4800 * 2, 0.0f);
    feed(voice);
    voice.mixInto(out.data(), 1000, 0);
    voice.postGain(0, 0.0f, ramp);
    feed(voice);
    voice.mixInto(out.data() + 2000, 3800, 1000);
    float largestStep = 0;
    for (size_t i = 2; i < out.size(); i += 2)
        largestStep = std::max(largestStep, std::abs(out[i] - out[i - 2]));
    EXPECT_LE(largestStep, 0.8f / float(ramp) + 1e-6f);
    EXPECT_EQ(out[size_t((1000 + ramp) * 2)], 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
}

// The exported mix is what plays: the same lanes at the same gains, captured from the voice
// callback by callback, equal within -90 dBFS; a lane at gain 0 adds nothing.
TEST(TakeTest, MixdownEqualsWhatPlays) {
    const NoiseTake take({0, 4800, 9600}, {48000, 30000, 20000});
    const std::vector<float> gains{0.5f, 0.0f, 1.0f};
    TakeVoice voice(take.audio);
    for (int lane = 0; lane < 3; ++lane)
        voice.postGain(lane, gains[size_t(lane)], 0);
    std::vector<float> live;
    std::vector<float> block(1024 * 2);
    for (qint64 stream = 0; stream < take.audio->length(); stream += 1024) {
        std::fill(block.begin(), block.end(), 0.0f);
        feed(voice);
        voice.mixInto(block.data(), 1024, stream);
        live.insert(live.end(), block.begin(), block.end());
    }
    live.resize(size_t(take.audio->length() * 2));

    const QString path = take.dir.filePath(QStringLiteral("mix.wav"));
    TakeMixdown::write(take.audio, gains, path);
    const auto written = test::readAudio(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->format, test::floatWavFormat());
    ASSERT_EQ(written->audio.frames(), take.audio->length());
    const float limit = std::pow(10.0f, -90.0f / 20.0f);
    float worst = 0;
    for (qint64 i = 0; i < written->audio.frames(); ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(written->audio.channels[size_t(c)][size_t(i)] -
                                             live[size_t(i * 2 + c)]));
    EXPECT_LT(worst, limit);
    EXPECT_EQ(live[size_t(5000 * 2)], take.expected(5000, 0, gains));
}

// On the clock-driven output: the position advances while playing, holds while paused and
// resumes from there; a seek moves it; a take played to its end stops by itself (and a seek
// then, on a stream that has rested meanwhile, plays it again); a take
// decoded for another output format refuses to play.
TEST(TakeTest, PlayerOnTheClock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    test::writeAudio(path, test::AudioData::constant(48000, 2, 48000 / 2, 0.3f));
    const OutputFormat output = TakePlayer::outputFormat();
    TakePlayer player(std::make_shared<const TakeAudio>(TakeAudio::open({{path, 0}}, output)));
    EXPECT_NEAR(player.duration(), 0.5, 0.01);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(eventually([&] { return player.currentTime() > 0.1; }));
    player.pause();
    const double paused = player.currentTime();
    EXPECT_FALSE(player.isPlaying());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(player.currentTime(), paused);
    player.seek(0.3);
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-3);
    EXPECT_TRUE(player.play());
    ASSERT_TRUE(eventually([&] { return !player.isPlaying(); }));
    EXPECT_NEAR(player.currentTime(), player.duration(), 1e-3);

    // Ended, the take leaves the stream with nothing to sound, and the stream rests; a seek
    // wakes it and the take plays on from there to its end.
    const std::shared_ptr<OutputStream> stream = OutputStream::shared();
    ASSERT_TRUE(eventually([&] { return stream->isSuspended(); }));
    player.seek(0.3);
    ASSERT_TRUE(eventually([&] { return player.isPlaying(); }));
    EXPECT_FALSE(stream->isSuspended());
    ASSERT_TRUE(eventually([&] { return !player.isPlaying(); }));
    EXPECT_NEAR(player.currentTime(), player.duration(), 1e-3);

    // A take decoded for another output than the one there is now does not play.
    TakePlayer stale(std::make_shared<const TakeAudio>(
        TakeAudio::open({{path, 0}}, OutputFormat{output.sampleRate / 2, 1})));
    EXPECT_FALSE(stale.play());
    EXPECT_FALSE(stale.isPlaying());
}
