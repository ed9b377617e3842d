#pragma once

#include "core/GenerationRun.h"
#include "core/RunRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <stop_token>

namespace quorvel {

class SoundLibraryModel;

// The runs of the process, owned by the application rather than by a window: a run started
// in one window shows its placeholder in every window of its user through the shared
// library, and goes on when the window that started it closes. Each run works on a worker
// with the request it was started with; its progress comes back to this object on the main
// thread, and the stems it stores are added to the library. Lives on the main thread.
class GenerationRuns : public QObject {
    Q_OBJECT

public:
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

    // What is added to the message of a run kept to be resumed.
    static QString resumableNote(const QString& message);

    GenerationRuns(GenerationRun::Services services, SoundLibraryModel& library,
                   QObject* parent = nullptr);
    ~GenerationRuns() override;

    const GenerationRun::Services& services() const { return m_services; }

    // Starts a run of `request`; its placeholder joins the library on the next turn of the
    // event loop. Returns the run's id (its placeholder's id).
    QUuid start(const RunRequest& request);
    // Asks the run to stop: it ends at its next step or pause, reported as cancelled, and
    // leaves nothing half-written in the library.
    void stop(const QUuid& run);
    // Asks every run in progress to stop, as `stop` does.
    void stopAll();
    // Whether a run started here has not reported its end yet.
    bool hasRunsInProgress() const { return !m_running.isEmpty(); }
    // What a run's card says while it is in `stage`: "Generating", "Separating", "Measuring
    // tempo", "Looping" or "Storing".
    static QString stageLabel(GenerationRun::Stage stage);

signals:
    void stageStarted(const QUuid& run, quorvel::GenerationRun::Stage stage);
    void stemStored(const QUuid& run, quorvel::StemType stem, const QUrl& url);
    void finished(const QUuid& run, const quorvel::GenerationRuns::Outcome& outcome);

private:
    // One report of a run's worker.
    struct Event {
        enum class Kind { stage, stored, finished };
        Kind kind = Kind::finished;
        GenerationRun::Stage stage = GenerationRun::Stage::generating;
        std::optional<StemType> stem;
        AudioFile record;
        GenerationRun::Result result;
    };
    void take(const QUuid& id, const Event& event);

    // A run that has not reported its end.
    struct Running {
        std::stop_source stop;
        QString prompt;
    };
    GenerationRun::Services m_services;
    SoundLibraryModel& m_library;
    QHash<QUuid, Running> m_running;
};

} // namespace quorvel
