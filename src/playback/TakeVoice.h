#pragma once

#include "playback/GainRamp.h"
#include "playback/MixSource.h"
#include "playback/TakeMixer.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quorvel::playback {

// A take on the shared output stream, seen from three threads: the main thread asks for seeks,
// gain changes and looping through atomics; the output thread takes them at the start of its
// next mix and owns the mixer; the feeder keeps the blocks of the streamed lanes decoded
// ahead of where the mix reads (and of a seek asked for), under the decode lock, which the
// main thread also takes to have a seek's first blocks ready before the mix gets to them.
class TakeVoice : public MixSource {
public:
    explicit TakeVoice(std::shared_ptr<const TakeAudio> audio);

    qint64 length() const { return m_mixer.length(); }
    int sampleRate() const { return m_mixer.audio().format.sampleRate; }

    // Any thread: taken by the next mix (or, while the voice is not mixed, the first one).
    void postSeek(qint64 frame);
    // Main thread: decodes the blocks the mix needs from `frame` on, then posts the seek there,
    // so that the mix finds the take's sound from its first frame.
    void seekPrimed(qint64 frame);
    void postGain(int lane, float gain, qint64 frames);
    void setLooping(bool looping) { m_looping.store(looping, std::memory_order_release); }
    bool isLooping() const { return m_looping.load(std::memory_order_acquire); }

    // How far the mix has got: the take's frame after the last frame mixed, the stream's
    // frame after it, and whether the take ended (not looping) within that mix.
    struct Progress {
        qint64 takeFrame = 0;
        qint64 streamFrame = -1; // -1: nothing mixed since the last seek
        bool ended = false;
    };
    Progress progress() const;
    // Forgets how far the last mixes got; only while the voice is not mixed.
    void resetProgress();

    // Feeder thread: decodes a block of each streamed lane that the next mixes need.
    bool refill() override;
    // Output thread: the mix has moved a quarter second or more from where the feeder last
    // looked (or jumped there with a seek or the loop's wrap).
    bool wantsFeeding() const override;
    // Output thread. False once the take has ended (not looping), until the next seek.
    bool mixInto(float* target, qint64 frames, qint64 streamFrame) override;
    // Frames mixed as silence because their block was not decoded in time.
    qint64 missedFrames() const { return m_mixer.missedFrames(); }

private:
    bool prefetch(qint64 extra);

    TakeMixer m_mixer;
    std::mutex m_decodeMutex;
    std::unique_ptr<GainRequest[]> m_gainRequests;
    std::atomic<qint64> m_seekRequest{-1};
    // The take frame the mix reads from next; stored before a taken seek is cleared, so the
    // feeder always sees one of the two.
    std::atomic<qint64> m_readFrom{0};
    std::atomic<qint64> m_fedFrom{0}; // m_readFrom as the feeder last saw it
    std::atomic<bool> m_looping{false};
    // Written by the output thread; a seek request resets them when it is taken.
    std::atomic<qint64> m_mixedTake{0};
    std::atomic<qint64> m_mixedStream{-1};
    std::atomic<bool> m_ended{false};
};

} // namespace quorvel::playback
