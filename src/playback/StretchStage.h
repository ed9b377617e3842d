#pragma once

#include "platform/FrameStretcher.h"
#include "playback/FrameRing.h"

#include <functional>
#include <memory>
#include <vector>

namespace quorvel::playback {

class StreamDecoder;

// How a player stretches its sound: the output length over the file's, and the stretcher,
// made once the output's rate and channels are known. No stretch without `make`.
struct Stretch {
    double timeRatio = 1;
    std::function<std::unique_ptr<platform::FrameStretcher>(int sampleRate, int channels)> make;

    explicit operator bool() const { return static_cast<bool>(make); }
};

// The step between a player's decoder and its ring when the sound is stretched: decodes as
// much as the stretcher asks for and moves what it gives into the ring, so that the output
// thread only ever reads finished frames. Used by one thread at a time (the feeder, or the
// main thread under the player's decode lock). The stretched sound is exactly the decoded
// frames times `timeRatio` long: what the stretcher gives beyond that (its tail after the
// last input) is dropped.
class StretchStage {
public:
    StretchStage(std::unique_ptr<platform::FrameStretcher> stretcher, double timeRatio,
                 int channels, qint64 decodeStepFrames);

    // Does one round of work when the ring has room: returns whether it did any.
    bool step(StreamDecoder& decoder, FrameRing& ring);
    // Every frame of the sound has gone through into the ring.
    bool ended() const { return m_ended; }
    // Forgets everything in flight (after the decoder has been moved).
    void restart();

private:
    bool drainInto(FrameRing& ring);

    std::unique_ptr<platform::FrameStretcher> m_stretcher;
    double m_timeRatio;
    int m_channels;
    qint64 m_pushed = 0; // decoded frames handed to the stretcher
    qint64 m_given = 0;  // stretched frames written to the ring
    FrameRing m_decoded; // decoded frames the stretcher has not taken yet
    std::vector<float> m_scratch;
    bool m_lastPushed = false;
    bool m_ended = false;
};

} // namespace quorvel::playback
