#include "core/RunCardFeed.h"

#include "core/SoundLibraryModel.h"

namespace quorvel {

RunCardFeed::RunCardFeed(GenerationRuns& runs, SoundLibraryModel& library, QObject* parent)
    : QObject(parent)
    , m_runs(runs)
    , m_library(library) {
    using Runs = GenerationRuns;
    connect(&runs, &Runs::stageStarted, this, [this](const QUuid& run) { refresh(run); });
    connect(&runs, &Runs::previewReady, this, [this](const QUuid& run) { refresh(run); });
    connect(&runs, &Runs::queueChanged, this, &RunCardFeed::refreshAll);
    connect(&runs, &Runs::held, this, &RunCardFeed::hold);
    connect(&runs, &Runs::resumed, this, &RunCardFeed::release);
    connect(&runs, &Runs::finished, this, &RunCardFeed::ended);
}

void RunCardFeed::refresh(const QUuid& run) {
    const auto status = m_runs.status(run);
    if (!status)
        return;
    const auto left = m_runs.secondsLeft(run);
    m_library.updateRunCard(run, [&](RunCard& card) {
        card.startedAt = status->started;
        card.variation = status->request.variationIndex;
        card.variations = status->request.variationCount;
        card.preview = status->preview.value_or(QUrl());
        // The estimate is counted down from when it was made; a new one replaces it only
        // when it says something else, so the card does not jump back by a rounding.
        if (left != card.secondsLeft) {
            card.secondsLeft = left;
            card.estimatedAt = QDateTime::currentDateTime();
        }
        if (!m_runs.isHeld())
            card.heldUntil = QDateTime();
    });
}

void RunCardFeed::refreshAll() {
    for (const GenerationRuns::Status& status : m_runs.queue())
        refresh(status.id);
}

// A hold holds the waiting runs and the one whose creation was refused (it is still
// generating, with nothing to play yet).
void RunCardFeed::hold(int seconds) {
    const QDateTime until = QDateTime::currentDateTime().addSecs(seconds);
    for (const GenerationRuns::Status& status : m_runs.queue()) {
        const bool held = status.stage == GenerationRun::Stage::waiting ||
                          (status.stage == GenerationRun::Stage::generating && !status.preview);
        if (held)
            m_library.updateRunCard(status.id, [&](RunCard& card) { card.heldUntil = until; });
    }
}

void RunCardFeed::release() {
    for (const GenerationRuns::Status& status : m_runs.queue())
        m_library.updateRunCard(status.id, [](RunCard& card) { card.heldUntil = QDateTime(); });
}

// A failure shows on the run's card (stopping a run is no failure: its card goes).
void RunCardFeed::ended(const QUuid& run, const GenerationRuns::Outcome& outcome) {
    if (outcome.error && !outcome.cancelled)
        m_library.keepEndedRun(run, *outcome.error);
}

} // namespace quorvel
