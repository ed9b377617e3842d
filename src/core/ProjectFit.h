#pragma once

#include "core/AudioFile.h"
#include "core/MusicalKey.h"
#include "core/ProjectSetting.h"

#include <QString>
#include <optional>

namespace quorvel {

// How one sound is brought to the project's tempo and key: how much it is stretched (pitch
// kept) and by how many semitones it is shifted, and how its card and its written copy say so.
struct ProjectFit {
    // The project setting was on: the sound is brought to it, as far as it can be.
    bool inProject = false;
    // The tempo the sound is at (its measured tempo when known, else its stored one); absent
    // when it has none, and then it plays as it is.
    std::optional<double> sourceBpm;
    int projectBpm = 0;
    // Output length over input length: sourceBpm / projectBpm; 1 without a source tempo.
    double timeRatio = 1;
    std::optional<MusicalKey> sourceKey;
    // The key the sound is shifted to; absent when the sound or the project has no key.
    std::optional<MusicalKey> targetKey;
    int semitones = 0;

    // The fit of `record` into `project`; the identity when the setting is off. A loop-ready
    // stem has already been stretched to its stored tempo, so the tempo measured on the
    // generated sound does not count for it.
    static ProjectFit of(const AudioFile& record, const ProjectSetting& project);

    // Output length over input length for a sound whose tempo is `measuredBpm` when known,
    // else `storedBpm`; none when it has neither (or a tempo that is not above 0).
    static std::optional<double> stretchRatio(std::optional<qint64> storedBpm,
                                              std::optional<double> measuredBpm, int projectBpm);
    // The whole semitones (-6 to 6) that shift `sound` to the nearest key that mixes with
    // `project` (MusicalKey::compatibleKeys, the rule the search uses); of two shifts equally
    // near, the one downwards.
    static int semitoneShift(MusicalKey sound, MusicalKey project);
    // `key` moved by `semitones`, its mode kept.
    static MusicalKey transposed(MusicalKey key, int semitones);

    bool changesTempo() const { return sourceBpm.has_value(); }
    bool changesAnything() const { return changesTempo() || semitones != 0; }

    // The card's tempo tag: "124 BPM ← 128" (the project tempo, then the sound's own), "124 BPM"
    // when they are the same, "— BPM · plays as is" without a tempo.
    QString tempoText() const;
    // The card's key tag: "Am ← Em" (the key it plays in, then its own), the key alone when it
    // is not shifted; empty without a key of its own.
    QString keyText() const;
    // The name of a written copy: "<base>_124bpm_Am.wav" from "<base>.wav", each part only
    // when it applies (no tempo part for a sound without a tempo, no key part without a key).
    QString fileName(const QString& original) const;
};

} // namespace quorvel
