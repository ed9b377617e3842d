// A sound brought to the project's tempo and key offline, as Save a Copy, Drag and Export Mix
// write it: the time of stretching a 30 s, 48 kHz stereo stem (goal: 0.5 s), the tempo the
// project's beat tracker measures on the result against the project tempo (goal: within
// 0.2%), and the pitch of a shifted tone against the asked shift (goal: within 1 cent).
#include "core/BeatAnalysis.h"
#include "core/ProjectFit.h"
#include "core/SoundStretch.h"
#include "fakes/SampleBufferOf.h"
#include "fakes/SongPlan.h"
#include "fakes/Synthesizer.h"
#include "tests/support/ToneFrequency.h"

#include <QString>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <optional>

using namespace quorvel;
using fakes::SongPlan;
using fakes::Synthesizer;

namespace {

constexpr int rate = SongPlan::sampleRate;
constexpr double goalSeconds = 0.5;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The frequency of the middle half of one channel.
double frequencyOf(const platform::SampleBuffer& audio) {
    const auto frames = static_cast<std::size_t>(audio.frameLength());
    return test::toneFrequency(audio.channel(0), frames / 4, frames * 3 / 4, rate);
}

platform::SampleBuffer tone(double hz, double seconds) {
    const auto frames = static_cast<qint64>(seconds * rate);
    platform::SampleBuffer buffer(2, frames);
    buffer.setFrameLength(frames);
    for (int channel = 0; channel < 2; ++channel) {
        for (qint64 i = 0; i < frames; ++i)
            buffer.channel(channel)[i] =
                float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    }
    return buffer;
}

} // namespace

int main() {
    // A song as a hosted model makes it: asked for 128 bpm, played 2% fast.
    const auto song = Synthesizer::render(
        SongPlan::fromPrompt(QStringLiteral("dark techno, F#m, 128 bpm"), 7, 0.02));
    const platform::SampleBuffer mix = fakes::sampleBufferOf(song.mix);
    const platform::SampleBuffer drums = fakes::sampleBufferOf(song.part(StemType::drums));
    const auto grid = analyseBeats(mix, rate, song.plan.askedBpm());
    if (!grid) {
        std::printf("no beat found in the song\n");
        return 1;
    }
    std::printf("A %.1f s, 48 kHz stereo drum stem asked at %.0f bpm, played at %.3f, measured "
                "%.3f\n\n",
                double(drums.frameLength()) / rate, song.plan.askedBpm(), song.plan.bpm(),
                grid->bpm);
    std::printf("%8s %8s %10s %9s %10s %12s %12s\n", "project", "ratio", "render s", "x goal",
                "cpu s", "measured", "tempo error");
    for (const int project : {100, 124, 140, 170}) {
        const auto ratio = ProjectFit::stretchRatio(128, grid->bpm, project);
        const StretchSettings settings{*ratio, 0, false};
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorSeconds();
        const platform::SampleBuffer rendered = stretchSound(drums, rate, settings);
        const double seconds = secondsSince(start);
        const double processor = processorSeconds() - processorStart;
        const auto measured = analyseBeats(rendered, rate, project);
        std::printf("%8d %8.4f %10.3f %8.2fx %10.3f %12.3f %11.3f%%\n", project, *ratio, seconds,
                    seconds / goalSeconds, processor, measured ? measured->bpm : 0.0,
                    measured ? (measured->bpm - project) / project * 100 : 0.0);
    }

    std::printf("\nPitch of a 440 Hz tone, stretched 128 -> 124 bpm and shifted\n");
    std::printf("%10s %12s %12s %12s\n", "semitones", "expected Hz", "measured Hz", "error cents");
    const platform::SampleBuffer a440 = tone(440, 10);
    for (const int semitones : {-6, -3, -1, 0, 1, 3, 6}) {
        for (const bool formants : {false, true}) {
            const StretchSettings settings{128.0 / 124, semitones, formants};
            const platform::SampleBuffer shifted = stretchSound(a440, rate, settings);
            const double expected = 440 * settings.pitchScale();
            const double measured = frequencyOf(shifted);
            std::printf("%10d %12.3f %12.3f %12.3f%s\n", semitones, expected, measured,
                        1200 * std::log2(measured / expected), formants ? "  (formants kept)" : "");
        }
    }
    return 0;
}
