#pragma once

#include "core/AudioFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quorvel {

// The stems of one run, heard together: the stored sounds that share the run's generation
// prediction. A sound stored before runs were recorded, or the only stem its run stored, is
// a take of one.
struct Take {
    // The generation prediction of the run, or the sound's path for a take of one without.
    QString id;
    // Vocals, drums, bass, other: the order of the parts everywhere else.
    QList<AudioFile> stems;
    // The description of the run (the card's title without its stem).
    QString title;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    QDateTime createdAt;
    // Every stem is loop-ready: the take can loop without a seam.
    bool loopReady = false;

    // The take `record` belongs to among `records` (which need not hold `record` itself).
    static Take of(const AudioFile& record, const QList<AudioFile>& records);

    // Where `stem` starts in the generated sound, in frames at `rate`: its kept first frame,
    // converted from the stem's own rate. 0 when the sidecar does not say.
    static qint64 offsetFrames(const AudioFile& stem, int rate);

    // "<take name>_mix_<timestamp>.wav": the stored files' name text, the word "mix" in place
    // of the stem and the time of `now` (local), in the pattern of the stored files.
    QString mixFileName(const QDateTime& now) const;
};

// What a lane of a take lets through, as on a mixing desk: a muted lane is silent; while any
// lane is soloed only the soloed lanes sound. Mute and solo are kept apart,
// so releasing the last solo brings back the mutes as they were.
struct LaneSetting {
    bool muted = false;
    bool soloed = false;
    float volume = 1.0f; // 0 ... 1

    bool operator==(const LaneSetting&) const = default;
};

// The gain lane `lane` plays at: its volume when it is heard, else 0.
float laneGain(const QList<LaneSetting>& lanes, qsizetype lane);
// Whether any lane is heard at a gain above 0.
bool anyLaneAudible(const QList<LaneSetting>& lanes);

} // namespace quorvel
