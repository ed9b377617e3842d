// quorvel-cli generate with a queue of five runs, two in flight, killed with SIGKILL once the
// service has made the first two generations; then what the journal holds, and resume: the
// runs in flight are finished once each, the waiting ones run in their order, and no
// generation is ever made twice.
#include "FaultRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace quorvel;

namespace {

const QString prompt = QStringLiteral("queue kill");

QList<test::FaultRun::Prediction> generations(const test::FaultRun& run) {
    QList<test::FaultRun::Prediction> found;
    for (const auto& prediction : run.predictions()) {
        if (prediction.prompt.startsWith(prompt + u','))
            found.append(prediction);
    }
    return found;
}

TEST(QueueKillTest, AKilledQueueResumesItsRunsInFlightOnceAndKeepsTheWaitingOnesInOrder) {
    test::FaultRun run({QStringLiteral("--client-pause"), QStringLiteral("100"),
                        QStringLiteral("--generate-seconds"), QStringLiteral("3"),
                        QStringLiteral("--separate-seconds"), QStringLiteral("0.5")});
    ASSERT_EQ(run.signUp(QStringLiteral("queue@example.com")).exitCode, 0);

    const auto process =
        run.start({QStringLiteral("generate"), prompt, QStringLiteral("--stems"),
                   QStringLiteral("drums"), QStringLiteral("--variations"), QStringLiteral("5"),
                   QStringLiteral("--jobs"), QStringLiteral("2")});
    // Killed while both runs in flight are generating (each takes the service 3 s).
    for (int wait = 0; wait < 400 && generations(run).size() < 2; ++wait)
        QThread::msleep(25);
    ASSERT_EQ(generations(run).size(), 2);
    QThread::msleep(300);
    ::kill(process->pid(), SIGKILL);
    process->wait();

    // The journal holds the whole queue, of a process that is gone.
    const auto listed = run.run({QStringLiteral("runs"), QStringLiteral("--json")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonArray runs = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(runs.size(), 5) << listed.out.toStdString();
    QList<int> waitingOrder;
    int inFlight = 0;
    for (const QJsonValue& value : runs) {
        const QJsonObject entry = value.toObject();
        EXPECT_EQ(entry.value(u"state").toString(), u"interrupted");
        EXPECT_EQ(entry.value(u"variation").toObject().value(u"count").toInt(), 5);
        if (entry.value(u"stage").toString() == u"waiting")
            waitingOrder.append(entry.value(u"variation").toObject().value(u"index").toInt());
        else
            ++inFlight;
    }
    EXPECT_EQ(inFlight, 2);
    EXPECT_EQ(waitingOrder, (QList<int>{3, 4, 5}));

    const auto resumed =
        run.run({QStringLiteral("resume"), QStringLiteral("--jobs"), QStringLiteral("2")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // Five generations, one a run: the two made before the kill were followed, not made again.
    const auto made = generations(run);
    EXPECT_EQ(made.size(), 5);
    QSet<qint64> seeds;
    for (const auto& generation : made)
        seeds.insert(generation.seed);
    EXPECT_EQ(seeds.size(), 5);
    EXPECT_EQ(run.storedWithPrompt(prompt + u','), 5);
    EXPECT_EQ(run.leftovers(), QStringList());
    const auto after = run.run({QStringLiteral("runs"), QStringLiteral("--json")});
    EXPECT_EQ(QJsonDocument::fromJson(after.out.toUtf8()).array().size(), 0);
}

} // namespace
