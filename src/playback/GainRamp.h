#pragma once

#include <QtGlobal>
#include <atomic>

namespace quorvel::playback {

// The gain of one player, moved sample by sample: either constant or on a linear ramp toward
// a target. Owned by one thread at a time (the audio callback while the player is mixed).
class GainRamp {
public:
    float current() const { return float(m_current); }
    // Jumps to `gain` and ends any ramp.
    void set(float gain);
    // Ramps linearly from the current gain to `gain` over `frames` frames (at once for 0).
    void rampTo(float gain, qint64 frames);
    // Adds `frames` interleaved frames of `source`, each scaled by the gain of its instant, to
    // `target`, moving the gain along as it goes.
    void mixInto(const float* source, float* target, qint64 frames, int channels);
    // Moves the gain along `frames` frames without adding anything (frames a source is
    // silent for keep the ramp in time).
    void advance(qint64 frames);
    // Whether the gain is 0 and stays there: mixing would add nothing.
    bool isSilent() const { return m_remaining == 0 && m_current == 0.0; }

private:
    double m_current = 1.0;
    double m_target = 1.0;
    double m_step = 0.0;
    qint64 m_remaining = 0;
};

// A gain change handed from the main thread to the thread that owns a GainRamp, without a
// lock: the target's bits in the high half of one word and the ramp's length in frames plus
// one in the low half; 0 for none. A newer request replaces one not yet taken.
class GainRequest {
public:
    // The longest ramp a request can carry (about a day at 48 kHz).
    static constexpr qint64 longestRamp = 0xfffffffeLL;

    // Any thread: asks for a ramp to `gain` over `frames` frames (0: at once).
    void post(float gain, qint64 frames);
    // The ramp's owner: starts the ramp asked for, if any. Returns whether there was one.
    bool takeInto(GainRamp& ramp);
    bool pending() const { return m_bits.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<quint64> m_bits{0};
};

} // namespace quorvel::playback
