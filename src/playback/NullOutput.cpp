#include "playback/NullOutput.h"

#include "playback/OutputStream.h"

#include <algorithm>

namespace quorvel::playback {

namespace {
// Frames mixed per pull at most, and the clock's tick: a few milliseconds, as a device's
// period would be.
constexpr qint64 chunkFrames = 1024;
constexpr int tickMilliseconds = 10;
} // namespace

NullOutput::NullOutput(OutputStream& stream)
    : m_stream(stream)
    , m_scratch(static_cast<size_t>(chunkFrames * stream.format().channelCount)) {
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(tickMilliseconds);
    QObject::connect(&m_tick, &QTimer::timeout, [this] { advance(); });
    m_clock.start();
    m_tick.start();
}

qint64 NullOutput::playedFrames() const {
    return m_played.load(std::memory_order_acquire);
}

// The clock stops with the tick; time spent resting is not played.
void NullOutput::suspend() {
    advance();
    m_tick.stop();
}

void NullOutput::resume() {
    if (m_tick.isActive()) {
        advance();
        return;
    }
    m_clockStart = m_pulled;
    m_clock.restart();
    m_tick.start();
}

// Pulls every frame whose time has come.
void NullOutput::advance() {
    const qint64 due =
        m_clockStart + m_clock.nsecsElapsed() * m_stream.format().sampleRate / 1000000000;
    while (m_pulled < due) {
        const qint64 frames = std::min(chunkFrames, due - m_pulled);
        m_stream.render(m_scratch.data(), frames);
        m_pulled += frames;
        m_played.store(m_pulled, std::memory_order_release);
    }
}

} // namespace quorvel::playback
