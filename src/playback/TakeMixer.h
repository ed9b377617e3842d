#pragma once

#include "playback/GainRamp.h"
#include "playback/TakeAudio.h"

#include <memory>
#include <vector>

namespace quorvel::playback {

// Mixes the lanes of a take from one frame number: every lane is read at the take's position
// less its offset, so the lanes stay locked to the sample whatever the block sizes, seeks and
// gain changes. Each lane has its own gain ramp. While looping, the frame after the take's
// last is its first. One thread at a time: the output thread while a take plays, or the
// thread that renders a mix offline with this same code.
class TakeMixer {
public:
    explicit TakeMixer(std::shared_ptr<const TakeAudio> audio);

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
    // Returns the frames added: fewer only when the take ends and it is not looping.
    qint64 render(float* target, qint64 frames);

private:
    void mixSpan(float* target, qint64 start, qint64 count);

    std::shared_ptr<const TakeAudio> m_audio;
    std::vector<GainRamp> m_gains;
    qint64 m_length = 0;
    qint64 m_position = 0;
    bool m_looping = false;
};

} // namespace quorvel::playback
