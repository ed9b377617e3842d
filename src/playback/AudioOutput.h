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
    // the frames pulled, never decreasing.
    virtual qint64 playedFrames() const = 0;
};

} // namespace quorvel::playback
