#pragma once

#include "platform/FrameStretcher.h"
#include "platform/SampleBuffer.h"

#include <cmath>
#include <memory>

namespace quorvel {

// How a sound is stretched and shifted: its length times `timeRatio` with the pitch kept,
// then its pitch moved by `semitones`.
struct StretchSettings {
    double timeRatio = 1;
    int semitones = 0;
    // Keeps the spectral envelope where the pitch moves, so that a voice does not sound
    // smaller or larger.
    bool keepFormants = false;

    // Inline: the analysis module uses it and links nothing of core.
    double pitchScale() const { return std::exp2(semitones / 12.0); }

    friend bool operator==(const StretchSettings&, const StretchSettings&) = default;
};

// `audio` stretched and shifted by Rubber Band's finer engine in offline mode, which studies
// the whole sound first and compensates its own delay, so that the output starts with the
// sound (its short window: see OfflineStretcher.cpp). The output has exactly round(frames ×
// timeRatio) frames. Safe to call from several threads at once. Runs in the analysis module
// (AnalysisModule.h): throws `platform::FileError` when that cannot be loaded.
platform::SampleBuffer stretchSound(const platform::SampleBuffer& audio, int sampleRate,
                                    const StretchSettings& settings);

// A real-time stretcher for playback (Rubber Band's finer engine in real-time mode), for
// interleaved frames of `channels` channels at `sampleRate`. Runs in the analysis module:
// throws `platform::FileError` when that cannot be loaded.
std::unique_ptr<platform::FrameStretcher> makeFrameStretcher(int sampleRate, int channels,
                                                             const StretchSettings& settings);

} // namespace quorvel
