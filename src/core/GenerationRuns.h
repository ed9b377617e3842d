#pragma once

#include "core/GenerationRun.h"
#include "core/RunRequest.h"
#include "core/RunTimings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

class SoundLibraryModel;

// The runs of the process, owned by the application rather than by a window: a run started
// in one window shows its placeholder in every window of its user through the shared
// library, and goes on when the window that started it closes. The runs form a queue: at most
// `maxInFlight` of them work against the services at once, each on a worker with the request
// it was started with; the others wait, in the order they were started, and every waiting run
// is an entry of the run journal too (stage waiting), so that a queue survives a crash. Their
// progress comes back to this object on the main thread, and the stems they store are added to
// the library. Lives on the main thread.
//
// In short, for a window:
//   start(request) -> id            starts now with a free place, else stageStarted(id,
//                                   Stage::waiting) follows and it starts in its turn
//   startVariations(request, n)     n runs of the request with distinct seeds ("k of n")
//   setMaxInFlight(1..8)            default 3
//   stop(id), stopWaiting(), stopAll()
//   status(id), queue()             stage, times, variation, preview of each run
//   secondsLeft(id)                 estimate from the user's recent runs; none before the first
//   previewReady(id, url)           the generated sound can be played while it is separated
//   held(seconds) / resumed()       a 429 on create holds the queue (heldText(seconds))
//   resumeWaitingRuns()             takes up the waiting runs a dead process left, in order
class GenerationRuns : public QObject {
    Q_OBJECT

public:
    using Stage = GenerationRun::Stage;

    // How a run ended.
    struct Outcome {
        // The prompt the run was started with.
        QString prompt;
        QList<QUrl> stored;
        QList<QPair<StemType, QString>> missing;
        // "Error: " and the description of the failure that ended the run, if one did.
        std::optional<QString> error;
        // The failure was one of reaching a service (no connection, a time-out).
        bool unreachable = false;
        bool cancelled = false;
        // The run failed after its sound was paid for (or may have been) and is kept in the
        // journal to be finished later; `error` says so.
        bool resumable = false;
    };

    // What a card shows of a run that has not ended.
    struct Status {
        QUuid id;
        RunRequest request;
        // Waiting, until a place is free; then the stage its worker announced last.
        Stage stage = Stage::waiting;
        // When it was started (queued), and how long ago, and how long it has been in `stage`.
        QDateTime started;
        double elapsedSeconds = 0;
        double stageSeconds = 0;
        // The generated sound, playable from the moment it is downloaded until the run ends.
        std::optional<QUrl> preview;
    };

    // What is added to the message of a run kept to be resumed.
    static QString resumableNote(const QString& message);

    static constexpr int defaultMaxInFlight = 3;
    static constexpr int largestMaxInFlight = 8;

    // `timings` keeps the stage durations of the users' runs (the standard store by default).
    GenerationRuns(GenerationRun::Services services, SoundLibraryModel& library,
                   QObject* parent = nullptr, RunTimings timings = RunTimings());
    ~GenerationRuns() override;

    const GenerationRun::Services& services() const { return m_services; }

    // How many runs work against the services at once, 1 to 8 (clamped); lowering it lets the
    // runs in flight finish.
    void setMaxInFlight(int count);
    int maxInFlight() const { return m_maxInFlight; }

    // Queues a run of `request` (a random seed is drawn now when it has none) and returns its
    // id (its placeholder's) at once; its placeholder joins the library now. With a free place
    // (and the queue not held) the run starts at once; otherwise its card says "Waiting" and
    // it starts, in order, as soon as a place is free.
    QUuid start(const RunRequest& request);
    // Queues `count` runs of `request` together (1 of count, 2 of count, ...), each with its own
    // seed: the request's for the first when it has one, distinct random ones for the others.
    QList<QUuid> startVariations(const RunRequest& request, int count);
    // Stops a run: a waiting one leaves the queue at once (nothing was sent for it) and is
    // reported as cancelled; a running one ends at its next step or pause (its prediction is
    // cancelled on the service), reported as cancelled, leaving nothing half-written in the
    // library.
    void stop(const QUuid& run);
    // Stops every waiting run, as `stop` does.
    void stopWaiting();
    // Stops every run. When the application quits leaving its runs for the next start
    // (see `platform::setLeavingRunsForResume`), the waiting runs keep their journal entries.
    void stopAll();
    // Queues the waiting runs whose process died (their journal entries), in their order, with
    // their own ids; returns the ids. The runs in flight of a dead process are the resumer's
    // (see RunResumer).
    QList<QUuid> resumeWaitingRuns();

    // Whether a run started here has not reported its end yet (waiting ones too).
    bool hasRunsInProgress() const { return !m_runs.isEmpty(); }
    int runsInFlight() const;
    int runsWaiting() const;
    // The runs that have not ended: those in flight, then the waiting ones in their order.
    QList<Status> queue() const;
    std::optional<Status> status(const QUuid& run) const;
    // The time the run has left, estimated from its user's recent runs' stage durations; none
    // before the user's first run.
    std::optional<double> secondsLeft(const QUuid& run) const;

    // Whether the service asked us to wait (a 429 on create), and for how long still.
    bool isHeld() const { return m_held; }
    int heldSeconds() const;

    // What a run's card says while it is in `stage`: "Waiting", "Generating", "Separating",
    // "Measuring tempo", "Looping" or "Storing".
    static QString stageLabel(GenerationRun::Stage stage);
    // "The service asks us to wait — 30 s".
    static QString heldText(int seconds);
    // "1 of 4".
    static QString variationText(int index, int count);

signals:
    void stageStarted(const QUuid& run, quorvel::GenerationRun::Stage stage);
    void stemStored(const QUuid& run, quorvel::StemType stem, const QUrl& url);
    // The run's generated sound is downloaded and can be played (until the run ends).
    void previewReady(const QUuid& run, const QUrl& url);
    // The service refused a creation and asks to come back in `seconds`: no run starts until
    // then.
    void held(int seconds);
    void resumed();
    // A run joined or left the queue, or moved from waiting to in flight.
    void queueChanged();
    void finished(const QUuid& run, const quorvel::GenerationRuns::Outcome& outcome);

private:
    // One report of a run's worker.
    struct Event {
        enum class Kind { stage, stored, mix, held, finished };
        Kind kind = Kind::finished;
        GenerationRun::Stage stage = GenerationRun::Stage::generating;
        std::optional<StemType> stem;
        AudioFile record;
        QUrl url;
        std::chrono::milliseconds wait{0};
        GenerationRun::Result result;
    };
    void take(const QUuid& id, const Event& event);

    // A run that has not reported its end.
    struct Run {
        QUuid id;
        RunRequest request;
        bool inFlight = false;
        std::stop_source stop;
        // The journal entry of a waiting run; the worker takes it over when the run starts.
        std::unique_ptr<RunJournal::Handle> entry;
        Stage stage = Stage::waiting;
        QDateTime started;
        QElapsedTimer clock;
        qint64 stageStartedMs = 0;
        RunTimings::Durations durations;
        std::optional<QUrl> preview;
    };
    using RunPointer = std::shared_ptr<Run>;

    RunPointer find(const QUuid& id) const;
    QUuid enqueue(const RunRequest& request, std::unique_ptr<RunJournal::Handle> entry,
                  const QUuid& id);
    // Starts waiting runs while places are free, on the next turn of the event loop.
    void scheduleLaunch();
    void launchWaiting();
    void launch(const RunPointer& run);
    void removeWaiting(const RunPointer& run, bool keepEntry);
    void noteStage(Run& run, Stage stage);
    void hold(std::chrono::milliseconds wait);
    void release();
    Status statusOf(const Run& run) const;
    // The card text of a run.
    QString labelOf(const Run& run) const;

    GenerationRun::Services m_services;
    SoundLibraryModel& m_library;
    RunTimings m_timings;
    // The typical stage durations of each user, read once and again after each run recorded.
    mutable QHash<QString, RunTimings::Durations> m_typical;
    int m_maxInFlight = defaultMaxInFlight;
    // In the order they were started.
    QList<RunPointer> m_runs;
    bool m_launchScheduled = false;
    QDateTime m_lastQueued;
    bool m_held = false;
    QElapsedTimer m_heldClock;
    qint64 m_heldUntilMs = 0;
    QTimer m_heldTimer;
};

} // namespace quorvel
