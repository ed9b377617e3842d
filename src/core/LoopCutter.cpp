#include "core/LoopCutter.h"

#include "core/AnalysisModule.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int beatsPerBar = 4;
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
    return analysisModule().makeLoop(stem, sampleRate, plan);
}

} // namespace quorvel
