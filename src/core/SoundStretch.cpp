#include "core/SoundStretch.h"

#include "core/AnalysisModule.h"

namespace quorvel {

platform::SampleBuffer stretchSound(const platform::SampleBuffer& audio, int sampleRate,
                                    const StretchSettings& settings) {
    return analysisModule().stretchSound(audio, sampleRate, settings);
}

} // namespace quorvel
