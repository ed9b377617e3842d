#include "playback/RealOutput.h"

#include "playback/OutputStream.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>

namespace quorvel::playback {

namespace {

// The device buffer: short, so a click is heard soon and the position is close to the ear;
// long enough that a busy machine does not starve the device. The sink pulls whole periods
// of 20 ms, and a buffer whose whole periods stay below the server's start threshold never
// starts (on PulseAudio a 40 ms request stalled; 60 ms, granted as 45 ms, starts at once).
constexpr int bufferMilliseconds = 60;
// Frames mixed per step of a read.
constexpr qint64 chunkFrames = 1024;

// What the sink pulls from: an endless, unbuffered stream of mixed frames.
class MixPull : public QIODevice {
public:
    explicit MixPull(RealOutput& output)
        : m_output(output) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return std::numeric_limits<int>::max() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_output.fill(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    RealOutput& m_output;
};

template <typename Sample>
void convertTo(const float* mix, char* target, qint64 samples, float scale, float offset) {
    for (qint64 i = 0; i < samples; ++i) {
        const float value = std::clamp(mix[i], -1.0f, 1.0f) * scale + offset;
        const Sample sample = Sample(value);
        std::memcpy(target + i * qint64(sizeof(Sample)), &sample, sizeof(Sample));
    }
}

} // namespace

RealOutput::RealOutput(const QAudioDevice& device, const QAudioFormat& format, OutputStream& stream)
    : m_stream(stream)
    , m_format(format)
    , m_pull(std::make_unique<MixPull>(*this))
    , m_sink(std::make_unique<QAudioSink>(device, format))
    , m_mix(static_cast<size_t>(chunkFrames * format.channelCount())) {
    m_pull->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_sink->setBufferSize(format.bytesForDuration(bufferMilliseconds * 1000));
    m_sink->start(m_pull.get());
}

RealOutput::~RealOutput() {
    m_sink->stop();
    m_sink.reset();
}

bool RealOutput::isRunning() const {
    return m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
}

qint64 RealOutput::playedFrames() const {
    return m_played.load(std::memory_order_acquire);
}

qint64 RealOutput::fill(char* data, qint64 bytes) {
    const int frameBytes = m_format.bytesPerFrame();
    const int channels = m_format.channelCount();
    const qint64 frames = bytes / frameBytes;
    for (qint64 done = 0; done < frames;) {
        const qint64 count = std::min(chunkFrames, frames - done);
        m_stream.render(m_mix.data(), count);
        char* target = data + done * frameBytes;
        const qint64 samples = count * channels;
        switch (m_format.sampleFormat()) {
        case QAudioFormat::UInt8:
            convertTo<quint8>(m_mix.data(), target, samples, 127.0f, 128.0f);
            break;
        case QAudioFormat::Int16:
            convertTo<qint16>(m_mix.data(), target, samples, 32767.0f, 0.0f);
            break;
        case QAudioFormat::Int32:
            convertTo<qint32>(m_mix.data(), target, samples, 2147483520.0f, 0.0f);
            break;
        default:
            convertTo<float>(m_mix.data(), target, samples, 1.0f, 0.0f);
            break;
        }
        done += count;
    }
    m_handedFrames += frames;
    updatePlayed();
    return frames * frameBytes;
}

// The played position is what was handed over less what still waits in the sink's buffer,
// and never beyond the time the sink reports as processed: it may lag the ear by a little,
// never run ahead of it. Brought up to date at every read (one period).
void RealOutput::updatePlayed() {
    const int frameBytes = m_format.bytesPerFrame();
    const qint64 buffered = std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
    qint64 estimate = m_handedFrames - buffered / frameBytes;
    const qint64 processed = m_sink->processedUSecs() * m_format.sampleRate() / 1000000;
    estimate = std::min(estimate, processed);
    if (estimate > m_played.load(std::memory_order_relaxed))
        m_played.store(estimate, std::memory_order_release);
}

} // namespace quorvel::playback
