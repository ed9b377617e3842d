// The player on a real sound server: a PulseAudio server of the test's own with a null
// sink, which consumes the stream in real time like a sound card.
#include "PlaybackFixtures.h"
#include "PulseServer.h"
#include "playback/AudioPlayer.h"
#include "playback/OutputStream.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Frames of a raw 32-bit floating-point stereo recording with a sample other than 0.
qint64 soundingFrames(const QString& file) {
    QFile recording(file);
    if (!recording.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = recording.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    qint64 sounding = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        sounding += samples[i] != 0.0f || samples[i + 1] != 0.0f;
    return sounding;
}

// Checks, each time it is called, that the player's position neither runs ahead of the time
// since it was made nor goes back.
class PositionFollowsTheClock {
public:
    explicit PositionFollowsTheClock(const playback::AudioPlayer& player)
        : m_player(player) {}
    void operator()() {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_started;
        const double position = m_player.currentTime();
        EXPECT_LE(position, elapsed.count() + 0.001) << "the position runs ahead of the sound";
        EXPECT_GE(position, m_last);
        m_last = position;
    }

private:
    const playback::AudioPlayer& m_player;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    double m_last = 0.0;
};

} // namespace

// One server for the suite: the output stream the players share outlives a test (it lingers
// after its last player), so every test talks to the server it connected to.
class SoundServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new test::PulseServer; }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    static test::PulseServer* s_server;
};

test::PulseServer* SoundServerTest::s_server = nullptr;

// Half a second of a tone plays through the server's sink; the position follows the sound,
// never ahead of the time since `play`, and ends at the end of the tone.
TEST_F(SoundServerTest, TonePlaysThroughTheServerAndThePositionFollowsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Not under ThreadSanitizer: the sound server client (libpulse and Qt's "
                    "PulseAudio backend) is not built with it, and its hand-offs between its "
                    "own threads show as races; the engine's threads are checked on the "
                    "clock-driven output.";
#endif
    const test::PulseServer& server = *s_server;
    if (!server.failure().isEmpty())
        GTEST_SKIP() << "No PulseAudio server can be started on this machine, so the player is "
                        "not tried on a real sound server: "
                     << server.failure().toStdString();
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 0.5);
    test::ScopedEnvironment environment;
    environment.unset("QUORVEL_AUDIO_OUTPUT").set("PULSE_SERVER", server.address());

    testing::internal::CaptureStderr();
    playback::AudioPlayer player(path);
    player.prepareToPlay();
    PositionFollowsTheClock followsTheClock(player);
    player.play();
    ASSERT_TRUE(player.isPlaying());
    bool streamSeen = false;
    ASSERT_TRUE(test::eventually([&] {
        followsTheClock();
        if (!streamSeen && player.currentTime() > 0.1)
            streamSeen = !server
                              .pactl({QStringLiteral("list"), QStringLiteral("short"),
                                      QStringLiteral("sink-inputs")})
                              .trimmed()
                              .isEmpty();
        return !player.isPlaying();
    }));
    EXPECT_TRUE(streamSeen) << "the server had no stream from the player";
    EXPECT_GE(player.currentTime(), 0.45);
    EXPECT_LE(player.currentTime(), 0.5);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("silent clock"), std::string::npos) << errors;
}

// The device stream of a player that has played to its end rests (the server shows it
// corked); played again, the tone wakes it and is heard whole on the sink, its position
// following the sound.
TEST_F(SoundServerTest, IdleStreamRestsAndTheNextPlayIsHeard) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Not under ThreadSanitizer, as above.";
#endif
    const test::PulseServer& server = *s_server;
    if (!server.failure().isEmpty())
        GTEST_SKIP() << "No PulseAudio server can be started on this machine: "
                     << server.failure().toStdString();
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 0.5);
    const QString recording = files.path(QStringLiteral("heard.raw"));
    QProcess recorder;
    if (!server.startRecording(recorder, recording))
        GTEST_SKIP() << "parec cannot record the sink: " << recorder.errorString().toStdString();
    test::ScopedEnvironment environment;
    environment.unset("QUORVEL_AUDIO_OUTPUT").set("PULSE_SERVER", server.address());
    const auto corked = [&] {
        return server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})
            .contains(QStringLiteral("Corked: yes"));
    };

    playback::AudioPlayer player(path);
    player.play();
    ASSERT_TRUE(test::eventually([&] { return !player.isPlaying(); }));
    const std::shared_ptr<playback::OutputStream> stream = playback::OutputStream::shared();
    ASSERT_TRUE(test::eventually([&] { return stream->isSuspended() && corked(); }));
    const qint64 rested = stream->playedFrames();
    const qint64 heardBefore = soundingFrames(recording);

    PositionFollowsTheClock followsTheClock(player);
    player.play();
    ASSERT_TRUE(test::eventually([&] {
        followsTheClock();
        return !player.isPlaying();
    }));
    EXPECT_FALSE(corked());
    EXPECT_GE(stream->playedFrames(), rested + 48000 * 45 / 100);
    EXPECT_GE(player.currentTime(), 0.45);
    EXPECT_LE(player.currentTime(), 0.5);
    // What the monitor has not handed on yet is in by the time the next sound has played.
    std::this_thread::sleep_for(300ms);
    test::PulseServer::stopRecording(recorder);
    EXPECT_GE(heardBefore, 48000 * 45 / 100) << "the first play was not heard";
    EXPECT_GE(soundingFrames(recording) - heardBefore, 48000 * 45 / 100)
        << "the play after the rest was not heard";
}
