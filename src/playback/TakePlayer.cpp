#include "playback/TakePlayer.h"

#include "playback/OutputStream.h"
#include "playback/TakeVoice.h"

#include <algorithm>
#include <cmath>

namespace quorvel::playback {

OutputFormat TakePlayer::outputFormat() {
    return OutputStream::shared()->format();
}

TakePlayer::TakePlayer(std::shared_ptr<const TakeAudio> audio)
    : m_audio(std::move(audio))
    , m_voice(std::make_unique<TakeVoice>(m_audio)) {
}

TakePlayer::~TakePlayer() {
    pause();
}

double TakePlayer::duration() const {
    return double(m_voice->length()) / m_voice->sampleRate();
}

double TakePlayer::currentTime() const {
    return double(heardFrame()) / m_voice->sampleRate();
}

bool TakePlayer::isPlaying() const {
    return m_attached && !finished();
}

bool TakePlayer::play() {
    if (m_attached) {
        if (!finished())
            return true;
        m_stream->detach(m_voice.get());
        m_stream->unfeed(m_voice.get());
        m_attached = false;
        m_pausedAt = 0;
    }
    // The stream that lingers after the last pause, or a new one.
    std::shared_ptr<OutputStream> stream = OutputStream::shared();
    const OutputFormat& format = stream->format();
    if (format.sampleRate != m_audio->format.sampleRate ||
        format.channelCount != m_audio->format.channelCount)
        return false;
    m_stream = std::move(stream);
    if (m_pausedAt >= m_voice->length())
        m_pausedAt = 0;
    m_voice->seekPrimed(m_pausedAt);
    m_voice->resetProgress();
    m_stream->feed(m_voice.get());
    m_stream->attach(m_voice.get());
    m_attached = true;
    return true;
}

void TakePlayer::pause() {
    if (!m_attached)
        return;
    const qint64 heard = heardFrame();
    m_stream->detach(m_voice.get());
    m_stream->unfeed(m_voice.get());
    m_attached = false;
    m_pausedAt = heard;
    m_stream.reset();
}

void TakePlayer::seek(double seconds) {
    const qint64 frame = std::clamp<qint64>(qint64(std::llround(seconds * m_voice->sampleRate())),
                                            0, m_voice->length());
    m_pausedAt = frame;
    if (m_attached) {
        m_voice->seekPrimed(frame);
        // A take that had ended has sound to give again.
        m_stream->wake();
    }
}

bool TakePlayer::isLooping() const {
    return m_voice->isLooping();
}

void TakePlayer::setLooping(bool looping) {
    m_voice->setLooping(looping);
    // The loop's first blocks are wanted from now on.
    if (m_attached)
        m_stream->wakeFeeder();
}

void TakePlayer::setLaneGain(int lane, float gain) {
    const float clamped = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
    const qint64 ramp =
        m_attached ? qint64(std::llround(gainRampSeconds * m_voice->sampleRate())) : 0;
    m_voice->postGain(lane, clamped, ramp);
}

// The take's frame the listener hears now: the last frame mixed less what the device has
// not played yet. Until the first mix after a play or seek, where it was asked to start.
qint64 TakePlayer::heardFrame() const {
    if (!m_attached)
        return m_pausedAt;
    const TakeVoice::Progress progress = m_voice->progress();
    if (progress.streamFrame < 0)
        return m_pausedAt;
    const qint64 length = m_voice->length();
    const qint64 pending = std::max<qint64>(0, progress.streamFrame - m_stream->playedFrames());
    qint64 frame = progress.takeFrame - pending;
    if (frame < 0)
        frame = m_voice->isLooping() && length > 0 ? (frame % length + length) % length : 0;
    return std::clamp<qint64>(frame, 0, length);
}

// The take ended (not looping) and the device has played its last frame. Only while attached.
bool TakePlayer::finished() const {
    const TakeVoice::Progress progress = m_voice->progress();
    return progress.ended && m_stream->playedFrames() >= progress.streamFrame;
}

} // namespace quorvel::playback
