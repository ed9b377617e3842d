#pragma once

#include "playback/AudioOutput.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <vector>

namespace quorvel::playback {

class OutputStream;

// The output of machines without sound: a clock on the output thread that pulls mixed frames
// at the stream's rate in real time and writes them nowhere. A frame counts as played the
// moment it is pulled, as on a device without latency.
class NullOutput : public AudioOutput {
public:
    explicit NullOutput(OutputStream& stream);
    qint64 playedFrames() const override;
    void suspend() override;
    void resume() override;

private:
    void advance();

    OutputStream& m_stream;
    QElapsedTimer m_clock;
    QTimer m_tick;
    std::vector<float> m_scratch;
    qint64 m_clockStart = 0; // frames pulled when the clock last started
    qint64 m_pulled = 0;
    std::atomic<qint64> m_played{0};
};

} // namespace quorvel::playback
