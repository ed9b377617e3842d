#pragma once

#include <QtGlobal>

namespace quorvel::playback {

// A device end of the shared output stream. It starts pulling mixed frames when it is made
// and stops when it is destroyed, both on the output thread; the one thing the rest of the
// engine asks of it, from any thread, is how far the sound has got.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Frames that have left the device (been heard) since the output started. Never ahead of
    // the frames pulled, never decreasing, and standing still while the output rests.
    virtual qint64 playedFrames() const = 0;
    // Output thread: stops pulling and lets the device rest, once what it holds has played.
    virtual void suspend() = 0;
    // Output thread: pulls at once what the device has room for (from the frame after the
    // last one pulled), waking it first if it rests.
    virtual void resume() = 0;
};

} // namespace quorvel::playback
