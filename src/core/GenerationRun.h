#pragma once

#include "core/AudioClients.h"
#include "core/AudioFile.h"
#include "core/RunJournal.h"
#include "core/RunRequest.h"
#include "core/SoundLibrary.h"
#include "core/StemType.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

// The body of one run of the pipeline, on a worker thread: generate, copy the sound into the
// process's download folder, separate it, store the chosen stems. Used by the generator model for a
// new run and by the resumer for a run whose process died, so both store exactly alike.
//
// Nothing paid for is lost and nothing is left behind: as soon as the service has created
// the generation, the run is written to the journal (and kept up to date stage by stage and
// stem by stem); its downloads and its temporary copy are removed when the run ends in any
// way, and its journal entry with them. A run stopped because the application quits (see
// `platform::setLeavingRunsForResume`) keeps its entry and copy for the next start.
class GenerationRun {
public:
    using Stage = RunJournal::Entry::Stage;

    struct Services {
        std::shared_ptr<AudioGenerationClient> generator;
        std::shared_ptr<StemSeparationClient> separator;
        SoundLibrary library;
        // No journal when null.
        std::shared_ptr<const RunJournal> journal;
    };

    // What the run announces as it goes, on the run's own thread.
    struct Announcements {
        std::function<void(Stage)> stageStarted;
        std::function<void(StemType, const AudioFile&)> stemStored;
        // The generated sound is downloaded and can be played (the run's own copy, which is
        // there until the run ends), while the separation goes on.
        std::function<void(const QUrl&)> mixReady;
        // The service refused the creation for now (HTTP 429) and asks to come back after
        // the wait; the run asks again then, as long as the service keeps asking.
        std::function<void(std::chrono::milliseconds)> held;
    };

    struct Result {
        QList<QUrl> stored;
        // Each chosen stem that was not stored, with why.
        QList<QPair<StemType, QString>> missing;
        // The description of the failure that ended the run, if one did.
        std::optional<QString> failure;
        // The failure was one of reaching a service (no connection, a time-out).
        bool unreachable = false;
        bool cancelled = false;
        // The journal entry was kept to be resumed later.
        bool kept = false;
    };

    // A new run of `asked` from the start (with a random seed when it has none); first sweeps
    // what dead runs left behind. `queued`, when given, is the run's entry written while it
    // waited its turn (stage waiting, nothing sent): the run goes on in it.
    static Result run(const Services& services, const RunRequest& asked,
                      const Announcements& announcements, const std::stop_token& stop,
                      std::unique_ptr<RunJournal::Handle> queued = nullptr);
    // Goes on with the run of a dead process's journal entry from the stage it had reached,
    // for the user who started it. A failure the service will not get over (a failed or
    // expired prediction, an answer that cannot be read) removes the entry; a stop or a
    // transport failure keeps it for a later try.
    static Result resume(const Services& services, std::unique_ptr<RunJournal::Handle> handle,
                         const Announcements& announcements, const std::stop_token& stop);
};

} // namespace quorvel
