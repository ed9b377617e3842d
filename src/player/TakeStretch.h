#pragma once

#include "core/ProjectFit.h"
#include "playback/TakeAudio.h"

#include <optional>
#include <vector>

namespace quorvel {

// A take's decoded stems brought to the project's tempo and key together: every lane
// stretched by the same ratio and shifted by the same semitones (Rubber Band offline, best
// quality, its delay made up for), its place in the take scaled with it, so that the lanes stay
// locked to the sample. The lanes are stretched side by side on workers.
class TakeStretch {
public:
    struct Lane {
        // A vocal lane keeps its formants.
        bool keepFormants = false;
    };

    // `audio` stretched by `fit.timeRatio` and shifted by `fit.semitones`; `audio` itself when
    // the fit changes nothing. With `loopBars` (a loop-ready take) every lane ends exactly that
    // many 4/4 bars at the project tempo into the take, so the take loops on the bar. Throws
    // `platform::FileError` when the analysis module cannot be loaded. Blocking: for a worker.
    static playback::TakeAudio apply(const playback::TakeAudio& audio, const ProjectFit& fit,
                                     const std::vector<Lane>& lanes,
                                     std::optional<qint64> loopBars = std::nullopt);
};

} // namespace quorvel
