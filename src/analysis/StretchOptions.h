#pragma once

#include "core/AnalysisModule.h"

#include <rubberband/RubberBandStretcher.h>

namespace quorvel::analysis {

// What both stretchers ask of Rubber Band besides their `mode` (offline or real time): the
// finer engine with its short window, channels together for the stereo image, a pitch shift
// that favours quality over speed, no threads of its own, and the formants kept when asked.
inline RubberBand::RubberBandStretcher::Options
stretchOptions(const StretchSettings& settings, RubberBand::RubberBandStretcher::Options mode) {
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options =
        mode | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort |
        RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionPitchHighQuality |
        RubberBandStretcher::OptionThreadingNever;
    if (settings.keepFormants)
        options |= RubberBandStretcher::OptionFormantPreserved;
    return options;
}

} // namespace quorvel::analysis
