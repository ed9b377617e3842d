#pragma once

#include "core/AudioStems.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel {

// The JSON description stored beside each sound of the library, with the audio file's base
// name and the extension ".json".
struct SoundSidecar {
    std::optional<QString> prompt;
    std::optional<QString> stemType;
    std::optional<QString> displayPrompt;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    std::optional<QString> userEmail;
    // Never written by this application, but read when present.
    std::optional<AudioStems> stems;

    // The sidecar of `audioPath`: the path with its extension replaced by ".json".
    static QString pathFor(const QString& audioPath);

    // The contents of a sidecar file, or no value when it cannot be read, is not JSON or is
    // not a JSON object. Values of the wrong JSON type count as absent. Only a regular file
    // of at most 1 MiB is read; anything else (a device, a FIFO, a huge file) is skipped
    // with one diagnostic line.
    static std::optional<SoundSidecar> read(const QString& path);
    static std::optional<SoundSidecar> parse(const QByteArray& json);

    // Compact JSON with the six keys the writer stores ("prompt", "stem_type",
    // "display_prompt", "bpm", "key", "user_email"); absent values are written as null.
    QByteArray toJson() const;
};

} // namespace quorvel
