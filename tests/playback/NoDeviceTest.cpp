// Without a sound server the players fall back to the clock-driven output and say so once,
// when the first player needs the output.
#include "PlaybackFixtures.h"
#include "playback/AudioPlayer.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quorvel;

TEST(NoDeviceTest, ClockTakesOverAndSaysSoOnce) {
    const test::ToneFiles files;
    const QString path = files.tone(QStringLiteral("tone.wav"), 48000, 2, 1.0);
    // A client configuration that points at a server that is not there and never starts one.
    const QString config = files.path(QStringLiteral("client.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("autospawn = no\n");
    file.close();
    test::ScopedEnvironment environment;
    environment.unset("QUORVEL_AUDIO_OUTPUT")
        .set("PULSE_CLIENTCONFIG", QFile::encodeName(config))
        .set("PULSE_SERVER", "unix:" + QFile::encodeName(files.path(QStringLiteral("none"))))
        .set("PULSE_RUNTIME_PATH", QFile::encodeName(files.path(QStringLiteral("runtime"))));

    testing::internal::CaptureStderr();
    {
        // A player opened only for its length opens no output.
        const playback::AudioPlayer probe(path);
        EXPECT_DOUBLE_EQ(probe.duration(), 1.0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    {
        playback::AudioPlayer first(path);
        first.play();
        playback::AudioPlayer second(path);
        second.play();
        EXPECT_TRUE(test::eventually([&] { return second.currentTime() > 0.2; }));
        EXPECT_TRUE(first.isPlaying());
    }
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(errors.count(QStringLiteral("silent clock")), 1) << errors.toStdString();
}
