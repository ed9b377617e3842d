// quorvel-cli generate killed with SIGKILL at random moments of a run that lasts a few
// seconds, each followed by quorvel-cli resume: every prediction made before the kill ends
// with its stems stored exactly once, none is made twice, and nothing is left behind.
// QUORVEL_KILL_TRIALS sets how many trials each test runs (a few by default).
#include "FaultRun.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

using namespace quorvel;

namespace {

int trialCount() {
    return qEnvironmentVariableIsSet("QUORVEL_KILL_TRIALS")
               ? qEnvironmentVariableIntValue("QUORVEL_KILL_TRIALS")
               : 3;
}

// Runs the trials against a server started with `serverArguments` and prints one line a
// trial and the totals: runs, runs finished by resume, predictions orphaned (made but never
// stored) or doubled, and trials that left something behind.
void killTrials(const QStringList& serverArguments, quint32 seed) {
    const int trials = trialCount();
    test::FaultRun run(serverArguments);
    ASSERT_EQ(run.signUp(QStringLiteral("kill@example.com")).exitCode, 0);

    // One whole run to learn how long a run takes.
    QElapsedTimer clock;
    clock.start();
    const auto whole = run.run({QStringLiteral("generate"), QStringLiteral("kill calibration"),
                                QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
    const qint64 length = clock.elapsed();
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();

    QTextStream out(stdout);
    out << "\nserver " << serverArguments.join(u' ') << ", run length " << length << " ms\n"
        << "trial  kill at   generations  separations  stored  resume  afterwards" << Qt::endl;
    int good = 0;
    int resumedRuns = 0;
    int orphaned = 0;
    int litter = 0;
    QRandomGenerator random(seed);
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
        const bool ok =
            problems.isEmpty() && generations <= 1 && stored == (generations > 0 ? 2 : 0);
        good += ok ? 1 : 0;
        resumedRuns += generations > 0 && stored == 2 ? 1 : 0;
        orphaned += std::max(0, generations - (stored == 2 ? 1 : 0));
        litter += problems.isEmpty() ? 0 : 1;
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
    out << good << " of " << trials << " trials: every prediction stored exactly once, clean\n"
        << "runs " << trials << ", with a prediction finished by resume " << resumedRuns
        << ", orphaned predictions " << orphaned << ", trials with litter " << litter << Qt::endl;
}

TEST(KillTrialsTest, ARunKilledAnywhereIsFinishedByResumeExactlyOnce) {
    // Runs of a few seconds: slow polls of both predictions.
    killTrials({QStringLiteral("--client-pause"), QStringLiteral("300"),
                QStringLiteral("--processing-polls"), QStringLiteral("3")},
               20261213);
}

TEST(KillTrialsTest, ARunKilledWhileTheServiceHoldsTheCreationAnswerLeavesNoOrphan) {
    // The service makes each prediction at once but answers its creation a second and a half
    // later: most kills land between the service making a prediction and the run hearing of
    // it, where only the intent written before the request can find it again.
    killTrials({QStringLiteral("--client-pause"), QStringLiteral("100"), QStringLiteral("--hold"),
                QStringLiteral("create=1500")},
               20261214);
}

// SIGTERM (a logout, a shutdown, `timeout`) at each stage of a run, then resume: a stop the
// user did not ask for keeps the run and cancels no prediction; resume stores every chosen
// stem once, from one generation and one separation.
TEST(KillTrialsTest, ARunStoppedBySigtermAtAnyStageIsFinishedByResume) {
    struct Case {
        QString stage;
        QStringList server;
        // The line of standard error the stop waits for, then the prediction that must exist
        // ("" for none: the stop follows the line at once, or `pauseMs` after it).
        QByteArray after;
        QString model;
        int pauseMs = 0;
        QString stems = QStringLiteral("vocals,drums");
    };
    const QStringList slowPolls = {QStringLiteral("--client-pause"), QStringLiteral("50"),
                                   QStringLiteral("--processing-polls"), QStringLiteral("30")};
    const QList<Case> cases = {
        {QStringLiteral("generation"), slowPolls, "Generating audio", QStringLiteral("lyria")},
        {QStringLiteral("upload"),
         {QStringLiteral("--client-pause"), QStringLiteral("20"), QStringLiteral("--delay"),
          QStringLiteral("upload=3000")},
         "Separating stems",
         {},
         500},
        {QStringLiteral("separation"), slowPolls, "Separating stems", QStringLiteral("demucs")},
        {QStringLiteral("storing"),
         {QStringLiteral("--client-pause"), QStringLiteral("20")},
         "Stored vocals",
         {},
         0,
         QStringLiteral("vocals,drums,bass,other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage.toStdString());
        test::FaultRun run(c.server);
        ASSERT_EQ(run.signUp(QStringLiteral("term@example.com")).exitCode, 0);
        const auto process = run.start({QStringLiteral("generate"), QStringLiteral("terminated"),
                                        QStringLiteral("--stems"), c.stems});
        ASSERT_TRUE(process->waitForError(c.after));
        QThread::msleep(static_cast<unsigned long>(c.pauseMs));
        const auto made = [&] {
            const auto predictions = run.predictions();
            return std::any_of(predictions.cbegin(), predictions.cend(),
                               [&](const auto& made) { return made.model.contains(c.model); });
        };
        while (!c.model.isEmpty() && !made() && !process->waitForEnd(std::chrono::milliseconds(20)))
            ;
        ::kill(process->pid(), SIGTERM);
        const auto exit = process->wait();
        EXPECT_TRUE(exit.normal);
        // Stopped (128 + SIGTERM), or finished before the signal was read.
        EXPECT_TRUE(exit.code == 143 || exit.code == 0) << exit.code << exit.err.constData();
        if (exit.code == 143) {
            EXPECT_TRUE(QString::fromUtf8(exit.err).contains(u"can be resumed"))
                << exit.err.constData();
        }
        for (const auto& prediction : run.predictions())
            EXPECT_NE(prediction.status, QStringLiteral("canceled"))
                << prediction.model.toStdString();

        const int storedBefore = run.storedWithPrompt(QStringLiteral("terminated"));
        const auto resumed = run.run({QStringLiteral("resume")});
        QTextStream(stdout) << QStringLiteral("SIGTERM during %1: exit %2, %3 stored, resume exit "
                                              "%4, %5 stored")
                                   .arg(c.stage)
                                   .arg(exit.code)
                                   .arg(storedBefore)
                                   .arg(resumed.exitCode)
                                   .arg(run.storedWithPrompt(QStringLiteral("terminated")))
                            << Qt::endl;
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_EQ(run.storedWithPrompt(QStringLiteral("terminated")), c.stems.count(u',') + 1);
        int generations = 0;
        int separations = 0;
        for (const auto& prediction : run.predictions()) {
            generations += prediction.prompt.startsWith(u"terminated") ? 1 : 0;
            separations += prediction.model.contains(u"demucs") ? 1 : 0;
            EXPECT_NE(prediction.status, QStringLiteral("canceled"));
        }
        EXPECT_EQ(generations, 1);
        EXPECT_EQ(separations, 1);
        EXPECT_TRUE(run.leftovers().isEmpty()) << run.leftovers().join(u' ').toStdString();
    }
}

} // namespace
