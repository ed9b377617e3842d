/*
 * Carries seeks, gains and looping from their callers to a mixer that runs on the output thread.
 * Requests wait in atomics until mixInto takes them, renders, and publishes how far it got for
 * progress() to read. Decoding runs beside it: refill and seekPrimed both go through prefetch
 * under one mutex, and learn from the atomics which positions need blocks. mixInto does not take
 * that mutex, so decoding does not hold up a mix there.
 */
#include "playback/TakeVoice.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel::playback {

TakeVoice::TakeVoice(std::shared_ptr<const TakeAudio> audio)
    : m_mixer(audio, TakeMixer::Reading::ahead)
    , m_gainRequests(std::make_unique<GainRequest[]>(audio->lanes.size())) {
}

void TakeVoice::postSeek(qint64 frame) {
    // Clamping at 0 keeps a real request distinct from -1, which stands for no seek waiting.
    m_seekRequest.store(std::clamp<qint64>(frame, 0, length()), std::memory_order_release);
}

void TakeVoice::postGain(int lane, float gain, qint64 frames) {
    if (lane >= 0 && size_t(lane) < m_mixer.audio().lanes.size())
        m_gainRequests[size_t(lane)].post(gain, frames);
}

void TakeVoice::seekPrimed(qint64 frame) {
    const std::lock_guard lock(m_decodeMutex);
    while (prefetch(frame)) {
    }
    postSeek(frame);
}

bool TakeVoice::refill() {
    const std::lock_guard lock(m_decodeMutex);
    return prefetch(-1);
}

// Under the decode lock: where the mix reads now, a seek it has not taken yet, and `extra`.
bool TakeVoice::prefetch(qint64 extra) {
    // The request has to be read before m_readFrom. mixInto stores the new position first and
    // clears the request after, so a load that finds the cleared -1 also sees the new position; in
    // the other order both could be missed.
    const qint64 seek = m_seekRequest.load(std::memory_order_acquire);
    const qint64 readFrom = m_readFrom.load(std::memory_order_acquire);
    m_fedFrom.store(readFrom, std::memory_order_relaxed);
    const qint64 positions[] = {readFrom, seek, extra};
    return m_mixer.prefetch(positions, m_looping.load(std::memory_order_acquire));
}

bool TakeVoice::wantsFeeding() const {
    const qint64 moved =
        m_readFrom.load(std::memory_order_relaxed) - m_fedFrom.load(std::memory_order_relaxed);
    // At 48000 Hz this is 12000 frames. The absolute value makes a jump back count too, such as
    // -480000 when a loop wraps from ten seconds to 0.
    return std::abs(moved) >= sampleRate() / 4;
}

TakeVoice::Progress TakeVoice::progress() const {
    return {m_mixedTake.load(std::memory_order_acquire),
            m_mixedStream.load(std::memory_order_acquire), m_ended.load(std::memory_order_acquire)};
}

void TakeVoice::resetProgress() {
    m_mixedStream.store(-1, std::memory_order_release);
    m_ended.store(false, std::memory_order_release);
}

bool TakeVoice::mixInto(float* target, qint64 frames, qint64 streamFrame) {
    if (qint64 seek = m_seekRequest.load(std::memory_order_acquire); seek >= 0) {
        m_mixer.seek(seek);
        m_readFrom.store(m_mixer.position(), std::memory_order_release);
        // A newer request that came in meanwhile stays for the next mix.
        m_seekRequest.compare_exchange_strong(seek, -1, std::memory_order_acq_rel);
        m_ended.store(false, std::memory_order_release);
    }
    m_mixer.setLooping(m_looping.load(std::memory_order_acquire));
    for (size_t lane = 0; lane < m_mixer.audio().lanes.size(); ++lane)
        m_gainRequests[lane].takeInto(m_mixer.gain(int(lane)));
    qint64 done = 0;
    if (!m_ended.load(std::memory_order_relaxed)) {
        // With 200 frames left and 512 asked for, done is 200: the take is marked ended, and
        // m_mixedStream becomes streamFrame + 200, where its sound stops in the stream.
        done = m_mixer.render(target, frames);
        if (done < frames)
            m_ended.store(true, std::memory_order_release);
    }
    m_readFrom.store(m_mixer.position(), std::memory_order_release);
    m_mixedTake.store(m_mixer.position(), std::memory_order_release);
    m_mixedStream.store(streamFrame + done, std::memory_order_release);
    return !m_ended.load(std::memory_order_relaxed);
}

} // namespace quorvel::playback
