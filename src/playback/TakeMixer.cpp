/*
 * Cuts each request into spans that do not cross the take's end, adds every lane's overlap with a
 * span to the target, and only then moves the position on.
 */
#include "playback/TakeMixer.h"

#include <algorithm>

namespace quorvel::playback {

// The later members read `m_audio`, which is declared first, because `audio` has been moved from
// by then.
TakeMixer::TakeMixer(std::shared_ptr<const TakeAudio> audio)
    : m_audio(std::move(audio))
    , m_gains(m_audio->lanes.size())
    , m_length(m_audio->length()) {
}

void TakeMixer::seek(qint64 frame) {
    m_position = std::clamp<qint64>(frame, 0, m_length);
}

void TakeMixer::setGain(int lane, float gain, qint64 frames) {
    m_gains.at(size_t(lane)).rampTo(gain, frames);
}

qint64 TakeMixer::render(float* target, qint64 frames) {
    const int channels = m_audio->format.channelCount;
    qint64 done = 0;
    while (done < frames) {
        if (m_position >= m_length) {
            // An empty take stops even when looping, since its position could never advance.
            if (!m_looping || m_length == 0)
                break;
            m_position = 0;
        }
        // While looping at 900 of 1000, a request for 300 gives spans of 100 and 200.
        const qint64 count = std::min(frames - done, m_length - m_position);
        mixSpan(target + done * channels, m_position, count);
        m_position += count;
        done += count;
    }
    return done;
}

// Mixes the take's frames [start, start + count) of every lane; a lane's gain moves over the
// frames where it has no sound too, so that its ramps keep time with the others'.
void TakeMixer::mixSpan(float* target, qint64 start, qint64 count) {
    const int channels = m_audio->format.channelCount;
    const qint64 end = start + count;
    for (size_t i = 0; i < m_gains.size(); ++i) {
        const TakeAudio::Lane& lane = m_audio->lanes[i];
        GainRamp& gain = m_gains[i];
        // For the span 100 to 200, a lane at offset 150 with 30 frames gives 150 and 180, so its
        // ramp moves 50, 30 and 20 frames; a lane wholly outside gives an empty range.
        const qint64 from = std::clamp(lane.offset, start, end);
        const qint64 to = std::clamp(lane.offset + lane.frames, from, end);
        gain.advance(from - start);
        if (to > from) {
            if (gain.isSilent())
                gain.advance(to - from);
            else
                gain.mixInto(lane.samples.data() + (from - lane.offset) * channels,
                             target + (from - start) * channels, to - from, channels);
        }
        gain.advance(end - to);
    }
}

} // namespace quorvel::playback
