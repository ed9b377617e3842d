#pragma once

#include <QtGlobal>

namespace quorvel::playback {

// Something the shared output stream mixes: a player of one file, or the stems of a take.
class MixSource {
public:
    virtual ~MixSource() = default;
    // Feeder thread: decodes what the next mixes need when there is room for it. Returns
    // whether it did any work (sources held in memory never need any).
    virtual bool refill() { return false; }
    // Output thread, after a mix: whether the feeder should look at this source now rather
    // than at its next round (what it decoded ahead is running low).
    virtual bool wantsFeeding() const { return false; }
    // Output thread: adds the next `frames` frames, each at its gain, to `target`, whose first
    // frame is the stream's frame `streamFrame`. Never waits on a lock. Returns whether the
    // source still has sound to give: false once it has played to its end, so that a stream
    // whose sources have all ended can rest the device.
    virtual bool mixInto(float* target, qint64 frames, qint64 streamFrame) = 0;
};

} // namespace quorvel::playback
