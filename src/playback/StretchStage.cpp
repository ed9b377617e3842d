/*
 * Passes decoded frames through a time stretcher into a player's ring, in bounded rounds. A round
 * first moves out what the stretcher has ready, then feeds it at most one batch and moves out the
 * result. `m_scratch` serves both directions, so its frames are handed on before the next read or
 * pull overwrites them.
 */
#include "playback/StretchStage.h"

#include "playback/StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::playback {

namespace {

constexpr qint64 scratchFrames = 2048;

} // namespace

StretchStage::StretchStage(std::unique_ptr<platform::FrameStretcher> stretcher, double timeRatio,
                           int channels, qint64 decodeStepFrames)
    : m_stretcher(std::move(stretcher))
    , m_timeRatio(timeRatio > 0 ? timeRatio : 1.0)
    , m_channels(channels)
    , m_decoded(channels, 2 * std::max(decodeStepFrames, scratchFrames))
    , m_scratch(static_cast<std::size_t>(scratchFrames * channels)) {
}

bool StretchStage::step(StreamDecoder& decoder, FrameRing& ring) {
    if (m_ended)
        return false;
    bool worked = drainInto(ring);
    if (ring.writable() == 0 || m_lastPushed)
        return worked;
    // Feed the stretcher what it asks for, decoding when what is decoded is not enough.
    const qint64 wanted = std::clamp<qint64>(m_stretcher->framesWanted(), 1, scratchFrames);
    // Fewer than 2048 frames are waiting here, and `m_decoded` was sized for twice the larger of
    // that and a decoder step, so a whole step fits.
    if (m_decoded.readable() < wanted && !decoder.ended())
        worked = decoder.decodeStep(m_decoded) || worked;
    const qint64 count = m_decoded.read(m_scratch.data(), std::min(wanted, scratchFrames));
    const bool last = decoder.ended() && m_decoded.readable() == 0;
    // An empty last push matters too: without it `m_lastPushed` would stay false and the stage
    // would never end.
    if (count > 0 || last) {
        m_stretcher->push(m_scratch.data(), count, last);
        m_pushed += count;
        m_lastPushed = last;
        worked = true;
    }
    return drainInto(ring) || worked;
}

void StretchStage::restart() {
    m_decoded.clear();
    m_stretcher->restart();
    m_lastPushed = false;
    m_ended = false;
    m_pushed = 0;
    m_given = 0;
}

bool StretchStage::drainInto(FrameRing& ring) {
    // The whole length is known once the last frame has gone in.
    const qint64 length = m_lastPushed ? std::llround(double(m_pushed) * m_timeRatio)
                                       : std::numeric_limits<qint64>::max();
    bool moved = false;
    for (;;) {
        // For 48000 frames pushed at ratio 1.5 the length is 72000; with 71000 given, at most 1000
        // more are pulled.
        const qint64 room = std::min({ring.writable(), scratchFrames, length - m_given});
        if (room <= 0)
            break;
        const qint64 got = m_stretcher->pull(m_scratch.data(), room);
        if (got == 0)
            break;
        ring.write(m_scratch.data(), got);
        m_given += got;
        moved = true;
    }
    // A stretcher that runs dry short of the length ends the stage as well.
    if (m_lastPushed && (m_given >= length || m_stretcher->drained()))
        m_ended = true;
    return moved;
}

} // namespace quorvel::playback
