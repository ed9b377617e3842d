#pragma once

#include "playback/AudioOutput.h"

#include <QAudioFormat>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

class QAudioDevice;
class QAudioSink;
class QIODevice;

namespace quorvel::playback {

class OutputStream;

// The output on a sound device: a `QAudioSink` written to from a timer of our own on the
// output thread. Each tick mixes exactly as many frames as the device has room for and
// converts them to its sample format, so the device's buffer is topped up every few
// milliseconds whatever its period, and a resumed device gets its first frames at once.
class RealOutput : public AudioOutput {
public:
    RealOutput(const QAudioDevice& device, const QAudioFormat& format, OutputStream& stream);
    ~RealOutput() override;

    // Whether the device accepted the stream.
    bool isRunning() const;
    qint64 playedFrames() const override;
    void suspend() override;
    void resume() override;

private:
    enum class State { running, draining, suspended };

    void pump();
    void pause();
    void fill(char* data, qint64 frames);
    void updatePlayed();

    OutputStream& m_stream;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_device = nullptr; // the sink's, while it runs
    QTimer m_tick;
    QTimer m_drain;
    State m_state = State::running;
    std::vector<float> m_mix;
    std::vector<char> m_bytes;
    qint64 m_handedFrames = 0;
    std::atomic<qint64> m_played{0};
};

} // namespace quorvel::playback
