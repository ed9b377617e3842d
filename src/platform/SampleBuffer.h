#pragma once

#include <QtGlobal>
#include <vector>

namespace quorvel::platform {

// A block of 32-bit floating-point audio frames held one array per channel (not
// interleaved), with a fixed capacity and a current length, as audio files are read into and
// written from.
class SampleBuffer {
public:
    // Throws std::bad_alloc when the samples cannot be allocated.
    SampleBuffer(int channelCount, qint64 frameCapacity);

    int channelCount() const { return m_channelCount; }
    qint64 frameCapacity() const { return m_frameCapacity; }
    qint64 frameLength() const { return m_frameLength; }
    // Clamped to the capacity.
    void setFrameLength(qint64 frames);

    float* channel(int index) { return m_samples.data() + index * m_frameCapacity; }
    const float* channel(int index) const { return m_samples.data() + index * m_frameCapacity; }

private:
    int m_channelCount;
    qint64 m_frameCapacity;
    qint64 m_frameLength = 0;
    std::vector<float> m_samples;
};

} // namespace quorvel::platform
