/*
 * Queues generation runs, starts as many as there are places, each on a background worker, and
 * turns the workers' reports into library cards, signals and recorded timings. New runs and those
 * taken up from the journal both enter through enqueue(), and launchWaiting() starts them from the
 * front of m_runs. A worker reports through a future whose results end in take() on this object's
 * thread; the last one frees the place and schedules the next launch. A wait asked for by the
 * service sets m_held, which blocks launches until release(). The shared state has no lock, so the
 * methods must be called on this object's thread.
 */
#include "core/GenerationRuns.h"

#include "core/SoundLibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QPromise>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The card of a run in progress: its prompt, tempo and key, and no file.
AudioFile placeholderOf(const QUuid& id, const RunRequest& request) {
    // The placeholder carries the run's own id, which is how later stage labels and the removal at
    // the end find this card.
    return {id,
            QUrl::fromLocalFile(QString()),
            request.prompt,
            QDateTime::currentDateTime(),
            QStringLiteral("processing..."),
            std::nullopt,
            static_cast<qint64>(request.bpm),
            request.key ? std::optional(request.key->rawValue()) : std::nullopt,
            std::nullopt};
}

// The key under which durations are recorded and looked up. Runs without an email share one key,
// and take() and secondsLeft() must both use this function or the cached estimate would not be
// dropped for the right user.
QString timingsUser(const RunRequest& request) {
    return request.userEmail.value_or(QString());
}

} // namespace

// Returns only the text to append, not the whole message. "Error: timed out" gets a full stop and
// a space put in front of the note, while a message already ending in a full stop gets just the
// space.
QString GenerationRuns::resumableNote(const QString& message) {
    return (message.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
           QStringLiteral("The run is kept and can be resumed: it goes on when Quorvel starts "
                          "next, or with quorvel-cli resume.");
}

GenerationRuns::GenerationRuns(GenerationRun::Services services, SoundLibraryModel& library,
                               QObject* parent, RunTimings timings)
    : QObject(parent)
    , m_services(std::move(services))
    , m_library(library)
    , m_timings(std::move(timings)) {
    // One shot per hold: release() ends the hold, and a further hold() restarts this same timer
    // with the new remaining time.
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, &GenerationRuns::release);
}

// A run outlives this object: it keeps its own clients and storage and stores its stems on
// disk; only its reports go unheard. The application stops every run as it quits. A waiting
// run's journal entry stays (unlocked) for the next start.
GenerationRuns::~GenerationRuns() = default;

// Out-of-range counts are clamped, so 0 becomes 1 and 20 becomes 8. Raising the limit fills the
// new places on the next turn of the event loop; lowering it from 3 to 1 stops nothing, but no run
// starts until the count in flight has fallen below 1.
void GenerationRuns::setMaxInFlight(int count) {
    m_maxInFlight = std::clamp(count, 1, largestMaxInFlight);
    scheduleLaunch();
}

QUuid GenerationRuns::start(const RunRequest& request) {
    RunRequest queued = request;
    // Drawn now, so that the journal keeps the seed a later start asks with.
    if (!queued.seed)
        queued.seed = RunRequest::randomSeed();
    // The same id names the run, its card and its journal entry, so resumeWaitingRuns() can queue
    // the run under it again after a restart.
    const QUuid id = QUuid::createUuid();
    std::unique_ptr<RunJournal::Handle> entry;
    if (m_services.journal) {
        RunJournal::Entry written;
        written.runId = id.toString(QUuid::WithoutBraces);
        // Strictly later than the run queued before, so that the order survives a restart.
        QDateTime now = QDateTime::currentDateTimeUtc();
        // Covers both several starts within one millisecond and a clock set back. Three runs
        // queued at .500 are written as .500, .501 and .502.
        if (m_lastQueued.isValid() && now <= m_lastQueued)
            now = m_lastQueued.addMSecs(1);
        m_lastQueued = now;
        written.started = now;
        written.request = queued;
        written.stage = Stage::waiting;
        // Without a journal the entry stays null and the run is queued in memory only, so code
        // that uses a run's entry here has to test it first.
        entry = m_services.journal->begin(std::move(written));
    }
    return enqueue(queued, std::move(entry), id);
}

// A count below 1 is treated as 1. With seed 7 and a count of 3, the first run keeps 7 and the
// other two draw seeds that differ from 7 and from each other. Each run is queued by its own
// start(), so the first may already be in flight before the last is queued.
QList<QUuid> GenerationRuns::startVariations(const RunRequest& request, int count) {
    count = std::max(count, 1);
    QList<QUuid> ids;
    QSet<qint64> seeds;
    for (int index = 1; index <= count; ++index) {
        RunRequest variation = request;
        variation.variationIndex = index;
        variation.variationCount = count;
        if (index > 1 || !variation.seed) {
            // Draws again on a repeat, since two runs of one batch with the same seed would ask
            // for the same thing twice. Only seeds of this batch are compared.
            do
                variation.seed = RunRequest::randomSeed();
            while (seeds.contains(*variation.seed));
        }
        seeds.insert(*variation.seed);
        ids.append(start(variation));
    }
    return ids;
}

QUuid GenerationRuns::enqueue(const RunRequest& request, std::unique_ptr<RunJournal::Handle> entry,
                              const QUuid& id) {
    auto run = std::make_shared<Run>();
    run->id = id;
    run->request = request;
    run->entry = std::move(entry);
    // A run taken up from the journal keeps its original start time, turned from UTC to local time
    // for display. The clock below starts afresh, so elapsed times count from this call and not
    // from that date.
    run->started =
        run->entry ? run->entry->entry().started.toLocalTime() : QDateTime::currentDateTime();
    run->clock.start();
    // The card has to exist before its stage label can be set, and the run has to be in m_runs
    // before queueChanged is emitted, so that listeners who ask for the queue see it.
    m_library.addPlaceholder(placeholderOf(id, request), request.userEmail);
    m_runs.append(run);
    m_library.setPlaceholderStage(id, labelOf(*run));
    // Heard on the next turn, once the caller knows the id.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // By the time this is called, a run launched below is already in flight and a stopped
            // one is gone from m_runs; neither is announced as waiting.
            if (const RunPointer found = find(id); found && !found->inFlight)
                emit stageStarted(id, Stage::waiting);
        },
        Qt::QueuedConnection);
    emit queueChanged();
    // A run with a free place starts now: it goes on even if this object goes right after.
    launchWaiting();
    return id;
}

QList<QUuid> GenerationRuns::resumeWaitingRuns() {
    QList<QUuid> ids;
    if (!m_services.journal)
        return ids;
    for (auto& handle : m_services.journal->claimDeadRuns(nullptr, RunJournal::Claim::waiting)) {
        QUuid id = QUuid::fromString(handle->entry().runId);
        // An id that does not parse, or that is already queued here, is replaced: find() returns
        // the first match, so a second run with the same id could never be reached.
        if (id.isNull() || find(id))
            id = QUuid::createUuid();
        // Copied before the call below, because a call's arguments are evaluated in no fixed order
        // and the handle might be moved from before its entry is read.
        const RunRequest request = handle->entry().request;
        // Raised to the latest start time among the claimed entries, so that start() dates new
        // runs after them even when the clock is behind.
        if (!m_lastQueued.isValid() || m_lastQueued < handle->entry().started)
            m_lastQueued = handle->entry().started;
        ids.append(enqueue(request, std::move(handle), id));
    }
    return ids;
}

// Several requests within one turn collapse into a single launch. Posting it also lets the caller
// finish emitting its signals before another run starts.
void GenerationRuns::scheduleLaunch() {
    if (m_launchScheduled)
        return;
    m_launchScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before launching, so that a request made by a slot during the launch is
            // posted again instead of being swallowed.
            m_launchScheduled = false;
            launchWaiting();
        },
        Qt::QueuedConnection);
}

void GenerationRuns::launchWaiting() {
    if (m_held)
        return;
    // The count is taken again at each step because launch() raises it. With a limit of 3, two
    // runs in flight and two waiting, the first waiting run starts and the loop returns at the
    // second.
    for (const RunPointer& run : std::as_const(m_runs)) {
        if (runsInFlight() >= m_maxInFlight)
            return;
        if (!run->inFlight)
            launch(run);
    }
}

void GenerationRuns::launch(const RunPointer& run) {
    const QUuid id = run->id;
    // Set before anything else, since this flag is what runsInFlight() counts and what keeps the
    // run from being launched twice.
    run->inFlight = true;

    // The worker reports as results of one future; the watcher, a child of this object, hands
    // them over on the main thread and goes with it, so a report nobody can take is dropped.
    auto promise = std::make_shared<QPromise<Event>>();
    promise->start();
    auto* watcher = new QFutureWatcher<Event>(this);
    // Only the id is captured, not the run, so take() can ignore a report that arrives after the
    // run has left m_runs. The range excludes its end: from 2 to 4 delivers results 2 and 3.
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this,
            [this, watcher, id](int from, int to) {
                for (int index = from; index < to; ++index)
                    take(id, watcher->resultAt(index));
            });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // Set after the connections are made, because signals for results reported earlier could
    // otherwise be missed.
    watcher->setFuture(promise->future());

    // Each callback shares ownership of the promise: std::function needs a copyable target, and a
    // QPromise can only be moved.
    GenerationRun::Announcements announcements;
    announcements.stageStarted = [promise](GenerationRun::Stage stage) {
        promise->addResult(Event{Event::Kind::stage, stage});
    };
    announcements.stemStored = [promise](StemType stem, const AudioFile& record) {
        promise->addResult(Event{Event::Kind::stored, {}, stem, record});
    };
    announcements.mixReady = [promise](const QUrl& url) {
        Event event{Event::Kind::mix};
        event.url = url;
        promise->addResult(std::move(event));
    };
    announcements.held = [promise](std::chrono::milliseconds wait) {
        Event event{Event::Kind::held};
        event.wait = wait;
        promise->addResult(std::move(event));
    };
    // The worker goes on in the entry the run waited in.
    auto entry = std::make_shared<std::unique_ptr<RunJournal::Handle>>(std::move(run->entry));
    // The worker gets copies or shared pointers and uses neither this object nor the Run, so it
    // can outlive both. The journal handle can only be moved, so it sits in a shared pointer to
    // keep the lambda copyable. The returned stop source is the one stop() and stopAll() signal.
    run->stop = platform::BackgroundTasks::start([services = m_services, request = run->request,
                                                  announcements, promise,
                                                  entry](std::stop_token stop) {
        Event end{Event::Kind::finished};
        end.result = GenerationRun::run(services, request, announcements, stop, std::move(*entry));
        // Added after run() has returned, so the end comes behind the other reports of this run
        // and take() can drop the run on seeing it.
        promise->addResult(std::move(end));
        promise->finish();
    });
    emit queueChanged();
}

// Books the time since the last change on the stage being left, then enters the new one.
// Generating from 2000 ms to 32000 ms adds 30.0 seconds to generating; time spent waiting is not
// booked, as it says nothing about how long the work takes.
void GenerationRuns::noteStage(Run& run, Stage stage) {
    const qint64 now = run.clock.elapsed();
    if (run.stage != Stage::waiting && run.stage != stage)
        run.durations[run.stage] += double(now - run.stageStartedMs) / 1000.0;
    run.stage = stage;
    run.stageStartedMs = now;
}

void GenerationRuns::take(const QUuid& id, const Event& event) {
    const RunPointer run = find(id);
    if (!run)
        return;
    switch (event.kind) {
    case Event::Kind::stage:
        noteStage(*run, event.stage);
        m_library.setPlaceholderStage(id, labelOf(*run));
        emit stageStarted(id, event.stage);
        return;
    case Event::Kind::stored:
        m_library.addStored(event.record);
        emit stemStored(id, *event.stem, event.record.url);
        return;
    case Event::Kind::mix:
        run->preview = event.url;
        emit previewReady(id, event.url);
        return;
    case Event::Kind::held:
        hold(event.wait);
        return;
    case Event::Kind::finished:
        break;
    }
    // Closes the last stage, whose time would otherwise be missing from the durations recorded
    // below.
    noteStage(*run, Stage::waiting);
    // Removed before any signal goes out, so listeners already see the place as free. The local
    // pointer keeps the run alive for the rest of this method.
    m_runs.removeOne(run);
    Outcome outcome;
    outcome.prompt = run->request.prompt;
    m_library.removePlaceholder(id);
    outcome.stored = event.result.stored;
    outcome.missing = event.result.missing;
    outcome.cancelled = event.result.cancelled;
    // A run stopped by the system rather than the user is kept to be resumed.
    outcome.resumable =
        event.result.kept && (!event.result.cancelled || platform::isLeavingRunsForResume());
    // A described failure takes precedence. A kept run without one still gets an error, so that
    // the resume note has a message to follow; missing stems alone set no error.
    if (event.result.failure) {
        outcome.error = QStringLiteral("Error: ") + *event.result.failure;
        outcome.unreachable = event.result.unreachable;
    } else if (outcome.resumable) {
        outcome.error = QStringLiteral("Error: Not every chosen stem was stored");
    }
    if (outcome.error && outcome.resumable)
        *outcome.error += resumableNote(*outcome.error);
    // Only whole runs tell how long the next ones take.
    if (!outcome.error && outcome.missing.isEmpty() && !run->durations.isEmpty()) {
        m_timings.record(timingsUser(run->request), run->durations);
        // Drops the cached figures so that the next secondsLeft() reads them again with this run
        // included.
        m_typical.remove(timingsUser(run->request));
    }
    emit queueChanged();
    scheduleLaunch();
    emit finished(id, outcome);
}

// Several runs in flight may be refused one after another, and a later refusal can only lengthen
// the hold. If 30 s were asked for and 10 s later another run is told 5 s, the deadline stays at
// 30000 ms and the timer restarts with 20000; had it been told 40 s, the deadline would move to
// 50000.
void GenerationRuns::hold(std::chrono::milliseconds wait) {
    if (!m_held) {
        m_held = true;
        m_heldClock.start();
        // The deadline is measured on the clock just restarted, so one left over from an earlier
        // hold would be meaningless here and could win the maximum below.
        m_heldUntilMs = 0;
    }
    m_heldUntilMs = std::max(m_heldUntilMs, m_heldClock.elapsed() + qint64(wait.count()));
    m_heldTimer.start(int(std::max<qint64>(m_heldUntilMs - m_heldClock.elapsed(), 0)));
    for (const RunPointer& run : std::as_const(m_runs))
        m_library.setPlaceholderStage(run->id, labelOf(*run));
    emit held(heldSeconds());
}

void GenerationRuns::release() {
    if (!m_held)
        return;
    // Cleared before the labels are set, because labelOf() reads it and would otherwise write the
    // waiting text again.
    m_held = false;
    for (const RunPointer& run : std::as_const(m_runs))
        m_library.setPlaceholderStage(run->id, labelOf(*run));
    emit resumed();
    scheduleLaunch();
}

int GenerationRuns::heldSeconds() const {
    if (!m_held)
        return 0;
    // Rounded up, so 29.2 s left reads as 30 and 0 appears only once the time is over. The lower
    // bound covers the moment between the deadline and the timer's call.
    return int(
        std::ceil(double(std::max<qint64>(m_heldUntilMs - m_heldClock.elapsed(), 0)) / 1000.0));
}

QString GenerationRuns::labelOf(const Run& run) const {
    // A held queue holds the waiting runs and the one that was refused (still generating).
    if (m_held && (run.stage == Stage::waiting || run.stage == Stage::generating))
        return heldText(heldSeconds());
    return stageLabel(run.stage);
}

QString GenerationRuns::stageLabel(GenerationRun::Stage stage) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // stage added without a label.
    switch (stage) {
    case GenerationRun::Stage::waiting:
        return QStringLiteral("Waiting");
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

QString GenerationRuns::heldText(int seconds) {
    return QStringLiteral("The service asks us to wait — %1 s").arg(seconds);
}

QString GenerationRuns::variationText(int index, int count) {
    return QStringLiteral("%1 of %2").arg(index).arg(count);
}

// The shared pointer returned keeps the run valid even if it leaves m_runs while the caller still
// uses it. Null means the run has ended or was never queued here.
GenerationRuns::RunPointer GenerationRuns::find(const QUuid& id) const {
    for (const RunPointer& run : m_runs) {
        if (run->id == id)
            return run;
    }
    return nullptr;
}

// The caller must pass a pointer of its own, not a reference into m_runs: removeOne() destroys the
// element, and the run is still read afterwards. No launch is scheduled, as a waiting run held no
// place.
void GenerationRuns::removeWaiting(const RunPointer& run, bool keepEntry) {
    if (run->entry && !keepEntry)
        run->entry->remove();
    // Lets go of the handle whether or not the entry was removed; with keepEntry the entry itself
    // stays in the journal for a later start to claim.
    run->entry.reset();
    m_runs.removeOne(run);
    m_library.removePlaceholder(run->id);
    Outcome outcome;
    outcome.prompt = run->request.prompt;
    outcome.cancelled = true;
    outcome.resumable = keepEntry;
    outcome.error = QStringLiteral("Error: ") + platform::Cancelled().description();
    emit queueChanged();
    emit finished(run->id, outcome);
}

void GenerationRuns::stop(const QUuid& id) {
    const RunPointer run = find(id);
    if (!run)
        return;
    // A run in flight is only asked to stop. It stays in m_runs and holds its place until its
    // worker's final report reaches take().
    if (run->inFlight)
        run->stop.request_stop();
    else
        removeWaiting(run, false);
}

void GenerationRuns::stopWaiting() {
    // Loops over a copy, because removeWaiting() takes runs out of m_runs.
    const QList<RunPointer> runs = m_runs;
    for (const RunPointer& run : runs) {
        if (!run->inFlight)
            removeWaiting(run, false);
    }
}

// Waiting runs are removed in this same pass, before the event loop can deliver the end of a
// stopped one, so the launch scheduled then finds none of them to start.
void GenerationRuns::stopAll() {
    const bool keep = platform::isLeavingRunsForResume();
    const QList<RunPointer> runs = m_runs;
    for (const RunPointer& run : runs) {
        if (run->inFlight)
            run->stop.request_stop();
        else
            removeWaiting(run, keep);
    }
}

int GenerationRuns::runsInFlight() const {
    return int(std::count_if(m_runs.cbegin(), m_runs.cend(),
                             [](const RunPointer& run) { return run->inFlight; }));
}

int GenerationRuns::runsWaiting() const {
    return int(m_runs.size()) - runsInFlight();
}

GenerationRuns::Status GenerationRuns::statusOf(const Run& run) const {
    Status status;
    status.id = run.id;
    status.request = run.request;
    status.stage = run.stage;
    status.started = run.started;
    status.elapsedSeconds = double(run.clock.elapsed()) / 1000.0;
    // With the clock at 45000 ms and separating begun at 32000, the run reports 45 s in all and 13
    // s in its stage.
    status.stageSeconds = double(run.clock.elapsed() - run.stageStartedMs) / 1000.0;
    if (run.stage == Stage::waiting)
        status.stageSeconds = status.elapsedSeconds;
    status.preview = run.preview;
    return status;
}

QList<GenerationRuns::Status> GenerationRuns::queue() const {
    QList<Status> list;
    // Two passes over the same list put the runs in flight first and keep the order of starting
    // within each group.
    for (const bool inFlight : {true, false}) {
        for (const RunPointer& run : m_runs) {
            if (run->inFlight == inFlight)
                list.append(statusOf(*run));
        }
    }
    return list;
}

std::optional<GenerationRuns::Status> GenerationRuns::status(const QUuid& id) const {
    const RunPointer run = find(id);
    return run ? std::optional(statusOf(*run)) : std::nullopt;
}

std::optional<double> GenerationRuns::secondsLeft(const QUuid& id) const {
    const RunPointer run = find(id);
    if (!run)
        return std::nullopt;
    const Status now = statusOf(*run);
    const QString user = timingsUser(run->request);
    auto typical = m_typical.constFind(user);
    // Whatever typical() returns is cached, also for a user without recorded runs, so frequent
    // calls for a progress display do not read the store each time.
    if (typical == m_typical.cend())
        typical = m_typical.insert(user, m_timings.typical(user));
    return RunTimings::secondsLeft(*typical, now.stage, now.stageSeconds, run->request.loopReady);
}

} // namespace quorvel
