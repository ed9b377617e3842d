#pragma once

#include "core/GenerationRuns.h"

#include <QObject>
#include <QUuid>

namespace quorvel {

class SoundLibraryModel;

// Keeps the cards of the runs up to date: what each run's card says besides its stage (when it
// started, the estimate of the time left, which variation it is, its generated sound once it
// can be played, the service's hold) follows the runs' announcements into the library's run
// cards, and the card of a run that failed stays with its error until dismissed. One per
// process, beside the runs and the library it joins (both must outlive it). Main thread.
class RunCardFeed : public QObject {
    Q_OBJECT

public:
    RunCardFeed(GenerationRuns& runs, SoundLibraryModel& library, QObject* parent = nullptr);

private:
    void refresh(const QUuid& run);
    void refreshAll();
    void hold(int seconds);
    void release();
    void ended(const QUuid& run, const GenerationRuns::Outcome& outcome);

    GenerationRuns& m_runs;
    SoundLibraryModel& m_library;
};

} // namespace quorvel
