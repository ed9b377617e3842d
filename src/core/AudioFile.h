#pragma once

#include "core/AudioStems.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace quorvel {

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

    // `bpm` when known, else the tempo read from `prompt`.
    std::optional<qint64> extractedBPM() const;
    // `key` when known, else the key read from `prompt` in the detection order.
    std::optional<QString> extractedKey() const;
};

} // namespace quorvel
