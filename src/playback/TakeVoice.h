#pragma once

#include "playback/GainRamp.h"
#include "playback/MixSource.h"
#include "playback/TakeMixer.h"

#include <atomic>
#include <memory>

namespace quorvel::playback {

// A take on the shared output stream, seen from two threads: the main thread asks for seeks,
// gain changes and looping through atomics; the output thread takes them at the start of its
// next mix and owns the mixer. Nothing is decoded while it plays: the take is in memory.
class TakeVoice : public MixSource {
public:
    explicit TakeVoice(std::shared_ptr<const TakeAudio> audio);

    qint64 length() const { return m_mixer.length(); }
    int sampleRate() const { return m_mixer.audio().format.sampleRate; }

    // Any thread: taken by the next mix (or, while the voice is not mixed, the first one).
    void postSeek(qint64 frame);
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

    // Output thread. False once the take has ended (not looping), until the next seek.
    bool mixInto(float* target, qint64 frames, qint64 streamFrame) override;

private:
    TakeMixer m_mixer;
    std::unique_ptr<GainRequest[]> m_gainRequests;
    std::atomic<qint64> m_seekRequest{-1};
    std::atomic<bool> m_looping{false};
    // Written by the output thread; a seek request resets them when it is taken.
    std::atomic<qint64> m_mixedTake{0};
    std::atomic<qint64> m_mixedStream{-1};
    std::atomic<bool> m_ended{false};
};

} // namespace quorvel::playback
