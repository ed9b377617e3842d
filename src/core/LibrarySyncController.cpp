/*
 * Starts sync passes from a timer, the switch and the window's requests, and turns their progress
 * and summaries into the header's text. Passes go through syncNow: m_running keeps them from
 * overlapping, and m_again folds requests made meanwhile into one further pass, which finishPass
 * starts. The worker leaves its current step in m_shared under the mutex, where showProgress picks
 * it up on a timer. Single downloads run beside a pass with their own state in m_fetching and
 * share that timer, which stops once neither is running.
 */
#include "core/LibrarySyncController.h"

#include "core/SyncFiles.h"
#include "platform/BackgroundTasks.h"

#include "platform/Failure.h"
#include <QFileInfo>

namespace quorvel {

// m_isOn is read from m_switch, so m_switch has to stay declared before it in the class.
LibrarySyncController::LibrarySyncController(std::shared_ptr<LibrarySync> sync,
                                             LibrarySyncSwitch onOff,
                                             std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_sync(std::move(sync))
    , m_switch(std::move(onOff))
    , m_isOn(m_switch.isOn()) {
    m_interval.setInterval(interval);
    connect(&m_interval, &QTimer::timeout, this, &LibrarySyncController::syncNow);
    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &LibrarySyncController::showProgress);
    if (!m_isOn) {
        setStatusText(LibrarySync::statusText(QStringLiteral("off"), 0));
        return;
    }
    // Counting what waits reads every sidecar of the folder: it is done on a worker, so a
    // large library does not hold up the window's first frame, and the first pass starts once
    // the count is shown (a pass says more as soon as it goes).
    m_interval.start();
    // Set for the count as well, so a syncNow during it only sets m_again; the callback clears the
    // flag before it starts the first pass.
    m_running = true;
    platform::BackgroundTasks::run(
        this, [sync = m_sync](std::stop_token) { return sync->waitingChanges(); },
        [this](int waiting) {
            m_running = false;
            if (!m_isOn)
                return;
            setStatusText(LibrarySync::statusText(QStringLiteral("never"), waiting));
            syncNow();
        });
}

LibrarySyncController::~LibrarySyncController() {
    // A pass under way stops at its next request; its summary goes nowhere.
    m_stop.request_stop();
}

void LibrarySyncController::setOn(bool on) {
    if (on == m_isOn)
        return;
    m_isOn = on;
    m_switch.setOn(on);
    emit isOnChanged();
    if (!on) {
        m_interval.stop();
        m_stop.request_stop();
        setStatusText(LibrarySync::statusText(QStringLiteral("off"), 0));
        return;
    }
    m_interval.start();
    // While a pass that was told to stop is still ending, this only sets m_again, and finishPass
    // starts the new one.
    syncNow();
}

void LibrarySyncController::syncNow() {
    if (!m_isOn)
        return;
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    // The worker holds shared pointers and not this, so it may outlive the controller. Each pass
    // gets its own stop source, so an earlier stop request does not reach it.
    m_stop = platform::BackgroundTasks::run(
        this,
        [sync = m_sync, shared = m_shared](std::stop_token stop) {
            // runPass lets Cancelled through; a summary in its place still brings finishPass to
            // clear m_running.
            try {
                return sync->runPass(stop, [shared](const LibrarySync::Progress& step) {
                    const std::lock_guard lock(shared->mutex);
                    shared->progress = step;
                });
            } catch (const platform::Cancelled&) {
                // Switched off (or the controller went) during the pass: what was not done
                // waits for the next one.
                LibrarySync::Summary stopped;
                stopped.outcome = QStringLiteral("stopped");
                return stopped;
            }
        },
        [this](const LibrarySync::Summary& summary) { finishPass(summary); });
    m_progressTimer.start();
}

void LibrarySyncController::fetch(const QString& audioPath) {
    if (m_fetching.contains(audioPath))
        return;
    if (!m_isOn) {
        setFetchStatus(audioPath, QStringLiteral("Download failed"));
        emit fetchFailed(audioPath, QStringLiteral("Sync is off on this computer: turn it on "
                                                   "to bring this sound here"));
        return;
    }
    const auto mark = syncfiles::readRemoteMark(audioPath);
    // Size 0 stands for no mark: the download then shows no percentage, and LibrarySync::fetch
    // decides whether the missing mark is an error.
    m_fetching.insert(audioPath, mark ? mark->size : 0);
    setFetchStatus(audioPath, QStringLiteral("Downloading…"));
    struct Outcome {
        bool fetched = false;
        QString reason;
    };
    platform::BackgroundTasks::run(
        this,
        [sync = m_sync, audioPath](std::stop_token stop) {
            Outcome outcome;
            try {
                sync->fetch(audioPath, stop);
                outcome.fetched = true;
            } catch (const platform::Failure& failure) {
                outcome.reason = failure.description();
            }
            return outcome;
        },
        [this, audioPath](const Outcome& outcome) {
            // Removed before the signals, so a slot may ask for the same sound again at once.
            m_fetching.remove(audioPath);
            setFetchStatus(audioPath,
                           outcome.fetched ? QString() : QStringLiteral("Download failed"));
            if (outcome.fetched)
                emit fetched(audioPath);
            else
                emit fetchFailed(audioPath, outcome.reason);
        });
    m_progressTimer.start();
}

void LibrarySyncController::showFetchProgress() {
    for (auto it = m_fetching.cbegin(); it != m_fetching.cend(); ++it) {
        const qint64 arrived = QFileInfo(RemoteLibraryStore::partialPathOf(it.key())).size();
        // Whole percents, rounded down: 3,000,000 of 8,000,000 bytes give 37. The cap of 99 leaves
        // the end to the worker's result, and a partial file that does not exist yet has size 0
        // and changes nothing.
        if (*it > 0 && arrived > 0)
            setFetchStatus(
                it.key(),
                QStringLiteral("Downloading %1%").arg(std::min<qint64>(99, arrived * 100 / *it)));
    }
}

void LibrarySyncController::setFetchStatus(const QString& audioPath, const QString& status) {
    if (m_fetchStatus.value(audioPath) == status)
        return;
    if (status.isEmpty())
        m_fetchStatus.remove(audioPath);
    else
        m_fetchStatus.insert(audioPath, status);
    emit fetchChanged(audioPath);
}

void LibrarySyncController::showProgress() {
    showFetchProgress();
    if (!m_running) {
        if (m_fetching.isEmpty())
            m_progressTimer.stop();
        return;
    }
    std::optional<LibrarySync::Progress> progress;
    {
        // Copied under the lock and shown after it is released, so slots of the status signal do
        // not hold up the worker.
        const std::lock_guard lock(m_shared->mutex);
        progress = m_shared->progress;
    }
    if (progress)
        setStatusText(LibrarySync::progressText(*progress));
}

void LibrarySyncController::finishPass(const LibrarySync::Summary& summary) {
    m_running = false;
    if (m_fetching.isEmpty())
        m_progressTimer.stop();
    {
        // Otherwise the first ticks of the next pass would show the last step of this one.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->progress.reset();
    }
    if (m_isOn && summary.outcome != u"stopped") {
        // The detail changes with the status, so one notification carries both.
        m_detail = summary.detail;
        setStatusText(LibrarySync::statusText(summary.outcome, summary.waiting));
    }
    // m_running is already false here, so with sync on a slot that calls syncNow starts the next
    // pass and clears m_again. The test for "stopped" below covers a switch turned off and on
    // again before the pass had ended.
    emit passFinished(summary);
    // A refusal stands until the switch is turned again or the window asks; the rest go on.
    if (summary.outcome == u"refused")
        m_interval.stop();
    else if (m_again || (summary.outcome == u"stopped" && m_isOn))
        syncNow();
}

void LibrarySyncController::setStatusText(const QString& text) {
    if (text == m_statusText)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

} // namespace quorvel
