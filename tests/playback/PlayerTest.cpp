// The player on the clock-driven output, which consumes frames in real time like a device
// without latency: fades, overlapping players, the end of a file, stopping, and the files
// that cannot be played.
#include "PlaybackFixtures.h"
#include "platform/Failure.h"
#include "playback/AudioPlayer.h"
#include "playback/OutputStream.h"
#include "support/AudioFixtures.h"
#include "support/FailureOf.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quorvel;
using playback::AudioPlayer;
using test::eventually;
using namespace std::chrono_literals;

namespace {

// How far the reported gain may trail the played position: one mixed block of the output
// plus one tick of its clock, in seconds.
constexpr double blockSeconds = (1024.0 + 256.0) / 48000;

void pause(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

// Plays `player` from the start and waits until it is audibly under way.
void startPlaying(AudioPlayer& player) {
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(eventually([&] { return player.currentTime() > 0.1; }));
}

} // namespace

// During a fade the volume follows the straight line from the old to the new gain over the
// played time, to within one block, and ends exactly on the target.
TEST(PlayerTest, FadeFollowsThePlayedTime) {
    struct Case {
        float from, to;
        double seconds;
    };
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 3.0);
    for (const Case c : {Case{0.0f, 1.0f, 1.0}, Case{1.0f, 0.0f, 1.0}, Case{0.8f, 0.2f, 0.6}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        AudioPlayer player(path);
        player.setVolume(c.from);
        EXPECT_EQ(player.volume(), c.from);
        startPlaying(player);
        const double start = player.currentTime();
        player.setVolume(c.to, c.seconds);
        const auto gainAt = [&](double time) {
            const double progress = std::clamp((time - start) / c.seconds, 0.0, 1.0);
            return c.from + (c.to - c.from) * progress;
        };
        int samples = 0;
        while (player.currentTime() < start + c.seconds + 0.05) {
            const double before = player.currentTime();
            const double gain = player.volume();
            const double after = player.currentTime();
            const double low =
                std::min(gainAt(before - blockSeconds), gainAt(after + blockSeconds));
            const double high =
                std::max(gainAt(before - blockSeconds), gainAt(after + blockSeconds));
            EXPECT_GE(gain, low - 1e-4) << "at " << before - start << " s into the fade";
            EXPECT_LE(gain, high + 1e-4) << "at " << before - start << " s into the fade";
            ++samples;
            pause(15ms);
        }
        EXPECT_GT(samples, 10);
        EXPECT_TRUE(eventually([&] { return player.volume() == c.to; }));
        EXPECT_TRUE(player.isPlaying());
    }
}

// A fade started while another runs sets off from the gain reached, without a jump, and
// heads for its own target in its own time.
TEST(PlayerTest, FadeStartedMidFadeStartsFromTheCurrentGain) {
    const test::ToneFiles files;
    AudioPlayer player(files.tone(QStringLiteral("tone.wav"), 48000, 2, 3.0));
    player.setVolume(0.0f);
    startPlaying(player);
    const double start = player.currentTime();
    player.setVolume(1.0f, 1.0);
    ASSERT_TRUE(eventually([&] { return player.currentTime() >= start + 0.4; }));
    const float reached = player.volume();
    const double turn = player.currentTime();
    player.setVolume(0.0f, 0.5);
    EXPECT_NEAR(reached, 0.4, 0.05);

    // The gain goes down in a straight line from where it was and ends at 0.
    // (It starts from the gain of the block that takes the request: at most a block above.)
    const auto line = [&](double from, double time) {
        return from * (1.0 - std::clamp((time - turn) / 0.5, 0.0, 1.0));
    };
    const double highest = reached + blockSeconds;
    float previous = float(highest);
    while (player.currentTime() < turn + 0.6) {
        const double before = player.currentTime();
        const float gain = player.volume();
        const double after = player.currentTime();
        EXPECT_LE(gain, previous + 1e-6) << "at " << before - turn << " s into the second fade";
        EXPECT_LE(gain, line(highest, before - blockSeconds) + 1e-4) << before - turn << " s in";
        EXPECT_GE(gain, line(reached, after + blockSeconds) - 1e-4) << before - turn << " s in";
        previous = gain;
        pause(10ms);
    }
    EXPECT_EQ(player.volume(), 0.0f);
}

// Two players overlap on the one stream: one fades out while the other fades in, each keeps
// its own position, and stopping one leaves the other playing.
TEST(PlayerTest, OverlappingPlayersMixIndependently) {
    const test::ToneFiles files;
    AudioPlayer first(files.tone(QStringLiteral("first.wav"), 48000, 2, 3.0));
    AudioPlayer second(files.tone(QStringLiteral("second.wav"), 44100, 1, 3.0));
    startPlaying(first);
    ASSERT_TRUE(eventually([&] { return first.currentTime() >= 0.4; }));
    second.setVolume(0.0f);
    second.prepareToPlay();
    second.play();
    second.setVolume(1.0f, 0.3);
    first.setVolume(0.0f, 0.3);
    ASSERT_TRUE(eventually([&] { return second.currentTime() >= 0.5; }));

    EXPECT_TRUE(first.isPlaying());
    EXPECT_TRUE(second.isPlaying());
    EXPECT_EQ(first.volume(), 0.0f);
    EXPECT_EQ(second.volume(), 1.0f);
    EXPECT_NEAR(first.currentTime() - second.currentTime(), 0.4, 0.1);

    first.stop();
    const double secondAt = second.currentTime();
    ASSERT_TRUE(eventually([&] { return second.currentTime() >= secondAt + 0.2; }));
    EXPECT_TRUE(second.isPlaying());
    EXPECT_FALSE(first.isPlaying());
}

// At the end of the file the player stops by itself with its position at the end, whatever
// the file's rate and channels; played once more it starts from the beginning.
TEST(PlayerTest, PlayingStopsByItselfAtTheEnd) {
    struct Case {
        int rate, channels;
        double seconds;
        bool pcm16;
    };
    const test::ToneFiles files;
    for (const Case c :
         {Case{48000, 2, 3.0, false}, Case{22050, 1, 1.0, false}, Case{44100, 2, 1.0, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        AudioPlayer player(files.tone(QStringLiteral("tone-%1.wav").arg(c.rate), c.rate, c.channels,
                                      c.seconds, 0.5f, c.pcm16));
        EXPECT_NEAR(player.duration(), c.seconds, 1e-6);
        player.prepareToPlay();
        const auto started = std::chrono::steady_clock::now();
        player.play();
        EXPECT_TRUE(player.isPlaying());
        double last = 0.0;
        while (player.isPlaying()) {
            const double now = player.currentTime();
            ASSERT_GE(now, last) << "the position never goes back";
            last = now;
            pause(10ms);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took.count(), c.seconds - 0.05) << "it played in real time";
        EXPECT_GE(player.currentTime(), c.seconds - 0.1);
        EXPECT_LE(player.currentTime(), c.seconds);

        player.play();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_LT(player.currentTime(), 0.3);
        player.stop();
    }
}

// A stream whose players have all played to their end rests: its clock stands still (the
// played position does not move). A player started afterwards wakes it and plays in real time
// from its beginning, its position following the sound as before the rest.
TEST(PlayerTest, IdleStreamRestsAndWakesForTheNextPlay) {
    const test::ToneFiles files;
    AudioPlayer player(files.tone(QStringLiteral("tone.wav"), 48000, 2, 0.5));
    const std::shared_ptr<playback::OutputStream> stream = playback::OutputStream::shared();
    startPlaying(player);
    ASSERT_TRUE(eventually([&] { return !player.isPlaying(); }));
    ASSERT_TRUE(eventually([&] { return stream->isSuspended(); }));
    const qint64 rested = stream->playedFrames();
    pause(100ms);
    EXPECT_EQ(stream->playedFrames(), rested) << "the clock runs on while the stream rests";

    const auto started = std::chrono::steady_clock::now();
    player.play();
    EXPECT_TRUE(player.isPlaying());
    double last = 0.0;
    while (player.isPlaying()) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        const double now = player.currentTime();
        ASSERT_GE(now, last) << "the position never goes back";
        ASSERT_LE(now, elapsed.count() + 0.001) << "the position runs ahead of the sound";
        last = now;
        pause(10ms);
    }
    EXPECT_FALSE(stream->isSuspended());
    EXPECT_GT(stream->playedFrames(), rested + 48000 * 4 / 10);
    EXPECT_GE(player.currentTime(), 0.4);
    EXPECT_LE(player.currentTime(), 0.5);
}

// Stopping is immediate and safe in every state: the player stops, its position and volume
// hold still, and playing again goes on from where it stopped.
TEST(PlayerTest, StopHoldsPositionAndVolumeInAnyState) {
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 2.0);
    struct Case {
        const char* state;
        std::function<void(AudioPlayer&)> reach;
    };
    const std::vector<Case> cases = {
        {"opened", [](AudioPlayer&) {}},
        {"prepared", [](AudioPlayer& p) { p.prepareToPlay(); }},
        {"stopped twice", [](AudioPlayer& p) { p.stop(); }},
        {"playing", [](AudioPlayer& p) { startPlaying(p); }},
        {"fading",
         [](AudioPlayer& p) {
             startPlaying(p);
             p.setVolume(0.0f, 1.0);
             pause(200ms);
         }},
        {"ended",
         [](AudioPlayer& p) {
             p.play();
             ASSERT_TRUE(eventually([&] { return !p.isPlaying(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        AudioPlayer player(path);
        c.reach(player);
        player.stop();
        EXPECT_FALSE(player.isPlaying());
        const double position = player.currentTime();
        const float volume = player.volume();
        pause(100ms);
        EXPECT_EQ(player.currentTime(), position);
        EXPECT_EQ(player.volume(), volume);
        if (std::string_view(c.state) == "ended")
            continue;
        player.play();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(eventually([&] { return player.currentTime() > position + 0.05; }));
        EXPECT_LT(player.currentTime(), position + 0.5) << "it goes on from where it stopped";
        player.stop();
    }
}

// A file that loses its end while it plays ends the playback early, at the cut.
TEST(PlayerTest, FileCutWhilePlayingEndsEarly) {
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 3.0);
    const qint64 dataBytes = 3 * 48000 * 2 * 4;
    const qint64 headerBytes = QFile(path).size() - dataBytes;
    AudioPlayer player(path);
    player.play();
    ASSERT_TRUE(QFile::resize(path, headerBytes + dataBytes / 3));
    ASSERT_TRUE(eventually([&] { return !player.isPlaying(); }));
    EXPECT_GT(player.currentTime(), 0.9);
    EXPECT_LT(player.currentTime(), 2.0);
}

// A file that cannot be played fails at opening with a text that names it and says why.
TEST(PlayerTest, UnplayableFilesFailWithAReadableText) {
    const test::ToneFiles files;
    const QString valid = files.tone(QStringLiteral("valid.wav"), 48000, 2, 0.5);
    test::writeBytes(files.path(QStringLiteral("text.wav")), "These are not samples.\n");
    test::writeAudio(files.path(QStringLiteral("empty.wav")),
                     test::AudioData::constant(48000, 2, 0));
    test::writeBytes(files.path(QStringLiteral("cut.wav")), test::fileBytes(valid).left(30));
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case c : {Case{"missing.wav", "does not exist"}, Case{"text.wav", "ecogni"},
                         Case{"empty.wav", "holds no audio"}, Case{"cut.wav", ""}}) {
        SCOPED_TRACE(c.file);
        const QString text =
            test::failureOf([&] { AudioPlayer player(files.path(QString::fromUtf8(c.file))); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot play"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.file))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
        EXPECT_GT(text.size(), 20 + qsizetype(strlen(c.file))) << text.toStdString();
    }
}
