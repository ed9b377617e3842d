#include "core/GenerationRuns.h"

#include "core/SoundLibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/Pause.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QPromise>

namespace quorvel {

namespace {

// The card of a run in progress: its prompt, tempo and key, and no file.
AudioFile placeholderOf(const RunRequest& request) {
    return {QUuid::createUuid(),
            QUrl::fromLocalFile(QString()),
            request.prompt,
            QDateTime::currentDateTime(),
            QStringLiteral("processing..."),
            std::nullopt,
            static_cast<qint64>(request.bpm),
            request.key ? std::optional(request.key->rawValue()) : std::nullopt,
            std::nullopt};
}

} // namespace

QString GenerationRuns::resumableNote(const QString& message) {
    return (message.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
           QStringLiteral("The run is kept and can be resumed: it goes on when Quorvel starts "
                          "next, or with quorvel-cli resume.");
}

GenerationRuns::GenerationRuns(GenerationRun::Services services, SoundLibraryModel& library,
                               QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_library(library) {
}

// A run outlives this object: it keeps its own clients and storage and stores its stems on
// disk; only its reports go unheard. The application stops every run as it quits.
GenerationRuns::~GenerationRuns() = default;

QUuid GenerationRuns::start(const RunRequest& request) {
    const AudioFile placeholder = placeholderOf(request);
    const QUuid id = placeholder.id;
    m_library.addPlaceholder(placeholder, request.userEmail);

    // The worker reports as results of one future; the watcher, a child of this object, hands
    // them over on the main thread and goes with it, so a report nobody can take is dropped.
    auto promise = std::make_shared<QPromise<Event>>();
    promise->start();
    auto* watcher = new QFutureWatcher<Event>(this);
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this,
            [this, watcher, id](int from, int to) {
                for (int index = from; index < to; ++index)
                    take(id, watcher->resultAt(index));
            });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(promise->future());

    GenerationRun::Announcements announcements;
    announcements.stageStarted = [promise](GenerationRun::Stage stage) {
        promise->addResult(Event{Event::Kind::stage, stage});
    };
    announcements.stemStored = [promise](StemType stem, const AudioFile& record) {
        promise->addResult(Event{Event::Kind::stored, {}, stem, record});
    };
    std::stop_source stop = platform::BackgroundTasks::start(
        [services = m_services, request, announcements, promise](std::stop_token stop) {
            Event end{Event::Kind::finished};
            end.result = GenerationRun::run(services, request, announcements, stop);
            promise->addResult(std::move(end));
            promise->finish();
        });
    m_running.insert(id, {std::move(stop), request.prompt});
    return id;
}

void GenerationRuns::take(const QUuid& id, const Event& event) {
    switch (event.kind) {
    case Event::Kind::stage:
        m_library.setPlaceholderStage(id, stageLabel(event.stage));
        emit stageStarted(id, event.stage);
        return;
    case Event::Kind::stored:
        m_library.addStored(event.record);
        emit stemStored(id, *event.stem, event.record.url);
        return;
    case Event::Kind::finished:
        break;
    }
    Outcome outcome;
    outcome.prompt = m_running.take(id).prompt;
    m_library.removePlaceholder(id);
    outcome.stored = event.result.stored;
    outcome.missing = event.result.missing;
    outcome.cancelled = event.result.cancelled;
    // A run stopped by the system rather than the user is kept to be resumed.
    outcome.resumable =
        event.result.kept && (!event.result.cancelled || platform::isLeavingRunsForResume());
    if (event.result.failure) {
        outcome.error = QStringLiteral("Error: ") + *event.result.failure;
        outcome.unreachable = event.result.unreachable;
    } else if (outcome.resumable) {
        outcome.error = QStringLiteral("Error: Not every chosen stem was stored");
    }
    if (outcome.error && outcome.resumable)
        *outcome.error += resumableNote(*outcome.error);
    emit finished(id, outcome);
}

QString GenerationRuns::stageLabel(GenerationRun::Stage stage) {
    switch (stage) {
    case GenerationRun::Stage::generating:
        return QStringLiteral("Generating");
    case GenerationRun::Stage::separating:
        return QStringLiteral("Separating");
    case GenerationRun::Stage::measuring:
        return QStringLiteral("Measuring tempo");
    case GenerationRun::Stage::looping:
        return QStringLiteral("Looping");
    case GenerationRun::Stage::storing:
        return QStringLiteral("Storing");
    }
    return {};
}

void GenerationRuns::stop(const QUuid& run) {
    if (const auto found = m_running.find(run); found != m_running.end())
        found->stop.request_stop();
}

void GenerationRuns::stopAll() {
    for (Running& run : m_running)
        run.stop.request_stop();
}

} // namespace quorvel
