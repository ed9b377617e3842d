#pragma once

#include "core/AudioStems.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <stop_token>

namespace quorvel {

// The two outside services the generator model calls, each behind one blocking method that
// runs on a worker thread. Failures are thrown as `platform::Failure`s; a stop request ends
// a call promptly with `platform::Cancelled`.

class AudioGenerationClient {
public:
    virtual ~AudioGenerationClient() = default;
    // Generates audio for `prompt` and returns the local WAV file it was downloaded to.
    virtual QUrl generateAudio(const QString& prompt, const std::optional<QString>& negativePrompt,
                               std::stop_token stop = {}) = 0;
};

class StemSeparationClient {
public:
    virtual ~StemSeparationClient() = default;
    // Separates the local audio file into stems and returns their local files.
    virtual AudioStems separateAudio(const QUrl& audioURL, std::stop_token stop = {}) = 0;
};

} // namespace quorvel
