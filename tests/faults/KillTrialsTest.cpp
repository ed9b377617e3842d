// quorvel-cli generate killed with SIGKILL at random moments of a run that lasts a few
// seconds, each followed by quorvel-cli resume: every prediction made before the kill ends
// with its stems stored exactly once, and nothing is left behind. QUORVEL_KILL_TRIALS sets
// how many trials run (a few by default).
#include "FaultRun.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace quorvel;

namespace {

TEST(KillTrialsTest, ARunKilledAnywhereIsFinishedByResumeExactlyOnce) {
    const int trials = qEnvironmentVariableIsSet("QUORVEL_KILL_TRIALS")
                           ? qEnvironmentVariableIntValue("QUORVEL_KILL_TRIALS")
                           : 3;
    // Runs of a few seconds: slow polls of both predictions.
    test::FaultRun run({QStringLiteral("--client-pause"), QStringLiteral("300"),
                        QStringLiteral("--processing-polls"), QStringLiteral("3")});
    ASSERT_EQ(run.signUp(QStringLiteral("kill@example.com")).exitCode, 0);

    // One whole run to learn how long a run takes.
    QElapsedTimer clock;
    clock.start();
    const auto whole = run.run({QStringLiteral("generate"), QStringLiteral("kill calibration"),
                                QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
    const qint64 length = clock.elapsed();
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();

    QTextStream out(stdout);
    out << "\nrun length " << length << " ms\n"
        << "trial  kill at   generations  separations  stored  resume  afterwards" << Qt::endl;
    int good = 0;
    QRandomGenerator random(20261213);
    for (int trial = 1; trial <= trials; ++trial) {
        const QString prompt = QStringLiteral("kill trial %1").arg(trial);
        const int killAt = static_cast<int>(random.bounded(static_cast<quint32>(length)));
        const auto process = run.start({QStringLiteral("generate"), prompt,
                                        QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
        if (!process->waitForEnd(std::chrono::milliseconds(killAt)))
            ::kill(process->pid(), SIGKILL);
        process->wait();

        const auto resumed = run.run({QStringLiteral("resume")});
        int generations = 0;
        int separations = 0;
        for (const auto& prediction : run.predictions()) {
            if (prediction.prompt.startsWith(prompt + u','))
                ++generations;
            else if (prediction.model.contains(u"demucs"))
                ++separations;
        }
        const int stored = run.storedWithPrompt(prompt + u',');
        const QStringList problems = run.leftovers();
        // Every generation created before the kill ends with its two stems, once.
        const bool ok = problems.isEmpty() && stored == (generations > 0 ? 2 : 0);
        good += ok ? 1 : 0;
        out << QStringLiteral("%1  %2 ms  %3  %4  %5  %6  %7")
                   .arg(trial, 5)
                   .arg(killAt, 6)
                   .arg(generations, 11)
                   .arg(separations, 11)
                   .arg(stored, 6)
                   .arg(resumed.exitCode, 6)
                   .arg(problems.isEmpty() ? QStringLiteral("clean") : problems.join(u", "))
            << Qt::endl;
        EXPECT_TRUE(ok) << prompt.toStdString() << "\n" << resumed.err.toStdString();
    }
    out << good << " of " << trials << " trials: every prediction stored exactly once, clean"
        << Qt::endl;
}

} // namespace
