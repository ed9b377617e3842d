/*
 * Brings a take's lanes to a project's tempo and key by running one stretch per lane on background
 * workers and gathering the results in lane order. The place and length of a lane are worked out
 * before its task starts, from the shared ratio or loop length, and the stretched sound is then
 * cut or padded to that length. Rounding inside the stretcher therefore cannot move lanes against
 * each other.
 */
#include "player/TakeStretch.h"

#include "core/SoundStretch.h"
#include "platform/BackgroundTasks.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// One lane, interleaved in and out, stretched and shifted as `settings` say and cut or padded
// to `frames`.
playback::TakeAudio::Lane stretchLane(const std::vector<float>& samples, int channels, int rate,
                                      const StretchSettings& settings, qint64 offset,
                                      qint64 frames) {
    // Counts frames, not floats: 96000 interleaved stereo values are 48000 frames.
    const qint64 length = qint64(samples.size()) / channels;
    // At least one frame is allocated even for an empty lane; the frame length set next still says
    // 0.
    platform::SampleBuffer planar(channels, std::max<qint64>(length, 1));
    planar.setFrameLength(length);
    for (int c = 0; c < channels; ++c) {
        float* target = planar.channel(c);
        for (qint64 i = 0; i < length; ++i)
            target[i] = samples[std::size_t(i * channels + c)];
    }
    const platform::SampleBuffer stretched = stretchSound(planar, rate, settings);
    playback::TakeAudio::Lane out;
    out.offset = offset;
    out.frames = frames;
    // Starts as silence, so a stretch that came out short is padded at its end, while `kept` cuts
    // one that came out long.
    out.samples.assign(std::size_t(frames * channels), 0.0F);
    const qint64 kept = std::min(frames, stretched.frameLength());
    for (int c = 0; c < channels; ++c) {
        const float* source = stretched.channel(c);
        for (qint64 i = 0; i < kept; ++i)
            out.samples[std::size_t(i * channels + c)] = source[i];
    }
    return out;
}

} // namespace

playback::TakeAudio TakeStretch::apply(const playback::TakeAudio& audio, const ProjectFit& fit,
                                       const std::vector<Lane>& lanes,
                                       std::optional<qint64> loopBars) {
    if (!fit.changesAnything())
        return audio;
    const int channels = audio.format.channelCount;
    const int rate = audio.format.sampleRate;
    // Four beats a bar: 8 bars at 120 bpm last 16 seconds, or 768000 frames at 48 kHz. Without a
    // positive bar count and tempo, lane lengths scale with the ratio instead.
    const std::optional<qint64> loopFrames =
        loopBars && *loopBars > 0 && fit.projectBpm > 0
            ? std::optional(std::llround(double(*loopBars) * 4 * 60 / fit.projectBpm * rate))
            : std::nullopt;
    QList<platform::BackgroundTasks::Started<playback::TakeAudio::Lane>> tasks;
    for (std::size_t i = 0; i < audio.lanes.size(); ++i) {
        const playback::TakeAudio::Lane& lane = audio.lanes[i];
        const StretchSettings settings{fit.timeRatio, fit.semitones,
                                       i < lanes.size() && lanes[i].keepFormants};
        const qint64 offset = std::llround(double(lane.offset) * fit.timeRatio);
        // A loop's lanes all end on its last bar.
        const qint64 frames = loopFrames ? std::max<qint64>(*loopFrames - offset, 0)
                                         : std::llround(double(lane.frames) * fit.timeRatio);
        // The task holds `audio` by reference, so this method must not return before waitForAll
        // has seen the tasks end.
        tasks.append(platform::BackgroundTasks::run(
            [&audio, i, channels, rate, settings, offset, frames](std::stop_token) {
                // A streamed lane is read whole here: the stretch works on the whole sound.
                return stretchLane(audio.laneSamples(i), channels, rate, settings, offset, frames);
            }));
    }
    platform::BackgroundTasks::waitForAll(tasks);
    playback::TakeAudio stretched;
    stretched.format = audio.format;
    // Results are read in the order the tasks were appended, so lane indexes still match those of
    // `audio`.
    for (const auto& task : tasks)
        stretched.lanes.push_back(task.result());
    return stretched;
}

} // namespace quorvel
