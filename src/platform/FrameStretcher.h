#pragma once

#include <QtGlobal>

namespace quorvel::platform {

// A time stretcher and pitch shifter that takes a sound in pieces and gives it back in pieces,
// as playback needs it: interleaved 32-bit float frames in, the stretched and shifted frames
// out, lined up with the input from the first frame (its own start delay is made up for). The
// settings are fixed when it is made. One thread at a time. The analysis module implements it
// with Rubber Band's real-time mode (core/SoundStretch.h makes one).
class FrameStretcher {
public:
    virtual ~FrameStretcher() = default;
    // Input frames it needs before it can give more output.
    virtual qint64 framesWanted() const = 0;
    // Hands it the next `count` input frames; `last` with the sound's last ones (`count` may
    // then be 0).
    virtual void push(const float* frames, qint64 count, bool last) = 0;
    // Output frames it can give now.
    virtual qint64 ready() const = 0;
    // Takes up to `count` output frames into `frames`; returns how many it took.
    virtual qint64 pull(float* frames, qint64 count) = 0;
    // Every output frame has been taken after the last input.
    virtual bool drained() const = 0;
    // Starts over, as if new (after a seek).
    virtual void restart() = 0;
};

} // namespace quorvel::platform
