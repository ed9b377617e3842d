#include "playback/GainRamp.h"

#include <algorithm>

namespace quorvel::playback {

void GainRamp::set(float gain) {
    m_current = m_target = gain;
    m_step = 0.0;
    m_remaining = 0;
}

void GainRamp::rampTo(float gain, qint64 frames) {
    if (frames <= 0) {
        set(gain);
        return;
    }
    m_target = gain;
    m_remaining = frames;
    m_step = (m_target - m_current) / double(frames);
}

void GainRamp::mixInto(const float* source, float* target, qint64 frames, int channels) {
    qint64 i = 0;
    for (; i < frames && m_remaining > 0; ++i) {
        m_current += m_step;
        if (--m_remaining == 0)
            m_current = m_target;
        const float gain = float(m_current);
        for (int c = 0; c < channels; ++c)
            target[i * channels + c] += gain * source[i * channels + c];
    }
    const float gain = float(m_current);
    const qint64 samples = frames * channels;
    for (qint64 s = i * channels; s < samples; ++s)
        target[s] += gain * source[s];
}

} // namespace quorvel::playback
