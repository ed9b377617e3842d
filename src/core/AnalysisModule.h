#pragma once

#include "core/BeatAnalysis.h"
#include "core/LoopCutter.h"
#include "core/SoundStretch.h"
#include "platform/SampleBuffer.h"

#include <QString>
#include <optional>

namespace quorvel {

// The beat tracker and the time stretcher live in a module of their own, "quorvel-analysis",
// loaded the first time a run needs them: aubio, Rubber Band, FFTW and what they pull in are
// large, and the window's start and the companion's small commands never need them.
//
// The module and the programs are built together, so its entry point hands over plain C++
// function pointers; the version guards against a module left from another build.
struct AnalysisFunctions {
    int version = 0;
    std::optional<BeatGrid> (*analyseBeats)(MonoAudio& audio, double expectedBpm) = nullptr;
    platform::SampleBuffer (*makeLoop)(const platform::SampleBuffer& stem, int sampleRate,
                                       const LoopPlan& plan) = nullptr;
    platform::SampleBuffer (*stretchSound)(const platform::SampleBuffer& audio, int sampleRate,
                                           const StretchSettings& settings) = nullptr;
    // A new real-time stretcher, which the caller owns; null for a rate or channel count of 0.
    platform::FrameStretcher* (*makeFrameStretcher)(int sampleRate, int channels,
                                                    const StretchSettings& settings) = nullptr;
};

inline constexpr int analysisModuleVersion = 4;
// The C name of the module's entry point: `const AnalysisFunctions* quorvel_analysis()`.
inline constexpr char analysisEntryPoint[] = "quorvel_analysis";

// The module's functions, loaded on the first call (from any thread). Where it looks: the file
// that $QUORVEL_ANALYSIS_MODULE names, when set; else "../lib/quorvel/modules" beside the program
// (the installed layout); else where the build put it. Throws `platform::FileError` saying what is
// missing when it cannot be loaded; a later call tries again.
const AnalysisFunctions& analysisModule();
// Whether the module has been loaded in this process.
bool isAnalysisModuleLoaded();

} // namespace quorvel
