#include "analysis/AnalysisEntry.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel::analysis {

namespace {

constexpr std::size_t blockFrames = 4096;
// Rubber Band's finer (R3) engine, keeping the pitch, in offline mode, which pads and
// compensates its own start delay so that the output is not shifted. Its short window: in
// measurement it stretches a 30 s stereo stem in about a third of the processor time of the
// full multi-resolution analysis (0.8 s against 2.5 s), which brings four stems on two cores
// under two seconds, and the beats it places are as close to the grid. Channels are
// stretched together to keep the stereo image; the caller runs stems in parallel, so the
// stretcher starts no threads of its own.
constexpr RubberBand::RubberBandStretcher::Options stretcherOptions =
    RubberBand::RubberBandStretcher::OptionProcessOffline |
    RubberBand::RubberBandStretcher::OptionEngineFiner |
    RubberBand::RubberBandStretcher::OptionWindowShort |
    RubberBand::RubberBandStretcher::OptionChannelsTogether |
    RubberBand::RubberBandStretcher::OptionThreadingNever;

bool isSilent(const platform::SampleBuffer& audio, qint64 first, qint64 last) {
    for (int c = 0; c < audio.channelCount(); ++c) {
        const float* samples = audio.channel(c);
        if (std::any_of(samples + first, samples + last, [](float s) { return s != 0.0F; }))
            return false;
    }
    return true;
}

} // namespace

platform::SampleBuffer stretchLoop(const platform::SampleBuffer& stem, int sampleRate,
                                   const LoopPlan& plan) {
    const int channels = stem.channelCount();
    platform::SampleBuffer loop(channels, plan.frames);
    loop.setFrameLength(plan.frames);
    if (channels <= 0 || plan.frames <= 0 || stem.frameLength() <= 0 || sampleRate <= 0 ||
        !(plan.timeRatio > 0))
        return loop;

    // Only the source frames under the loop, with some context either side, are stretched.
    // Their first frame lands at `offset` in the stretched sound; every stem of the plan has
    // the same range, so the stems stay aligned to the sample.
    const qint64 context = sampleRate / 2;
    const qint64 first = std::clamp<qint64>(
        static_cast<qint64>(std::floor(static_cast<double>(plan.startFrame) / plan.timeRatio)) -
            context,
        0, stem.frameLength());
    const qint64 last = std::clamp<qint64>(
        static_cast<qint64>(
            std::ceil(static_cast<double>(plan.startFrame + plan.frames) / plan.timeRatio)) +
            context,
        first, stem.frameLength());
    const qint64 inputFrames = last - first;
    if (inputFrames == 0 || isSilent(stem, first, last))
        return loop; // stretched silence is silence
    const qint64 offset = std::llround(static_cast<double>(first) * plan.timeRatio);

    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher(static_cast<std::size_t>(sampleRate),
                                  static_cast<std::size_t>(channels), stretcherOptions,
                                  plan.timeRatio, 1.0);
    stretcher.setExpectedInputDuration(static_cast<std::size_t>(inputFrames));
    stretcher.setMaxProcessSize(blockFrames);

    // The offline stretcher studies the whole input first, then processes it again.
    std::vector<const float*> input(static_cast<std::size_t>(channels));
    const auto point = [&](qint64 at) {
        for (int c = 0; c < channels; ++c)
            input[static_cast<std::size_t>(c)] = stem.channel(c) + first + at;
        return static_cast<std::size_t>(std::min<qint64>(blockFrames, inputFrames - at));
    };
    for (qint64 at = 0; at < inputFrames; at += static_cast<qint64>(blockFrames)) {
        const std::size_t count = point(at);
        stretcher.study(input.data(), count, at + static_cast<qint64>(count) >= inputFrames);
    }

    // Retrieved frames [produced, produced + n) are frames [offset + produced, ...) of the
    // stretched sound, and land at [offset + produced - startFrame, ...) of the loop.
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(channels),
                                            std::vector<float>(blockFrames));
    std::vector<float*> output(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        output[static_cast<std::size_t>(c)] = scratch[static_cast<std::size_t>(c)].data();
    qint64 produced = offset;
    const qint64 loopEnd = plan.startFrame + plan.frames;
    const auto drain = [&] {
        for (int available = stretcher.available(); available > 0 && produced < loopEnd;
             available = stretcher.available()) {
            const std::size_t count = stretcher.retrieve(
                output.data(), std::min<std::size_t>(blockFrames, std::size_t(available)));
            if (count == 0)
                break;
            const qint64 from = std::max(produced, plan.startFrame);
            const qint64 to = std::min(produced + static_cast<qint64>(count), loopEnd);
            for (int c = 0; c < channels; ++c) {
                const float* source = scratch[static_cast<std::size_t>(c)].data();
                float* target = loop.channel(c);
                for (qint64 frame = from; frame < to; ++frame)
                    target[frame - plan.startFrame] = source[frame - produced];
            }
            produced += static_cast<qint64>(count);
        }
    };
    for (qint64 at = 0; at < inputFrames && produced < loopEnd;
         at += static_cast<qint64>(blockFrames)) {
        const std::size_t count = point(at);
        stretcher.process(input.data(), count, at + static_cast<qint64>(count) >= inputFrames);
        drain();
    }
    drain();
    return loop;
}

} // namespace quorvel::analysis
