/*
 * Runs the companion's sync end to end: a development server lives in the test process, and each
 * Machine launches quorvel-cli in a home of its own against it. One test carries a sound from one
 * home through the store into another and compares the bytes. The other kills an upload partway
 * and measures what the store received in total. The server has to be started before a Machine is
 * made, and hooks set on its storage run while the child process waits for its answer.
 */
#include "CompanionHome.h"
#include "core/SoundSidecar.h"
#include "devserver/DevServer.h"
#include "services/ResumableUpload.h"
#include "support/AudioFixtures.h"
#include "support/Gate.h"
#include "support/SpawnedProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <future>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using test::Result;

// quorvel-cli in a home of its own (one "machine"), pointed at the development server.
class Machine : public test::CompanionHome {
public:
    // The server's settings are read once, here, so whatever the server settles on starting has to
    // be settled before construction.
    explicit Machine(const devserver::DevServer& server) {
        for (const auto& [name, value] : server.environment())
            setEnvironment(name, value);
        setEnvironment(QStringLiteral("QUORVEL_POLL_PAUSE_MS"), QStringLiteral("1"));
    }
};

// Output that is not a JSON object gives an empty one; its values then read as 0 or an empty
// string, so the comparisons fail instead of crashing.
QJsonObject jsonOf(const Result& result) {
    return QJsonDocument::fromJson(result.out.toUtf8()).object();
}

TEST(CliSyncTest, ARunOnOneMachineReachesTheOtherThroughSync) {
    devserver::DevServerSettings settings;
    settings.quiet = true;
    settings.apiKey = QStringLiteral("development-api-key");
    devserver::DevServer server(settings);
    server.start();
    Machine a(server);
    Machine b(server);
    const QStringList signIn = {QStringLiteral("--email"), QStringLiteral("ada@example.com"),
                                QStringLiteral("--password-stdin")};
    ASSERT_EQ(a.run(QStringList{QStringLiteral("sign-up")} + signIn, "a password\n").exitCode, 0);
    ASSERT_EQ(b.run(QStringList{QStringLiteral("sign-in")} + signIn, "a password\n").exitCode, 0);

    const Result made = a.run({QStringLiteral("generate"), QStringLiteral("dark techno"),
                               QStringLiteral("--stems"), QStringLiteral("drums")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString stored = QFileInfo(made.out.trimmed()).fileName();
    // A's new sound does not count here: the status speaks of B's own library, which is still
    // empty.
    EXPECT_EQ(b.run({QStringLiteral("sync"), QStringLiteral("--status")}).out,
              QStringLiteral("Not synced yet — 0 waiting\n"));

    const Result up = a.run({QStringLiteral("sync"), QStringLiteral("--json")});
    ASSERT_EQ(up.exitCode, 0) << up.err.toStdString();
    // Two files travel for the one stem, the audio and its JSON sidecar, and the audio goes first.
    EXPECT_EQ(jsonOf(up).value(u"uploaded").toInt(), 2);
    EXPECT_TRUE(up.err.contains(QStringLiteral("Uploading 1 of 2: ") + stored))
        << up.err.toStdString();

    const Result down = b.run({QStringLiteral("sync"), QStringLiteral("--json")});
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    EXPECT_EQ(jsonOf(down).value(u"downloaded").toInt(), 2);
    EXPECT_EQ(jsonOf(down).value(u"status").toString(), u"Synced");
    EXPECT_EQ(test::fileBytes(QDir(b.library()).filePath(stored)),
              test::fileBytes(QDir(a.library()).filePath(stored)));
    EXPECT_TRUE(b.run({QStringLiteral("list")}).out.contains(stored));
    EXPECT_EQ(jsonOf(b.run({QStringLiteral("sync"), QStringLiteral("--status"),
                            QStringLiteral("--json")}))
                  .value(u"outcome")
                  .toString(),
              u"synced");

    // Turned off on B: a pass is refused there and the status says so.
    ASSERT_EQ(b.run({QStringLiteral("sync"), QStringLiteral("--off")}).exitCode, 0);
    const Result off = b.run({QStringLiteral("sync")});
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_TRUE(off.err.startsWith(u"Sync is off on this computer")) << off.err.toStdString();
    EXPECT_EQ(b.run({QStringLiteral("sync"), QStringLiteral("--status")}).out,
              QStringLiteral("Sync is off on this computer\n"));
}

// Killed (SIGKILL) while the store holds the answer to the third 6 MiB chunk of a 30 MB
// upload, the companion's next pass asks the store for its offset and sends only the rest:
// the store receives every byte exactly once.
TEST(CliSyncTest, AnUploadKilledMidwayGoesOnFromTheStoresOffset) {
    devserver::DevServerSettings settings;
    settings.quiet = true;
    devserver::DevServer server(settings);
    server.start();
    Machine a(server);
    const QString address = QStringLiteral("ada@example.com");
    ASSERT_EQ(a.run({QStringLiteral("sign-up"), QStringLiteral("--email"), address,
                     QStringLiteral("--password-stdin")},
                    "a password\n")
                  .exitCode,
              0);
    QDir().mkpath(a.library());
    const QString base =
        QDir(a.library()).filePath(QStringLiteral("long_drums_2024-05-01_14-03-22"));
    // 30,000,000 bytes in chunks of 6,291,456 make five, so the third starts at 12,582,912 and two
    // more are still unsent at the kill.
    QByteArray audio(30 * 1000 * 1000, '\0');
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<char>((i * 7919) >> 8);
    test::writeBytes(base + QStringLiteral(".wav"), audio);
    SoundSidecar sidecar;
    sidecar.userEmail = address;
    sidecar.prompt = QStringLiteral("long, 120 bpm");
    test::writeBytes(base + QStringLiteral(".json"), sidecar.toJson());

    test::Gate gate;
    std::promise<void> held;
    // The promise can be fulfilled once; a second chunk at this offset would throw, so the hook is
    // removed before the next pass.
    server.storage().setChunkArrived([&held, opened = gate.opened](qint64 offset) {
        if (offset == 2 * ResumableUpload::chunkSize) {
            held.set_value();
            opened.wait();
        }
    });
    {
        const auto first = a.start({QStringLiteral("sync")});
        first->closeInput();
        // Blocks until the third chunk has arrived, which makes the kill land midway whatever the
        // machine's speed.
        held.get_future().wait();
        ::kill(first->pid(), SIGKILL);
        EXPECT_FALSE(first->wait().normal);
    }
    // The hook goes first, then the gate opens and lets the held answer finish.
    server.storage().setChunkArrived({});
    gate.open();

    const Result again = a.run({QStringLiteral("sync"), QStringLiteral("--json")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(jsonOf(again).value(u"uploaded").toInt(), 2);
    // An upload begun again from zero would push this sum over the two file sizes.
    EXPECT_EQ(server.storage().objects().bytesReceived(),
              audio.size() + QFileInfo(base + QStringLiteral(".json")).size());
}

} // namespace
