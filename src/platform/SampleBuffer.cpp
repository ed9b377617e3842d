/*
 * Allocates, copies and bounds a per-channel sample block; a negative size counts as zero, and an
 * empty buffer holds no memory.
 */
#include "platform/SampleBuffer.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace quorvel::platform {

SampleBuffer::SampleBuffer(int channelCount, qint64 frameCapacity)
    : m_channelCount(std::max(channelCount, 0))
    , m_frameCapacity(std::max<qint64>(frameCapacity, 0)) {
    const auto channels = static_cast<std::size_t>(m_channelCount);
    const auto frames = static_cast<std::size_t>(m_frameCapacity);
    if (channels == 0 || frames == 0)
        return;
    // Dividing instead of multiplying keeps the check itself from overflowing.
    if (frames > SIZE_MAX / sizeof(float) / channels)
        throw std::bad_alloc();
    m_samples.reset(static_cast<float*>(std::calloc(channels * frames, sizeof(float))));
    if (!m_samples)
        throw std::bad_alloc();
}

SampleBuffer::SampleBuffer(const SampleBuffer& other)
    : SampleBuffer(other.m_channelCount, other.m_frameCapacity) {
    m_frameLength = other.m_frameLength;
    // Channels lie a full capacity apart, so the whole capacity is copied, not just the current
    // length.
    if (m_samples)
        std::copy_n(other.m_samples.get(),
                    std::size_t(m_channelCount) * std::size_t(m_frameCapacity), m_samples.get());
}

SampleBuffer& SampleBuffer::operator=(const SampleBuffer& other) {
    if (this != &other)
        *this = SampleBuffer(other);
    return *this;
}

void SampleBuffer::setFrameLength(qint64 frames) {
    m_frameLength = std::clamp<qint64>(frames, 0, m_frameCapacity);
}

} // namespace quorvel::platform
