#pragma once

#include "platform/SampleBuffer.h"

#include <QString>
#include <vector>

struct sf_private_tag;

namespace quorvel::platform {

// Writes a WAV file of 32-bit floating-point samples, which sox, libsndfile and common
// players read. An existing file at the path is replaced. Failures are `FileError`s carrying
// libsndfile's own text; a file that fails part-way stays as far as it was written.
class AudioWriter {
public:
    AudioWriter(const QString& path, int sampleRate, int channelCount);
    // Closes the file if `close()` was not called, ignoring any failure.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Marks the frames [start, end) as a forward loop that repeats without end, in the
    // file's sampler ("smpl") chunk, which samplers and DAWs read. Called before the first
    // write.
    void setLoop(qint64 start, qint64 end);
    // Appends `frames` frames of `buffer`, starting at its frame `offset`.
    void write(const SampleBuffer& buffer, qint64 offset, qint64 frames);
    // Completes the header and closes the file.
    void close();

private:
    sf_private_tag* m_file = nullptr;
    int m_channelCount = 0;
    std::vector<float> m_interleaved;
};

} // namespace quorvel::platform
