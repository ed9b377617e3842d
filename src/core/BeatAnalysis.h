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

// A sound as one channel (its channels averaged), read from its start block by block. The beat
// analysis reads it twice (once whole, then the stretches just after the beats), so that a
// sound of any length is never held in memory.
class MonoAudio {
public:
    virtual ~MonoAudio() = default;
    virtual int sampleRate() const = 0;
    // Back to the first frame.
    virtual void rewind() = 0;
    // Reads the next frames into `target`, up to `frames`; fewer only at the end. Throws
    // `platform::FileError` when the sound cannot be read.
    virtual qint64 read(float* target, qint64 frames) = 0;
};

// Finds the beat of `audio` (all channels mixed down) with aubio's beat tracker, refines it
// on the sound's onsets and picks the bar phase. No value when no steady beat is found: for
// silence, noise, or audio shorter than a few seconds. Safe to call from several threads.
// Runs in the analysis module (AnalysisModule.h): throws `platform::FileError` when that
// cannot be loaded.
//
// A beat tracker may follow every other beat, or every eighth note, instead of the beat. Given
// the tempo the sound was asked for (`expectedBpm` > 0), the tempo is taken at the level
// (doubled or halved) nearest to it, which settles that for any drift from -29% to +41%. Without it
// a tracked grid whose half-way points attack more strongly than its beats is doubled; other
// octave slips remain possible, so callers that know the asked tempo should pass it.
std::optional<BeatGrid> analyseBeats(MonoAudio& audio, double expectedBpm = 0);
// The same of audio in memory, all channels mixed down.
std::optional<BeatGrid> analyseBeats(const platform::SampleBuffer& audio, int sampleRate,
                                     double expectedBpm = 0);

} // namespace quorvel
