#pragma once

#include "platform/SampleBuffer.h"

#include <QString>
#include <memory>

struct sf_private_tag;

namespace quorvel::platform {

// Reads an audio file of any format libsndfile decodes (WAV in its integer, float and
// extensible forms, AIFF, FLAC, Ogg, MP3, ...) as 32-bit floating-point frames, integer
// samples scaled to -1.0 ... 1.0. Failures are `FileError`s carrying libsndfile's own text.
class AudioReader {
public:
    explicit AudioReader(const QString& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }
    // The length in frames that the file states (0 when it states none).
    qint64 frameCount() const { return m_frameCount; }
    // Whether the stated length is exact and every frame can be reached by seeking: true for
    // uncompressed and lossless files on seekable storage, false for pipes and for lossy
    // streams (MP3, Ogg), whose length and seek points the decoder may only estimate.
    bool seeksExactly() const { return m_seeksExactly; }

    // Moves the read position to `frame`.
    void seek(qint64 frame);
    // Reads up to `frames` frames from the read position into `buffer`, starting at its frame
    // `offset` (the caller keeps offset + frames within the capacity). Returns the number of
    // frames read, which is smaller only at the end of the file.
    qint64 read(SampleBuffer& buffer, qint64 offset, qint64 frames);

private:
    sf_private_tag* m_file = nullptr;
    int m_sampleRate = 0;
    int m_channelCount = 0;
    qint64 m_frameCount = 0;
    bool m_seeksExactly = false;
    // Scratch for the interleaved frames of one chunk, left uninitialised: every read writes
    // what it then copies out.
    std::unique_ptr<float[]> m_interleaved;
    qint64 m_interleavedSize = 0;
};

} // namespace quorvel::platform
