#pragma once

#include "core/BeatAnalysis.h"
#include "platform/SampleBuffer.h"

#include <QtGlobal>
#include <optional>

namespace quorvel {

// Where and how much the stems of one run are stretched and cut to make loops.
struct LoopPlan {
    double timeRatio = 1;  // output length / input length
    qint64 startFrame = 0; // first frame of the loop in the stretched sound
    int bars = 0;          // whole 4/4 bars at the asked tempo
    qint64 frames = 0;     // bars * 4 * 60/bpm * rate, rounded: the length of every stem
};

// From the mix's grid and the asked tempo: stretch so that the beat period is exactly
// 60/`askedBpm` seconds, start at the first downbeat and end at the last whole bar, which
// ends no later than the mix's last beat does (nor than the stretched sound). No value when
// not even one whole bar fits, or for a grid without beats.
std::optional<LoopPlan> planLoop(const BeatGrid& mixGrid, double askedBpm, int sampleRate,
                                 qint64 sourceFrames);

// `stem` stretched by `plan.timeRatio` with its pitch kept (Rubber Band's finer engine with
// its short window, in offline mode, which compensates its own delay, so the output is not
// shifted), and cut to exactly `plan.frames` frames from `plan.startFrame`; silence where the
// stretched sound is shorter. Only the source frames under the loop (and half a second either
// side) are stretched, and a stem silent there is not stretched at all. All stems of one run
// cut with the same plan line up sample for sample. Holds the output and one block of scratch
// beyond the stretcher's own state; safe to call from several threads at once (the stretcher
// starts no threads of its own). Runs in the analysis module (AnalysisModule.h): throws
// `platform::FileError` when that cannot be loaded.
platform::SampleBuffer makeLoop(const platform::SampleBuffer& stem, int sampleRate,
                                const LoopPlan& plan);

} // namespace quorvel
