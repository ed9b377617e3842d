// Loop-ready stems on a 30 s, 48 kHz stereo song of four parts from the development server's
// synthesiser: the time of finding the mix's beat grid, planning, and stretching and cutting
// the four stems (one after another, and on two threads), against the goal of 2 s; then the
// tempo table of songs played 3% off their asked tempo: the tempo error before (true against
// asked) and after (the looped stems' measured tempo against asked).
#include "core/BeatAnalysis.h"
#include "core/LoopCutter.h"
#include "core/LoopStems.h"
#include "fakes/SampleBufferOf.h"
#include "fakes/SongPlan.h"
#include "fakes/Synthesizer.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using namespace quorvel;
using fakes::SongPlan;
using fakes::Synthesizer;

namespace {

constexpr int rate = SongPlan::sampleRate;
constexpr double goalSeconds = 2.0;

// The mix and its parts, with the tempo the prompt asks for beside the one actually played. The
// stems stand in the order of StemType::allCases().
struct Song {
    double askedBpm = 0;
    double trueBpm = 0;
    platform::SampleBuffer mix{0, 0};
    std::vector<platform::SampleBuffer> stems;
};

Song render(const char* prompt, double drift) {
    const auto song =
        Synthesizer::render(SongPlan::fromPrompt(QString::fromUtf8(prompt), 21, drift));
    Song result{song.plan.askedBpm(), song.plan.bpm(), fakes::sampleBufferOf(song.mix), {}};
    for (const StemType stem : StemType::allCases())
        result.stems.push_back(fakes::sampleBufferOf(song.part(stem)));
    return result;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the whole process, all threads: what the work costs on a machine
// that other work shares.
double processorSeconds() {
    // This clock adds up all threads, so two threads busy for one second each read as 2 s, where
    // secondsSince would show about 1 s.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The whole loop mode on one song; the stems' loops land in `loops`.
std::optional<LoopPlan> loopSong(const Song& song, int threads,
                                 std::vector<platform::SampleBuffer>& loops) {
    // The grid comes from the mix, and the single plan made from it serves every stem, so all the
    // loops are cut alike. Without a grid or a plan the function returns early and leaves `loops`
    // as it was.
    const auto grid = analyseBeats(song.mix, rate, song.askedBpm);
    if (!grid)
        return std::nullopt;
    const auto plan = planLoop(*grid, song.askedBpm, rate, song.mix.frameLength());
    if (!plan)
        return std::nullopt;
    // Sized before the threads start: each worker then assigns only to elements of its own and the
    // vector never reallocates, so no lock is needed.
    loops.assign(song.stems.size(), platform::SampleBuffer(0, 0));
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker) {
        // The worker number is copied because the loop goes on changing it; the rest is captured
        // by reference, which holds because the threads are joined before this function returns.
        workers.emplace_back([&, worker] {
            // Stems are dealt out in strides: with two threads, worker 0 takes stems 0 and 2 and
            // worker 1 takes 1 and 3; a single thread takes all four in turn.
            for (std::size_t stem = static_cast<std::size_t>(worker); stem < song.stems.size();
                 stem += static_cast<std::size_t>(threads))
                loops[stem] = makeLoop(song.stems[stem], rate, *plan);
        });
    }
    for (std::thread& thread : workers)
        thread.join();
    return plan;
}

// Plays the parts together by mixing the others into a copy of the first, so `parts` must not be
// empty.
platform::SampleBuffer sumOf(const std::vector<platform::SampleBuffer>& parts) {
    platform::SampleBuffer sum = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        mixInto(sum, parts[i]);
    return sum;
}

} // namespace

int main() {
    std::printf("Loop mode on a 30 s, 48 kHz stereo song of four stems (goal: %.1f s)\n",
                goalSeconds);
    const Song song = render("dark techno, F#m, 128 bpm", 0.03);
    for (const int threads : {1, 2}) {
        std::vector<platform::SampleBuffer> loops;
        auto start = std::chrono::steady_clock::now();
        // Timed on its own for the beat grid figure. loopSong finds the grid again, so the total
        // below already includes that step and the two figures must not be added.
        const auto grid = analyseBeats(song.mix, rate, song.askedBpm);
        const double analysis = secondsSince(start);
        start = std::chrono::steady_clock::now();
        const double processorStart = processorSeconds();
        const auto plan = loopSong(song, threads, loops);
        const double total = secondsSince(start);
        const double processor = processorSeconds() - processorStart;
        if (!grid || !plan) {
            std::printf("  no loop found\n");
            return 1;
        }
        // The factor is time over goal, so less than 1 meets it: 1.5 s against 2 s prints 0.75x.
        std::printf("  %d thread%s: %.2f s in all (beat grid %.2f s), %.2fx the goal; "
                    "%.2f processor seconds\n",
                    threads, threads == 1 ? " " : "s", total, analysis, total / goalSeconds,
                    processor);
    }

    // Being set is enough, whatever the value; the run then ends after the timings, without the
    // tempo table.
    if (std::getenv("BENCH_LOOP_TIME_ONLY"))
        return 0;
    std::printf("\nTempo of songs played off the asked tempo, before and after loop mode\n");
    std::printf("(detected: given the asked tempo; unhinted: without it)\n");
    std::printf("%8s %8s %10s %10s %10s %14s %13s %6s\n", "asked", "drift", "true", "detected",
                "unhinted", "error before", "error after", "bars");
    // Six rows: each asked tempo played once slow and once fast.
    for (const double asked : {90.0, 128.0, 174.0}) {
        for (const double drift : {-0.03, 0.03}) {
            const QString prompt = QStringLiteral("groove, %1 bpm").arg(asked);
            const Song drifted = render(prompt.toUtf8().constData(), drift);
            const auto grid = analyseBeats(drifted.mix, rate, asked);
            const auto unhinted = analyseBeats(drifted.mix, rate);
            std::vector<platform::SampleBuffer> loops;
            const auto plan = loopSong(drifted, 2, loops);
            // The finished loops are summed and measured like a song, so the error after comes
            // from the audio itself and not from the plan.
            const auto again = plan ? analyseBeats(sumOf(loops), rate, asked) : std::nullopt;
            // Signed error in percent of the asked tempo: 131.84 against 128 gives 3, and a slower
            // song gives a negative figure.
            const auto percent = [asked](double bpm) { return (bpm - asked) / asked * 100; };
            // A tempo or bar count of 0 stands for a grid or plan that was not found.
            std::printf("%8.1f %7.1f%% %10.3f %10.3f %10.3f %13.3f%% %12.4f%% %6d\n", asked,
                        drift * 100, drifted.trueBpm, grid ? grid->bpm : 0.0,
                        unhinted ? unhinted->bpm : 0.0, percent(drifted.trueBpm),
                        again ? percent(again->bpm) : 0.0, plan ? plan->bars : 0);
        }
    }
    return 0;
}
