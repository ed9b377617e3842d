#include "analysis/AnalysisEntry.h"
#include "analysis/StretchOptions.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quorvel::analysis {

namespace {

using RubberBand::RubberBandStretcher;

constexpr std::size_t blockFrames = 4096;

// Rubber Band's finer (R3) engine in offline mode: it studies the whole sound before it
// stretches it and compensates its own start delay, so the output lines up with the input.
// The short window, as for loops: a 30 s stereo stem takes about 0.5 s against 1.8 s with the
// standard window (bench_project_render), with the same tempo and pitch on the result, and
// the faster R2 engine is no quicker on such stems.
RubberBandStretcher::Options optionsFor(const StretchSettings& settings) {
    return stretchOptions(settings, RubberBandStretcher::OptionProcessOffline);
}

} // namespace

platform::SampleBuffer stretchAndShift(const platform::SampleBuffer& audio, int sampleRate,
                                       const StretchSettings& settings) {
    const int channels = audio.channelCount();
    const qint64 inputFrames = audio.frameLength();
    const double ratio = settings.timeRatio > 0 ? settings.timeRatio : 1.0;
    const qint64 outputFrames = std::llround(static_cast<double>(inputFrames) * ratio);
    platform::SampleBuffer output(std::max(channels, 1), std::max<qint64>(outputFrames, 1));
    output.setFrameLength(outputFrames);
    if (channels <= 0 || inputFrames <= 0 || sampleRate <= 0)
        return output;

    RubberBandStretcher stretcher(static_cast<std::size_t>(sampleRate),
                                  static_cast<std::size_t>(channels), optionsFor(settings), ratio,
                                  settings.pitchScale());
    stretcher.setExpectedInputDuration(static_cast<std::size_t>(inputFrames));
    stretcher.setMaxProcessSize(blockFrames);

    std::vector<const float*> input(static_cast<std::size_t>(channels));
    const auto point = [&](qint64 at) {
        for (int c = 0; c < channels; ++c)
            input[static_cast<std::size_t>(c)] = audio.channel(c) + at;
        return static_cast<std::size_t>(std::min<qint64>(blockFrames, inputFrames - at));
    };
    for (qint64 at = 0; at < inputFrames; at += static_cast<qint64>(blockFrames)) {
        const std::size_t count = point(at);
        stretcher.study(input.data(), count, at + static_cast<qint64>(count) >= inputFrames);
    }

    // Retrieved straight into the output; what runs past its end is dropped, and an output
    // the stretcher leaves short ends in silence (the buffer starts zeroed).
    qint64 produced = 0;
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(channels),
                                            std::vector<float>(blockFrames));
    std::vector<float*> target(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        target[static_cast<std::size_t>(c)] = scratch[static_cast<std::size_t>(c)].data();
    const auto drain = [&] {
        for (int available = stretcher.available(); available > 0;
             available = stretcher.available()) {
            const std::size_t count = stretcher.retrieve(
                target.data(), std::min<std::size_t>(blockFrames, std::size_t(available)));
            if (count == 0)
                break;
            const qint64 keep =
                std::min<qint64>(static_cast<qint64>(count), outputFrames - produced);
            for (int c = 0; c < channels && keep > 0; ++c)
                std::copy_n(scratch[static_cast<std::size_t>(c)].data(), keep,
                            output.channel(c) + produced);
            produced += std::max<qint64>(keep, 0);
        }
    };
    for (qint64 at = 0; at < inputFrames; at += static_cast<qint64>(blockFrames)) {
        const std::size_t count = point(at);
        stretcher.process(input.data(), count, at + static_cast<qint64>(count) >= inputFrames);
        drain();
    }
    drain();
    return output;
}

} // namespace quorvel::analysis
