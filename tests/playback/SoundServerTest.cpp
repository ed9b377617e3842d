// The player on a real sound server: a PulseAudio server of the test's own with a null
// sink, which consumes the stream in real time like a sound card.
#include "PlaybackFixtures.h"
#include "PulseServer.h"
#include "playback/AudioPlayer.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

// Half a second of a tone plays through the server's sink; the position follows the sound,
// never ahead of the time since `play`, and ends at the end of the tone.
TEST(SoundServerTest, TonePlaysThroughTheServerAndThePositionFollowsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Not under ThreadSanitizer: the sound server client (libpulse and Qt's "
                    "PulseAudio backend) is not built with it, and its hand-offs between its "
                    "own threads show as races; the engine's threads are checked on the "
                    "clock-driven output.";
#endif
    const test::PulseServer server;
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
    const auto started = std::chrono::steady_clock::now();
    player.play();
    ASSERT_TRUE(player.isPlaying());
    double last = 0.0;
    bool streamSeen = false;
    ASSERT_TRUE(test::eventually([&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        const double position = player.currentTime();
        EXPECT_LE(position, elapsed.count() + 0.001) << "the position runs ahead of the sound";
        EXPECT_GE(position, last);
        last = position;
        if (!streamSeen && position > 0.1)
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
