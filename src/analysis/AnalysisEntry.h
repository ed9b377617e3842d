/*
 * Declares the functions whose addresses quorvel_analysis() hands out in its table. trackBeats
 * rewinds `audio` itself before each pass over it, and takes an `expectedBpm` of zero or less as
 * no tempo asked for.
 */
#pragma once

#include "core/AnalysisModule.h"

namespace quorvel::analysis {

// The module's implementations of the functions AnalysisFunctions names (see there).
std::optional<BeatGrid> trackBeats(MonoAudio& audio, double expectedBpm);
platform::SampleBuffer stretchLoop(const platform::SampleBuffer& stem, int sampleRate,
                                   const LoopPlan& plan);
platform::SampleBuffer stretchAndShift(const platform::SampleBuffer& audio, int sampleRate,
                                       const StretchSettings& settings);
platform::FrameStretcher* makeFrameStretcher(int sampleRate, int channels,
                                             const StretchSettings& settings);

} // namespace quorvel::analysis
