#pragma once

#include "core/AudioStems.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace quorvel {

struct SoundSidecar;

// One sound of the library list, or the placeholder of a run in progress. Identified by
// `id` only; a sound re-read from disk gets a new id on every load.
struct AudioFile {
    QUuid id;
    QUrl url;
    QString prompt;
    QDateTime createdAt;
    QString fileName;
    std::optional<AudioStems> stems;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    std::optional<QString> userEmail;
    // From the sidecar's provenance: the tempo measured on the generated sound, and the
    // whole bars of a loop-ready stem (absent for a stem stored without loop mode).
    std::optional<double> detectedBpm;
    std::optional<qint64> loopBars;
    // Where the sound sat in its run, from the sidecar: the stem it is (raw value), the run's
    // generation prediction (the stems of one run share it) and the first frame of the stem
    // as delivered that was kept, at the stem's own rate (`sourceRate`), so that the stems of
    // a run can be played together as they were in the generated sound.
    std::optional<QString> stemType;
    std::optional<QString> generationId;
    std::optional<qint64> trimStartFrames;
    std::optional<qint64> sourceRate;
    // The description as the user typed it, when the sidecar keeps it.
    std::optional<QString> description;
    // The audio is in the library's remote store only (its card comes from its sidecar): it
    // is not at `url` yet, and comes down with the next sync or when played.
    bool remoteOnly = false;
    // `prompt` as the search compares it (SoundQuery::fold), folded once when the record is
    // read; the very string of `prompt` when folding leaves it as it is. Null for a record
    // made otherwise, which the search folds as it goes.
    QString foldedPrompt;

    // The record of the sound file at `path` as its sidecar describes it, with a new id: its
    // card shows the display prompt (the prompt where there is none), and a tempo or key the
    // sidecar lacks is read from its full prompt, never from the display prompt.
    static AudioFile fromSidecar(const SoundSidecar& sidecar, const QString& path,
                                 const QDateTime& createdAt);

    // `bpm` when known, else the tempo read from `prompt`.
    std::optional<qint64> extractedBPM() const;
    // `key` when known, else the key read from `prompt` in the detection order.
    std::optional<QString> extractedKey() const;
};

} // namespace quorvel
