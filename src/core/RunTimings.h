#pragma once

#include "core/RunJournal.h"

#include <QMap>
#include <QString>
#include <optional>

namespace quorvel {

// How long the stages of a user's recent runs took, kept in the shared key-value store (the
// last few runs of each user, every Quorvel program alike), and the estimate of a run's time
// left that they give. A user without a finished run has no estimate.
class RunTimings {
public:
    using Stage = RunJournal::Entry::Stage;
    // Seconds per stage of one run (the stages it went through).
    using Durations = QMap<Stage, double>;

    // On the store in `storePath` (the standard one when empty).
    explicit RunTimings(QString storePath = QString());

    // Notes the stage durations of a run of `email` that ended well; the oldest of more than
    // `kept` runs is forgotten.
    void record(const QString& email, const Durations& durations) const;
    // The typical duration of each stage over the user's recent runs (their mean); empty
    // before the first.
    Durations typical(const QString& email) const;

    // The time left of a run at `stage` for `inStage` seconds, from `typical`: what its stage
    // typically has left (none when it is over time) and the typical time of the stages after
    // it (looping only for a loop-ready run). No value without a typical time of every stage a
    // run goes through. A waiting run has the whole run left.
    static std::optional<double> secondsLeft(const Durations& typical, Stage stage, double inStage,
                                             bool loopReady);

    static constexpr int kept = 5;

private:
    QString m_storePath;
};

} // namespace quorvel
