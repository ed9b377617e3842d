#include "platform/Pause.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"
#include "support/FailureOf.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using namespace quorvel;
using namespace std::chrono_literals;
using test::LoopbackServer;

namespace {

// What a poll loop did, in order: "GET" for each status request the service received and
// the length in milliseconds of each pause the client asked for.
std::mutex eventsMutex;
QStringList events;

void record(const QString& event) {
    const std::lock_guard guard(eventsMutex);
    events.append(event);
}

// Pauses take no time here: they are only written down.
void recordPause(std::chrono::milliseconds duration) {
    record(QString::number(duration.count()));
}

struct Case {
    const char* client;
    std::chrono::milliseconds pause;
    int attempts;
    QString timeoutMessage;
    // Runs the client as the application builds it against `fake` and returns its failure.
    std::function<QString(test::ReplicateFake&, const QTemporaryDir&)> run;
};

// Every other test polls with a 1 ms pause. This one runs both clients with their own pace
// against predictions that never end, on a clock of its own: the generation client asks once
// a second for at most 120 requests, the separation client every two seconds for at most 300,
// each first request at once and one pause after every unfinished answer.
TEST(PollingPaceTest, DefaultClientsPollAtTheirPaceUntilTheirCap) {
    const std::vector<Case> cases = {
        {"generation", 1s, 120,
         QStringLiteral("Request timed out. The audio generation is taking longer than expected."),
         [](test::ReplicateFake& fake, const QTemporaryDir&) {
             fake.serveModel(ReplicateAPIService::model(), "v1", true);
             return test::failureOf([] {
                 ReplicateAPIService().generateAudio(QStringLiteral("x, 120 bpm"), std::nullopt);
             });
         }},
        {"separation", 2s, 300, QStringLiteral("Separation timed out"),
         [](test::ReplicateFake& fake, const QTemporaryDir& folder) {
             fake.serveModel(DemucsAPIService::model(), "dv1");
             const QString path = folder.filePath(QStringLiteral("take.wav"));
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") != 4)
                 return QStringLiteral("no input file");
             file.close();
             return test::failureOf(
                 [&] { DemucsAPIService().separateAudio(QUrl::fromLocalFile(path)); });
         }},
    };
    test::ScopedEnvironment environment;
    environment.unset("QUORVEL_POLL_PAUSE_MS");
    platform::setPauseWaiter(&recordPause);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        events.clear();
        test::ReplicateFake fake;
        auto& server = fake.server();
        server.handle("POST", QStringLiteral("*"), [](const test::RecordedRequest& request) {
            if (request.path.endsWith(u"/files"))
                return LoopbackServer::json(201, R"({"id":"f1","urls":{"get":"https://x/f1"}})");
            return LoopbackServer::json(201, R"({"id":"p1"})");
        });
        server.handle("GET", QStringLiteral("/v1/predictions/p1"),
                      [](const test::RecordedRequest&) {
                          record(QStringLiteral("GET"));
                          return LoopbackServer::json(200, R"({"status":"processing"})");
                      });
        QTemporaryDir folder;

        EXPECT_EQ(c.run(fake, folder), c.timeoutMessage);

        QStringList expected;
        for (int i = 0; i < c.attempts; ++i)
            expected << QStringLiteral("GET") << QString::number(c.pause.count());
        const std::lock_guard guard(eventsMutex);
        EXPECT_EQ(events.count(QStringLiteral("GET")), c.attempts);
        EXPECT_EQ(events, expected);
    }
    platform::setPauseWaiter(nullptr);
}

} // namespace
