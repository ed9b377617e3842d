#pragma once

#include "core/AudioStems.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

// Where a stored stem came from and what was done to it on the way into the library. Every
// key is optional: sidecars written before these keys existed, or by other tools, lack them,
// and readers that know only the six basic keys ignore them.
struct SoundProvenance {
    // The text-to-audio model ("owner/name") and the version it ran, or `official` for an
    // official model, which runs without a version.
    std::optional<QString> model;
    std::optional<QString> modelVersion;
    std::optional<bool> official;
    // The stem-separation model and its version.
    std::optional<QString> separationModel;
    std::optional<QString> separationModelVersion;
    // "prediction_ids": {"generation": ..., "separation": ...}.
    std::optional<QString> generationPrediction;
    std::optional<QString> separationPrediction;
    // The stem as delivered: its length and rate; and the frames [trim_start_frames,
    // trim_end_frames) of it that were kept (in loop mode, of the stem after stretching).
    std::optional<qint64> sourceFrames;
    std::optional<qint64> sampleRate;
    std::optional<qint64> trimStartFrames;
    std::optional<qint64> trimEndFrames;
    std::optional<QString> appVersion;
    // The tempo measured on the generated sound, beats per minute.
    std::optional<double> detectedBpm;
    // Loop-ready stems: the whole 4/4 bars at the asked tempo, and the stretch applied
    // (output length / input length).
    std::optional<qint64> loopBars;
    std::optional<double> timeRatio;
    // The request of the run, so that it can be asked for again: the generation model's
    // seed and negative prompt, the description as typed, the stems chosen (raw values) and
    // whether loop-ready stems were asked for.
    std::optional<qint64> seed;
    std::optional<QString> negativePrompt;
    std::optional<QString> description;
    std::optional<QStringList> runStems;
    std::optional<bool> loopReady;

    // Adds the present values to `object`; reads them back, values of the wrong JSON type
    // counting as absent.
    void writeTo(QJsonObject& object) const;
    static SoundProvenance readFrom(const QJsonObject& object);
    bool operator==(const SoundProvenance&) const = default;
};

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
    SoundProvenance provenance;

    // The sidecar of `audioPath`: the path with its extension replaced by ".json".
    static QString pathFor(const QString& audioPath);

    // The contents of a sidecar file, or no value when it cannot be read, is not JSON or is
    // not a JSON object. Values of the wrong JSON type count as absent. Only a regular file
    // of at most 1 MiB is read; anything else (a device, a FIFO, a huge file) is skipped
    // with one diagnostic line.
    static std::optional<SoundSidecar> read(const QString& path);
    static std::optional<SoundSidecar> parse(const QByteArray& json);

    // Compact JSON with the six keys every sidecar has ("prompt", "stem_type",
    // "display_prompt", "bpm", "key", "user_email"; absent values are written as null), then
    // the provenance keys that have a value.
    QByteArray toJson() const;
};

} // namespace quorvel
