#pragma once

#include "platform/AudioReader.h"
#include "platform/SampleBuffer.h"
#include "playback/OutputFormat.h"

#include <QString>
#include <vector>

struct soxr;

namespace quorvel::playback {

class FrameRing;

// Turns an audio file into frames of the output format, one block at a time: reads a block
// from disk, maps its channels onto the output's and, when the rates differ, converts the
// rate with libsoxr. Only one thread at a time may use it.
class StreamDecoder {
public:
    // Opens `path` and reads its header. Throws `platform::FileError` with a readable text
    // when the file is missing, is not audio, holds no frames or has a format that cannot be
    // played.
    explicit StreamDecoder(const QString& path);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    int sampleRate() const { return m_reader.sampleRate(); }
    // The length the file states, in its own frames.
    qint64 frameCount() const { return m_reader.frameCount(); }
    // Output frames one step can produce at most: a step needs this much room in the ring.
    qint64 stepFrames() const { return m_stepFrames; }
    // Whether every frame of the file has been delivered (or the rest cannot be read).
    bool ended() const { return m_ended; }

    // Sets up the conversion to `output`; needed once before the first step.
    void start(const OutputFormat& output);
    // Decodes one block into `ring` when it has room for a whole step. Returns whether it did.
    bool decodeStep(FrameRing& ring);
    // Goes back or forth to the file's frame `frame` and forgets what the converter holds.
    void seek(qint64 frame);

private:
    qint64 readBlock();
    qint64 convert(qint64 frames);

    OutputFormat m_output;
    platform::AudioReader m_reader;
    platform::SampleBuffer m_block;
    std::vector<float> m_mapped;    // the block, interleaved in the output's channels
    std::vector<float> m_converted; // the same at the output's rate
    soxr* m_resampler = nullptr;
    qint64 m_stepFrames = 0;
    bool m_ended = false;
    bool m_flushed = false;
};

} // namespace quorvel::playback
