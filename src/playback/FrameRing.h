#pragma once

#include <QtGlobal>
#include <atomic>
#include <vector>

namespace quorvel::playback {

// A ring of interleaved frames between one writer and one reader on different threads,
// without locks: the decoder writes into it ahead of time and the audio callback reads.
class FrameRing {
public:
    FrameRing(int channelCount, qint64 capacityFrames);

    qint64 capacity() const { return m_capacity; }
    // Frames the reader can take now.
    qint64 readable() const;
    // Frames the writer can add now.
    qint64 writable() const;
    // Writer side: appends up to `frames` frames and returns how many fitted.
    qint64 write(const float* samples, qint64 frames);
    // Reader side: takes up to `frames` frames and returns how many there were.
    qint64 read(float* samples, qint64 frames);
    // Empties the ring; only while neither side is using it.
    void clear();

private:
    int m_channelCount;
    qint64 m_capacity;
    std::vector<float> m_samples;
    std::atomic<qint64> m_written{0}; // frames ever written; only the writer stores
    std::atomic<qint64> m_read{0};    // frames ever read; only the reader stores
};

} // namespace quorvel::playback
