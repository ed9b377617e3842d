#pragma once

#include "core/GenerationRun.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

namespace quorvel {

// Finishes the runs of processes that died (found in the run journal) and sweeps what dead
// runs left behind. Blocking: call it on a worker thread. The window calls it at start-up
// (see services/DefaultGeneratorModel.h) and `quorvel-cli resume` on demand.
class RunResumer {
public:
    struct Outcome {
        QString runId;
        QString prompt;
        std::optional<QString> userEmail;
        GenerationRun::Result result;
    };

    explicit RunResumer(GenerationRun::Services services);

    // Removes the leftovers of dead runs: their temporary stem files and copies in the sound
    // folder, and the download folders of dead processes. Files that no journal entry knows
    // are taken only when older than a minute (a run that writes no journal may be at work
    // on them). Returns how many were removed.
    int sweep(const QStringList& deadRunIds = {}) const;

    // Sweeps, then resumes every dead run, oldest first; `announce` hears of each stem stored.
    // The entries that are not taken up (see RunJournal::SetAside) are added to `setAside`
    // when given. For one that cannot be read, the generation model's predictions made around
    // the time it was last written are looked up on the service, and the user is told in
    // diagnostic lines what was found: each one's identifier and whether its sound is ready.
    // None is adopted: the entry that says which stems to keep, and for whom, is lost.
    QList<Outcome> resumeDeadRuns(const std::stop_token& stop,
                                  const GenerationRun::Announcements& announce = {},
                                  QList<RunJournal::SetAside>* setAside = nullptr) const;

private:
    // Tells the user what the service lists of the generation model around the time the
    // unreadable entry `entry` was written, leaving out the sounds the library already holds.
    void lookForRunOf(const RunJournal::SetAside& entry, const std::stop_token& stop) const;

    GenerationRun::Services m_services;
};

} // namespace quorvel
