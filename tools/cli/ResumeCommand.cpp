#include "ResumeCommand.h"

#include "Commands.h"
#include "InterruptWatcher.h"
#include "platform/BackgroundTasks.h"
#include "services/DefaultGeneratorModel.h"

#include <QEventLoop>
#include <QTextStream>

namespace quorvel::cli {

CommandSpec resumeCommandSpec() {
    return {
        QStringLiteral("resume"),
        QString(),
        QStringLiteral("Finish runs that a crash or kill interrupted"),
        {},
        {},
        {},
        QStringLiteral("Finds runs whose process died after the service had started work on them,\n"
                       "follows their predictions to the end and stores the chosen stems for the\n"
                       "user who started each run; removes what dead runs left behind. Prints the\n"
                       "path of every stored stem. Exit 1 when a run failed or a chosen stem is\n"
                       "missing.")};
}

int resume(const ParsedCommand&) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    GenerationRun::Announcements announce;
    announce.stemStored = [](StemType stem, const AudioFile& record) {
        platform::postToMain([stem, path = record.url.toLocalFile()] {
            QTextStream(stderr) << QStringLiteral("Stored %1").arg(stem.rawValue()) << Qt::endl;
            QTextStream(stdout) << path << Qt::endl;
        });
    };

    QList<RunResumer::Outcome> outcomes;
    QEventLoop loop;
    std::stop_source stop = platform::BackgroundTasks::start([&](std::stop_token token) {
        auto result = RunResumer(defaultRunServices()).resumeDeadRuns(token, announce);
        platform::postToMain([&, result] {
            outcomes = result;
            loop.quit();
        });
    });
    InterruptWatcher interrupts;
    bool stopped = false;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&] {
        stopped = true;
        err << QStringLiteral("Stopping...") << Qt::endl;
        stop.request_stop();
    });
    loop.exec();

    int code = success;
    for (const RunResumer::Outcome& outcome : std::as_const(outcomes)) {
        const GenerationRun::Result& result = outcome.result;
        const QString run = QStringLiteral("Run \"%1\"").arg(outcome.prompt);
        for (const auto& [stem, cause] : result.missing) {
            err << run << QStringLiteral(": missing %1: %2").arg(stem.rawValue(), cause)
                << Qt::endl;
            code = failure;
        }
        if (result.failure) {
            err << run << QStringLiteral(": Error: ") << *result.failure
                << (result.kept ? QStringLiteral(" (kept; run quorvel-cli resume again)")
                                : QString())
                << Qt::endl;
            code = failure;
        } else {
            err << run << QStringLiteral(": finished, %1 stem(s) stored").arg(result.stored.size())
                << Qt::endl;
        }
    }
    if (outcomes.isEmpty())
        err << QStringLiteral("No interrupted run to resume") << Qt::endl;
    return stopped ? interrupted : code;
}

} // namespace quorvel::cli
