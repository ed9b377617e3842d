#pragma once

#include "playback/AudioOutput.h"

#include <QAudioFormat>
#include <atomic>
#include <memory>
#include <vector>

class QAudioDevice;
class QAudioSink;
class QIODevice;

namespace quorvel::playback {

class OutputStream;

// The output on a sound device: a `QAudioSink` in pull mode whose reads mix the stream's
// next frames and convert them to the device's sample format. Lives on the output thread.
class RealOutput : public AudioOutput {
public:
    RealOutput(const QAudioDevice& device, const QAudioFormat& format, OutputStream& stream);
    ~RealOutput() override;

    // Whether the device accepted the stream.
    bool isRunning() const;
    qint64 playedFrames() const override;

    // The sink's read: fills `bytes` bytes of `data` with mixed frames.
    qint64 fill(char* data, qint64 bytes);

private:
    void updatePlayed();

    OutputStream& m_stream;
    QAudioFormat m_format;
    std::unique_ptr<QIODevice> m_pull;
    std::unique_ptr<QAudioSink> m_sink;
    std::vector<float> m_mix;
    qint64 m_handedFrames = 0;
    std::atomic<qint64> m_played{0};
};

} // namespace quorvel::playback
