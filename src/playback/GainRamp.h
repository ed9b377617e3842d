#pragma once

#include <QtGlobal>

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

private:
    double m_current = 1.0;
    double m_target = 1.0;
    double m_step = 0.0;
    qint64 m_remaining = 0;
};

} // namespace quorvel::playback
