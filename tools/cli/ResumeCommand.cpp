#include "ResumeCommand.h"

#include "Commands.h"
#include "InterruptWatcher.h"
#include "TableText.h"
#include "platform/BackgroundTasks.h"
#include "platform/Pause.h"
#include "services/DefaultGeneratorModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QTextStream>
#include <optional>

namespace quorvel::cli {

CommandSpec resumeCommandSpec() {
    return {QStringLiteral("resume"),
            QString(),
            QStringLiteral("Finish runs that a crash or kill interrupted"),
            {},
            {QStringLiteral("jobs")},
            {},
            QStringLiteral(
                "Finds runs whose process died after the service had started work on them,\n"
                "follows their predictions to the end and stores the chosen stems for the\n"
                "user who started each run; removes what dead runs left behind. Prints the\n"
                "path of every stored stem. A run whose journal entry cannot be read is\n"
                "looked for among the predictions made around its time, and what was found\n"
                "is said; one whose texts could not have been typed is not sent. Both are\n"
                "kept aside, never deleted. Then runs the runs a dead process left waiting\n"
                "in its queue, in their order, --jobs N (1 to 8, default 3) at once. Exit 1\n"
                "when a run failed, a chosen stem is missing or a run was kept aside.")};
}

int resume(const ParsedCommand& command) {
    const auto queue = readQueueChoices(command);
    if (!queue)
        return usageError;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QEventLoop loop;
    // Every line is printed on the main thread, in the order the run reached it: the stem
    // announcements are queued on the loop before the run's result is.
    GenerationRun::Announcements announce;
    announce.stemStored = [&loop](StemType stem, const AudioFile& record) {
        QMetaObject::invokeMethod(
            &loop,
            [stem, path = record.url.toLocalFile()] {
                QTextStream(stderr) << QStringLiteral("Stored %1").arg(stem.rawValue()) << Qt::endl;
                QTextStream(stdout) << terminalText(path) << Qt::endl;
            },
            Qt::QueuedConnection);
    };

    struct Resumed {
        QList<RunResumer::Outcome> outcomes;
        QList<RunJournal::SetAside> setAside;
    };
    QList<RunResumer::Outcome> outcomes;
    QList<RunJournal::SetAside> setAside;
    std::optional<QString> crashed;
    auto started = platform::BackgroundTasks::run([announce](std::stop_token token) {
        Resumed resumed;
        resumed.outcomes =
            RunResumer(defaultRunServices()).resumeDeadRuns(token, announce, &resumed.setAside);
        return resumed;
    });
    // The end reaches the loop through a watcher, which reports from the event loop even for
    // a future that has already finished (and, unlike a continuation, on this thread).
    QFutureWatcher<Resumed> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, [&] {
        try {
            const Resumed resumed = watcher.result();
            outcomes = resumed.outcomes;
            setAside = resumed.setAside;
        } catch (const std::exception& failure) {
            crashed = QString::fromLocal8Bit(failure.what());
        }
        loop.quit();
    });
    watcher.setFuture(started.future);
    InterruptWatcher interrupts;
    bool stopped = false;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&](int signal) {
        stopped = true;
        // A stop the user did not ask for never cancels what the runs paid for.
        if (!InterruptWatcher::isPersonsStop(signal))
            platform::setLeavingRunsForResume(true);
        err << QStringLiteral("Stopping...") << Qt::endl;
        started.stop.request_stop();
    });
    loop.exec();
    // The stem lines queued before the result.
    QCoreApplication::processEvents();

    if (crashed) {
        err << QStringLiteral("Error: ") << terminalText(*crashed) << Qt::endl;
        return stopped ? interrupted : failure;
    }
    int code = success;
    for (const RunResumer::Outcome& outcome : std::as_const(outcomes)) {
        const GenerationRun::Result& result = outcome.result;
        // The prompt and the failures come from the journal and the service: escaped.
        const QString run = QStringLiteral("Run \"%1\"").arg(terminalText(outcome.prompt));
        for (const auto& [stem, cause] : result.missing) {
            err << run
                << QStringLiteral(": missing %1: %2").arg(stem.rawValue(), terminalText(cause))
                << Qt::endl;
            code = failure;
        }
        if (result.failure) {
            err << run << QStringLiteral(": Error: ") << terminalText(*result.failure)
                << (result.kept ? QStringLiteral(" (kept; run quorvel-cli resume again)")
                                : QString())
                << Qt::endl;
            code = failure;
        } else if (!result.missing.isEmpty()) {
            err << run
                << QStringLiteral(": not finished: %1 stem(s) stored, %2 missing%3")
                       .arg(result.stored.size())
                       .arg(result.missing.size())
                       .arg(result.kept ? QStringLiteral(" (kept; run quorvel-cli resume again)")
                                        : QString())
                << Qt::endl;
        } else {
            err << run << QStringLiteral(": finished, %1 stem(s) stored").arg(result.stored.size())
                << Qt::endl;
        }
    }
    // A run set aside is one that could not be finished: the lines above it say why.
    if (!setAside.isEmpty())
        code = failure;
    if (stopped)
        return interrupted;
    // Then the runs that were still waiting their turn, in their order.
    const auto model = makeAudioGeneratorViewModel();
    bool waiting = false;
    const int queued = runQueue(model->runs(), queue->jobs, [&] {
        const QList<QUuid> ids = model->runs().resumeWaitingRuns();
        waiting = !ids.isEmpty();
        if (waiting)
            err << QStringLiteral("Running %1 run(s) that were waiting").arg(ids.size())
                << Qt::endl;
        return ids;
    });
    if (!waiting && outcomes.isEmpty() && setAside.isEmpty())
        err << QStringLiteral("No interrupted run to resume") << Qt::endl;
    if (waiting && queued != success)
        return queued;
    return code;
}

} // namespace quorvel::cli
