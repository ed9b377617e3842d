#include "platform/SampleBuffer.h"

#include <algorithm>

namespace quorvel::platform {

SampleBuffer::SampleBuffer(int channelCount, qint64 frameCapacity)
    : m_channelCount(std::max(channelCount, 0))
    , m_frameCapacity(std::max<qint64>(frameCapacity, 0))
    , m_samples(static_cast<size_t>(m_channelCount) * static_cast<size_t>(m_frameCapacity)) {
}

void SampleBuffer::setFrameLength(qint64 frames) {
    m_frameLength = std::clamp<qint64>(frames, 0, m_frameCapacity);
}

} // namespace quorvel::platform
