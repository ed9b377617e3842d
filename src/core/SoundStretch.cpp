/*
 * Passes both kinds of stretching on to the analysis module, which is asked for on each call, so a
 * failure to load it reaches the caller as an exception from that call.
 */
#include "core/SoundStretch.h"

#include "core/AnalysisModule.h"

namespace quorvel {

platform::SampleBuffer stretchSound(const platform::SampleBuffer& audio, int sampleRate,
                                    const StretchSettings& settings) {
    return analysisModule().stretchSound(audio, sampleRate, settings);
}

std::unique_ptr<platform::FrameStretcher> makeFrameStretcher(int sampleRate, int channels,
                                                             const StretchSettings& settings) {
    return std::unique_ptr<platform::FrameStretcher>(
        analysisModule().makeFrameStretcher(sampleRate, channels, settings));
}

} // namespace quorvel
