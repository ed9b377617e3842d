/*
 * A lock-free ring of interleaved frames for one writing and one reading thread. Two running
 * totals, frames written and frames read, give the fill level by their difference and the position
 * by their remainder modulo the capacity. Each side stores only its own total.
 */
#include "playback/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace quorvel::playback {

FrameRing::FrameRing(int channelCount, qint64 capacityFrames)
    : m_channelCount(channelCount)
    , m_capacity(capacityFrames)
    , m_samples(static_cast<size_t>(capacityFrames * channelCount)) {
}

qint64 FrameRing::readable() const {
    return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
}

qint64 FrameRing::writable() const {
    return m_capacity -
           (m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
}

qint64 FrameRing::write(const float* samples, qint64 frames) {
    const qint64 written = m_written.load(std::memory_order_relaxed);
    const qint64 count = std::min(frames, writable());
    qint64 done = 0;
    while (done < count) {
        const qint64 at = (written + done) % m_capacity;
        // Copies up to the end of the storage, then wraps: with capacity 8 and position 6, 5
        // frames go as 2 and 3.
        const qint64 run = std::min(count - done, m_capacity - at);
        std::memcpy(m_samples.data() + at * m_channelCount, samples + done * m_channelCount,
                    static_cast<size_t>(run * m_channelCount) * sizeof(float));
        done += run;
    }
    // Released after the copy, so a reader that sees the new total also sees the samples.
    m_written.store(written + count, std::memory_order_release);
    return count;
}

qint64 FrameRing::read(float* samples, qint64 frames) {
    const qint64 read = m_read.load(std::memory_order_relaxed);
    const qint64 count = std::min(frames, readable());
    qint64 done = 0;
    while (done < count) {
        const qint64 at = (read + done) % m_capacity;
        const qint64 run = std::min(count - done, m_capacity - at);
        std::memcpy(samples + done * m_channelCount, m_samples.data() + at * m_channelCount,
                    static_cast<size_t>(run * m_channelCount) * sizeof(float));
        done += run;
    }
    // Only now may the writer reuse this space.
    m_read.store(read + count, std::memory_order_release);
    return count;
}

void FrameRing::clear() {
    // Skips what is unread by moving the read total, so this belongs to the reading side.
    m_read.store(m_written.load(std::memory_order_relaxed), std::memory_order_release);
}

} // namespace quorvel::playback
