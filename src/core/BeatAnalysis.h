#pragma once

#include "platform/SampleBuffer.h"

#include <optional>
#include <vector>

namespace quorvel {

// The tempo and beat grid of a sound.
struct BeatGrid {
    // The measured tempo, from a line fitted through the beats: far finer than the tracker's
    // own estimate, which is quantised to its analysis hop.
    double bpm = 0;
    // Beat times in seconds from the first frame, one for every beat from the first that
    // sounds to the last, in order. A beat with an onset near its place on the fitted grid is
    // at that onset; a beat without one (a rest) is at its place on the grid.
    std::vector<double> beats;
    // Seconds: the first beat that starts a 4/4 bar, at its place on the fitted grid.
    double firstDownbeat = 0;
};

// Finds the beat of `audio` (all channels mixed down) with aubio's beat tracker, refines it
// on the sound's onsets and picks the bar phase. No value when no steady beat is found: for
// silence, noise, or audio shorter than a few seconds. Safe to call from several threads.
std::optional<BeatGrid> analyseBeats(const platform::SampleBuffer& audio, int sampleRate);

} // namespace quorvel
