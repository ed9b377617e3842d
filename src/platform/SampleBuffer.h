#pragma once

#include <QtGlobal>
#include <cstdlib>
#include <memory>

namespace quorvel::platform {

// A block of 32-bit floating-point audio frames held one array per channel (not
// interleaved), with a fixed capacity and a current length, as audio files are read into and
// written from. A new buffer holds silence.
class SampleBuffer {
public:
    // Throws std::bad_alloc when the samples cannot be allocated.
    SampleBuffer(int channelCount, qint64 frameCapacity);
    SampleBuffer(const SampleBuffer& other);
    SampleBuffer& operator=(const SampleBuffer& other);
    SampleBuffer(SampleBuffer&&) noexcept = default;
    SampleBuffer& operator=(SampleBuffer&&) noexcept = default;

    int channelCount() const { return m_channelCount; }
    qint64 frameCapacity() const { return m_frameCapacity; }
    qint64 frameLength() const { return m_frameLength; }
    // Clamped to the capacity.
    void setFrameLength(qint64 frames);

    float* channel(int index) { return m_samples.get() + index * m_frameCapacity; }
    const float* channel(int index) const { return m_samples.get() + index * m_frameCapacity; }

private:
    int m_channelCount;
    qint64 m_frameCapacity;
    qint64 m_frameLength = 0;
    struct Release {
        void operator()(float* samples) const { std::free(samples); }
    };
    // From calloc: a large buffer comes as fresh zero pages that only the frames written to
    // ever touch, where a vector would write every zero first (a whole file's worth, or 16 MiB
    // for an input of unknown length however short it turns out).
    std::unique_ptr<float[], Release> m_samples;
};

} // namespace quorvel::platform
