#pragma once

#include "playback/GainRamp.h"
#include "playback/TakeAudio.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace quorvel::playback {

class LaneStream;

// Mixes the lanes of a take from one frame number: every lane is read at the take's position
// less its offset, so the lanes stay locked to the sample whatever the block sizes, seeks and
// gain changes. Each lane has its own gain ramp. While looping, the frame after the take's
// last is its first. One thread at a time renders: the output thread while a take plays, or
// the thread that renders a mix offline with this same code.
//
// Lanes that stream from their files are read through a LaneStream each. Offline (`onDemand`)
// the render decodes the blocks it needs itself; for playback (`ahead`) it never decodes, and
// another thread keeps the blocks ahead of it decoded with `prefetch`: a block that is not
// there yet is mixed as silence, so the lanes still keep time.
class TakeMixer {
public:
    enum class Reading { onDemand, ahead };

    explicit TakeMixer(std::shared_ptr<const TakeAudio> audio, Reading reading = Reading::onDemand);
    ~TakeMixer();

    const TakeAudio& audio() const { return *m_audio; }
    qint64 length() const { return m_length; }
    // The take's frame the next render starts at.
    qint64 position() const { return m_position; }
    void seek(qint64 frame);
    bool isLooping() const { return m_looping; }
    void setLooping(bool looping) { m_looping = looping; }
    // Ramps lane `lane` to `gain` over `frames` frames (at once for 0).
    void setGain(int lane, float gain, qint64 frames = 0);
    GainRamp& gain(int lane) { return m_gains.at(size_t(lane)); }

    // Adds the next `frames` frames of the mix to `target` (interleaved, the take's format).
    // Returns the frames added: fewer only when the take ends and it is not looping. Throws
    // `platform::FileError` when reading on demand and a lane's file cannot be read.
    qint64 render(float* target, qint64 frames);

    // Any one thread besides the renderer's (under the caller's lock): decodes one block per
    // streamed lane of the half second from each of `positions` (take frames; negative ones
    // are skipped), wrapping at the end when `looping`, keeping every such block. Returns
    // whether it decoded anything. A lane whose file can no longer be read stays silent.
    bool prefetch(std::span<const qint64> positions, bool looping);
    // Frames the render found no block for and mixed as silence (playback only).
    qint64 missedFrames() const { return m_missed.load(std::memory_order_relaxed); }

private:
    void mixSpan(float* target, qint64 start, qint64 count);
    void mixStreamed(size_t lane, float* target, qint64 from, qint64 count);

    std::shared_ptr<const TakeAudio> m_audio;
    Reading m_reading;
    std::vector<GainRamp> m_gains;
    std::vector<std::unique_ptr<LaneStream>> m_streams; // null for a lane held in memory
    std::vector<char> m_unreadable;                     // prefetching side
    qint64 m_length = 0;
    qint64 m_position = 0;
    bool m_looping = false;
    std::atomic<qint64> m_missed{0};
};

} // namespace quorvel::playback
