#include "playback/PlayerVoice.h"

#include "playback/FirstFrameHook.h"
#include "playback/OutputStream.h"

#include <algorithm>
#include <cmath>

namespace quorvel::playback {

namespace {

// Frames the output thread moves from the ring in one go.
constexpr qint64 scratchFrames = 1024;

} // namespace

PlayerVoice::PlayerVoice(const QString& path, Stretch stretch)
    : m_decoder(path)
    , m_stretch(std::move(stretch)) {
    if (!(m_stretch.timeRatio > 0))
        m_stretch.timeRatio = 1;
}

PlayerVoice::~PlayerVoice() {
    if (!m_stream)
        return;
    detach();
    m_stream->unfeed(this);
}

void PlayerVoice::connectToOutput() {
    if (m_stream)
        return;
    m_stream = OutputStream::shared();
    const OutputFormat format = m_stream->format();
    m_channels = format.channelCount;
    m_rate = format.sampleRate;
    const std::lock_guard lock(m_decodeMutex);
    m_decoder.start(format);
    // Half a second ahead, and always room for a few decode steps.
    m_ring = std::make_unique<FrameRing>(m_channels,
                                         std::max<qint64>(m_rate / 2, 3 * m_decoder.stepFrames()));
    m_scratch.resize(static_cast<size_t>(scratchFrames * m_channels));
    if (m_stretch)
        m_stage =
            std::make_unique<StretchStage>(m_stretch.make(m_rate, m_channels), m_stretch.timeRatio,
                                           m_channels, m_decoder.stepFrames());
    m_decodeEnded.store(m_stage ? m_stage->ended() : m_decoder.ended(), std::memory_order_release);
}

void PlayerVoice::prepare() {
    connectToOutput();
    {
        // The first frames are ready before the output asks for them; a stretcher may need a
        // few rounds before it gives any.
        const std::lock_guard lock(m_decodeMutex);
        while (m_ring->readable() == 0 && decodeStep()) {
        }
    }
    m_stream->feed(this);
}

double PlayerVoice::duration() const {
    return double(m_decoder.frameCount()) / m_decoder.sampleRate() * m_stretch.timeRatio;
}

double PlayerVoice::currentTime() const {
    if (!m_attached)
        return m_startSeconds;
    return std::min(m_startSeconds + double(playedFrames()) / m_rate, duration());
}

bool PlayerVoice::isPlaying() const {
    return m_attached && !finished();
}

float PlayerVoice::volume() const {
    return m_volume.load(std::memory_order_acquire);
}

void PlayerVoice::setVolume(float volume, double fadeDuration) {
    const float gain = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (fadeDuration > 0)
        connectToOutput();
    const qint64 frames = fadeDuration > 0 ? std::min(qint64(std::llround(fadeDuration * m_rate)),
                                                      GainRequest::longestRamp)
                                           : 0;
    if (m_attached)
        m_gainRequest.post(gain, frames);
    else
        m_gain.rampTo(gain, frames);
    if (frames == 0)
        m_volume.store(gain, std::memory_order_release);
}

void PlayerVoice::play() {
    if (m_attached) {
        if (!finished())
            return;
        const double end = currentTime();
        detach();
        m_startSeconds = end;
    }
    // A player that has played to its end starts again from the beginning.
    connectToOutput();
    if (m_decodeEnded.load(std::memory_order_acquire) && m_ring->readable() == 0)
        rewind(0.0);
    prepare();
    m_firstStreamFrame.store(-1);
    m_mixedFrames.store(0);
    m_gapFrames.store(0);
    m_drained.store(false);
    m_stream->attach(this);
    m_attached = true;
}

void PlayerVoice::stop() {
    if (!m_attached)
        return;
    const bool ended = finished();
    const double position = currentTime();
    detach();
    if (ended)
        m_startSeconds = position;
    else
        rewind(position);
}

void PlayerVoice::seek(double seconds) {
    if (m_attached)
        return;
    connectToOutput();
    rewind(std::clamp(seconds, 0.0, duration()));
}

bool PlayerVoice::refill() {
    const std::lock_guard lock(m_decodeMutex);
    return decodeStep();
}

bool PlayerVoice::wantsFeeding() const {
    return m_ring->readable() < m_ring->capacity() / 2 &&
           !m_decodeEnded.load(std::memory_order_relaxed);
}

bool PlayerVoice::decodeStep() {
    const bool worked = m_stage ? m_stage->step(m_decoder, *m_ring) : m_decoder.decodeStep(*m_ring);
    // Stored also after a round without work: a stretcher can turn out drained then.
    m_decodeEnded.store(m_stage ? m_stage->ended() : m_decoder.ended(), std::memory_order_release);
    return worked;
}

bool PlayerVoice::mixInto(float* target, qint64 frames, qint64 streamFrame) {
    if (m_drained.load(std::memory_order_relaxed))
        return false;
    if (m_firstStreamFrame.load(std::memory_order_relaxed) < 0) {
        m_firstStreamFrame.store(streamFrame, std::memory_order_release);
        callFirstFrameHook();
    }
    m_gainRequest.takeInto(m_gain);
    qint64 done = 0;
    while (done < frames) {
        const qint64 count = m_ring->read(m_scratch.data(), std::min(scratchFrames, frames - done));
        if (count == 0)
            break;
        m_gain.mixInto(m_scratch.data(), target + done * m_channels, count, m_channels);
        done += count;
    }
    m_mixedFrames.fetch_add(done, std::memory_order_release);
    if (done < frames) {
        // The end, or a feeder that fell behind: then the silence counts as a gap, which
        // keeps the position from running ahead of the sound.
        if (m_decodeEnded.load(std::memory_order_acquire) && m_ring->readable() == 0)
            m_drained.store(true, std::memory_order_release);
        else
            m_gapFrames.fetch_add(frames - done, std::memory_order_release);
    }
    // A request that came in meanwhile has already set the volume the main thread reports.
    if (!m_gainRequest.pending())
        m_volume.store(m_gain.current(), std::memory_order_release);
    return !m_drained.load(std::memory_order_relaxed);
}

// Frames of this voice the device has played since `play`.
qint64 PlayerVoice::playedFrames() const {
    const qint64 first = m_firstStreamFrame.load(std::memory_order_acquire);
    if (first < 0)
        return 0;
    const qint64 mixed = m_mixedFrames.load(std::memory_order_acquire);
    const qint64 played =
        m_stream->playedFrames() - first - m_gapFrames.load(std::memory_order_acquire);
    return std::clamp<qint64>(played, 0, mixed);
}

// Every frame of the file has been mixed and played.
bool PlayerVoice::finished() const {
    return m_drained.load(std::memory_order_acquire) &&
           playedFrames() >= m_mixedFrames.load(std::memory_order_acquire);
}

// Takes the voice out of the mix; from then on the main thread owns the gain again.
void PlayerVoice::detach() {
    if (!m_attached)
        return;
    m_stream->detach(this);
    m_attached = false;
    m_gainRequest.takeInto(m_gain);
    m_volume.store(m_gain.current(), std::memory_order_release);
}

// Moves the decoder to `seconds` into the file and drops what was decoded ahead.
void PlayerVoice::rewind(double seconds) {
    const std::lock_guard lock(m_decodeMutex);
    m_ring->clear();
    m_decoder.seek(qint64(std::llround(seconds / m_stretch.timeRatio * m_decoder.sampleRate())));
    if (m_stage)
        m_stage->restart();
    m_decodeEnded.store(false, std::memory_order_release);
    m_startSeconds = seconds;
}

} // namespace quorvel::playback
