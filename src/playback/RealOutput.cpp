#include "playback/RealOutput.h"

#include "playback/OutputStream.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace quorvel::playback {

namespace {

// The device buffer, kept full (PulseAudio grants about two thirds of the request): long
// enough to ride out most stalls of a busy machine, short enough that a click is heard soon. A
// newly attached source is mixed into whatever room the device has at once (see `resume`),
// not at the next tick, and the position subtracts what waits in the buffer.
constexpr int bufferMilliseconds = 120;
// How often the buffer is topped up: well within what it holds. Qt's PulseAudio sink wakes
// this thread every 20 ms with a timer of its own anyway, so a longer tick would save only
// some writes to the server (no measurable share of a core) and make a click wait longer for
// room in the buffer.
constexpr int tickMilliseconds = 20;
// Frames mixed per step of a top-up.
constexpr qint64 chunkFrames = 1024;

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
    , m_sink(std::make_unique<QAudioSink>(device, format))
    , m_mix(static_cast<size_t>(chunkFrames * format.channelCount())) {
    m_sink->setBufferSize(format.bytesForDuration(bufferMilliseconds * 1000));
    m_device = m_sink->start();
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(tickMilliseconds);
    QObject::connect(&m_tick, &QTimer::timeout, [this] { pump(); });
    m_drain.setSingleShot(true);
    QObject::connect(&m_drain, &QTimer::timeout, [this] { pause(); });
    if (m_device == nullptr)
        return;
    pump();
    m_tick.start();
}

RealOutput::~RealOutput() {
    m_tick.stop();
    m_drain.stop();
    m_sink->stop();
    m_sink.reset();
}

bool RealOutput::isRunning() const {
    return m_device != nullptr && m_sink->state() != QAudio::StoppedState;
}

qint64 RealOutput::playedFrames() const {
    return m_played.load(std::memory_order_acquire);
}

// Writing stops first, and the device is paused once about half of what it holds has played:
// it then resumes with room for the next frames at once, yet never runs dry (a device left to
// run dry starts over from an empty buffer, which the server may wait to see filled beyond
// what the buffer takes before it plays again).
void RealOutput::suspend() {
    if (m_state != State::running)
        return;
    m_tick.stop();
    m_state = State::draining;
    const qint64 buffered = std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
    m_drain.start(int(m_format.durationForBytes(int(buffered)) / 2000));
}

void RealOutput::pause() {
    m_state = State::suspended;
    updatePlayed();
    m_sink->suspend();
}

void RealOutput::resume() {
    m_drain.stop();
    if (m_state == State::suspended)
        m_sink->resume();
    const bool stopped = m_state != State::running;
    m_state = State::running;
    pump();
    if (stopped)
        m_tick.start();
}

// Fills the room the device has.
void RealOutput::pump() {
    if (m_device == nullptr)
        return;
    const int frameBytes = m_format.bytesPerFrame();
    const qint64 frames = m_sink->bytesFree() / frameBytes;
    if (frames > 0) {
        const auto bytes = static_cast<size_t>(frames * frameBytes);
        if (m_bytes.size() < bytes)
            m_bytes.resize(bytes);
        fill(m_bytes.data(), frames);
        m_device->write(m_bytes.data(), qint64(bytes));
        m_handedFrames += frames;
    }
    updatePlayed();
}

void RealOutput::fill(char* data, qint64 frames) {
    const int frameBytes = m_format.bytesPerFrame();
    const int channels = m_format.channelCount();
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
}

// The played position is what was handed over less what still waits in the sink's buffer,
// and never beyond the time the sink reports as processed: it may lag the ear by a little,
// never run ahead of it. Brought up to date at every top-up.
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
