/*
 * Hands requests to the mixer and reports back through atomics: `mixInto` takes the waiting seek,
 * looping and gains before it renders, then publishes the positions that `progress` returns.
 */
#include "playback/TakeVoice.h"

#include <algorithm>

namespace quorvel::playback {

TakeVoice::TakeVoice(std::shared_ptr<const TakeAudio> audio)
    : m_mixer(audio)
    , m_gainRequests(std::make_unique<GainRequest[]>(audio->lanes.size())) {
}

void TakeVoice::postSeek(qint64 frame) {
    m_seekRequest.store(std::clamp<qint64>(frame, 0, length()), std::memory_order_release);
}

void TakeVoice::postGain(int lane, float gain, qint64 frames) {
    if (lane >= 0 && size_t(lane) < m_mixer.audio().lanes.size())
        m_gainRequests[size_t(lane)].post(gain, frames);
}

TakeVoice::Progress TakeVoice::progress() const {
    return {m_mixedTake.load(std::memory_order_acquire),
            m_mixedStream.load(std::memory_order_acquire), m_ended.load(std::memory_order_acquire)};
}

// While the stream frame is -1, `TakePlayer` reports its own start position; otherwise it would
// measure from the previous run's frame.
void TakeVoice::resetProgress() {
    m_mixedStream.store(-1, std::memory_order_release);
    m_ended.store(false, std::memory_order_release);
}

bool TakeVoice::mixInto(float* target, qint64 frames, qint64 streamFrame) {
    // The exchange leaves -1 behind, so a seek is taken once, and of several posted between two
    // mixes the last wins.
    if (const qint64 seek = m_seekRequest.exchange(-1, std::memory_order_acq_rel); seek >= 0) {
        m_mixer.seek(seek);
        m_ended.store(false, std::memory_order_release);
    }
    m_mixer.setLooping(m_looping.load(std::memory_order_acquire));
    for (size_t lane = 0; lane < m_mixer.audio().lanes.size(); ++lane)
        m_gainRequests[lane].takeInto(m_mixer.gain(int(lane)));
    qint64 done = 0;
    if (!m_ended.load(std::memory_order_relaxed)) {
        done = m_mixer.render(target, frames);
        // With 300 of 512 frames rendered the take has ended; one ending exactly on a block's edge
        // is noticed by the next mix, which renders 0.
        if (done < frames)
            m_ended.store(true, std::memory_order_release);
    }
    m_mixedTake.store(m_mixer.position(), std::memory_order_release);
    m_mixedStream.store(streamFrame + done, std::memory_order_release);
    return !m_ended.load(std::memory_order_relaxed);
}

} // namespace quorvel::playback
