#include "platform/Failure.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"
#include "support/ReplicateFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

namespace {

// Every other test polls with a 1 ms pause; this one runs both clients as the application
// builds them and watches their status requests while the predictions never end: the
// generation client asks every second, the separation client every two seconds.
TEST(PollingPaceTest, DefaultClientsPollEverySecondAndEveryTwoSeconds) {
    test::ReplicateFake fake;
    auto& server = fake.server();
    fake.serveModel(ReplicateAPIService::model(), "v1", true);
    fake.serveModel(DemucsAPIService::model(), "dv1");
    server.handle("POST", QStringLiteral("*"), [](const test::RecordedRequest& request) {
        if (request.path.endsWith(u"/files"))
            return LoopbackServer::json(201, R"({"id":"f1","urls":{"get":"https://x/f1"}})");
        // The separation model is not official: its predictions go to /predictions.
        return LoopbackServer::json(201, request.path == u"/v1/predictions" ? R"({"id":"stems"})"
                                                                            : R"({"id":"sound"})");
    });
    std::mutex mutex;
    QMap<QString, QList<Clock::time_point>> polls;
    server.handle("GET", QStringLiteral("/v1/predictions/*"), [&](const test::RecordedRequest& in) {
        const std::lock_guard guard(mutex);
        polls[in.path.section(u'/', -1)].append(Clock::now());
        return LoopbackServer::json(200, R"({"status":"processing"})");
    });
    QTemporaryDir folder;
    const QUrl input = QUrl::fromLocalFile(folder.filePath(QStringLiteral("take.wav")));
    QFile file(input.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();

    ReplicateAPIService generation;
    DemucsAPIService separation;
    std::jthread generating([&](std::stop_token stop) {
        EXPECT_THROW(generation.generateAudio(QStringLiteral("x, 120 bpm"), std::nullopt, stop),
                     platform::Cancelled);
    });
    std::jthread separating([&](std::stop_token stop) {
        EXPECT_THROW(separation.separateAudio(input, stop), platform::Cancelled);
    });
    // Three status requests of the separation client span two of its pauses, four of the
    // generation client three of its own.
    const auto pollsOf = [&](const QString& id) {
        const std::lock_guard guard(mutex);
        return polls.value(id);
    };
    while (pollsOf(QStringLiteral("stems")).size() < 3 ||
           pollsOf(QStringLiteral("sound")).size() < 4)
        std::this_thread::sleep_for(10ms);
    generating.request_stop();
    separating.request_stop();
    generating.join();
    separating.join();

    const auto shortestGap = [](const QList<Clock::time_point>& times) {
        auto gap = Clock::duration::max();
        for (qsizetype i = 1; i < times.size(); ++i)
            gap = std::min(gap, times[i] - times[i - 1]);
        return gap;
    };
    const auto sound = pollsOf(QStringLiteral("sound"));
    const auto stems = pollsOf(QStringLiteral("stems"));
    ASSERT_GE(sound.size(), 2);
    EXPECT_GE(shortestGap(sound), 1s);
    EXPECT_GE(shortestGap(stems), 2s);
    // And the generation client's pause is the shorter one (the shortest gaps are the ones
    // least stretched by a busy machine).
    EXPECT_LT(shortestGap(sound), shortestGap(stems));
}

} // namespace
