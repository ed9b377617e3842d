#include "core/LoopCutter.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <string>

namespace quorvel {

namespace {

constexpr int beatsPerBar = 4;
constexpr std::size_t blockFrames = 4096;
int debugOptions() {
    const char* v = std::getenv("LOOPOPT");
    if (!v) return 0;
    std::string o(v);
    int r = 0;
    if (o.find("short") != std::string::npos) r |= RubberBand::RubberBandStretcher::OptionWindowShort;
    if (o.find("r2") != std::string::npos) r &= ~0; 
    return r;
}

} // namespace

std::optional<LoopPlan> planLoop(const BeatGrid& mixGrid, double askedBpm, int sampleRate,
                                 qint64 sourceFrames) {
    if (!(mixGrid.bpm > 0) || !(askedBpm > 0) || sampleRate <= 0 || sourceFrames <= 0 ||
        mixGrid.beats.empty())
        return std::nullopt;
    LoopPlan plan;
    plan.timeRatio = mixGrid.bpm / askedBpm;
    const double rate = sampleRate;
    plan.startFrame = std::llround(std::max(0.0, mixGrid.firstDownbeat) * plan.timeRatio * rate);
    // The last beat lasts one period; the stretched sound ends where its last frame does.
    const double musicEnd = (mixGrid.beats.back() + 60.0 / mixGrid.bpm) * plan.timeRatio * rate;
    const double end =
        std::min(musicEnd, std::floor(static_cast<double>(sourceFrames) * plan.timeRatio));
    const double barFrames = beatsPerBar * 60.0 / askedBpm * rate;
    // A hair of tolerance, so that a bar ending exactly where the music does is kept.
    const double bars = std::floor((end - static_cast<double>(plan.startFrame)) / barFrames + 1e-3);
    if (bars < 1 || bars > 1e6)
        return std::nullopt;
    plan.bars = static_cast<int>(bars);
    plan.frames = std::llround(plan.bars * barFrames);
    return plan;
}

platform::SampleBuffer makeLoop(const platform::SampleBuffer& stem, int sampleRate,
                                const LoopPlan& plan) {
    const int channels = stem.channelCount();
    platform::SampleBuffer loop(channels, plan.frames);
    loop.setFrameLength(plan.frames);
    const qint64 inputFrames = stem.frameLength();
    if (channels <= 0 || plan.frames <= 0 || inputFrames <= 0 || sampleRate <= 0 ||
        !(plan.timeRatio > 0))
        return loop;

    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher(
        static_cast<std::size_t>(sampleRate), static_cast<std::size_t>(channels),
        RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
            RubberBandStretcher::OptionChannelsTogether |
            RubberBandStretcher::OptionThreadingNever | debugOptions(),
        plan.timeRatio, 1.0);
    stretcher.setExpectedInputDuration(static_cast<std::size_t>(inputFrames));
    stretcher.setMaxProcessSize(blockFrames);

    // The offline stretcher studies the whole input first, then processes it again.
    std::vector<const float*> input(static_cast<std::size_t>(channels));
    const auto point = [&](qint64 at) {
        for (int c = 0; c < channels; ++c)
            input[static_cast<std::size_t>(c)] = stem.channel(c) + at;
        return static_cast<std::size_t>(std::min<qint64>(blockFrames, inputFrames - at));
    };
    for (qint64 at = 0; at < inputFrames; at += static_cast<qint64>(blockFrames)) {
        const std::size_t count = point(at);
        stretcher.study(input.data(), count, at + static_cast<qint64>(count) >= inputFrames);
    }

    // Output frames [produced, produced + n) land at [produced - startFrame, ...) of the loop.
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(channels),
                                            std::vector<float>(blockFrames));
    std::vector<float*> output(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        output[static_cast<std::size_t>(c)] = scratch[static_cast<std::size_t>(c)].data();
    qint64 produced = 0;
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
            for (qint64 frame = from; frame < to; ++frame) {
                for (int c = 0; c < channels; ++c)
                    loop.channel(c)[frame - plan.startFrame] =
                        scratch[static_cast<std::size_t>(c)]
                               [static_cast<std::size_t>(frame - produced)];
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

} // namespace quorvel
