/*
 * Moves a gain linearly while mixing, and hands gain changes across threads in one atomic word.
 * Taking a request restarts the ramp from the current gain. Mixing and advancing share one
 * remaining count, so a ramp can span several calls.
 */
#include "playback/GainRamp.h"

#include <algorithm>
#include <bit>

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
        // Stepping comes first: from 0 to 1 over 4 frames the gains are 0.25, 0.5, 0.75 and 1.
        m_current += m_step;
        // Lands exactly on the target, as rounding in the summed steps could keep isSilent() false
        // after a fade to 0.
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

void GainRamp::advance(qint64 frames) {
    if (m_remaining <= 0 || frames <= 0)
        return;
    if (frames >= m_remaining) {
        set(float(m_target));
        return;
    }
    m_current += m_step * double(frames);
    m_remaining -= frames;
}

void GainRequest::post(float gain, qint64 frames) {
    const qint64 length = std::clamp<qint64>(frames, 0, longestRamp);
    // The added one keeps gain 0 over 0 frames from reading as no request; the clamp keeps the sum
    // within the low half.
    m_bits.store((quint64(std::bit_cast<quint32>(gain)) << 32) | quint64(length + 1),
                 std::memory_order_release);
}

bool GainRequest::takeInto(GainRamp& ramp) {
    const quint64 request = m_bits.exchange(0, std::memory_order_acq_rel);
    if (request == 0)
        return false;
    ramp.rampTo(std::bit_cast<float>(quint32(request >> 32)), qint64(request & 0xffffffffULL) - 1);
    return true;
}

} // namespace quorvel::playback
