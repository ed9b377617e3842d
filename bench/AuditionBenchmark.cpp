// A sound auditioned at the project tempo and key on the clock-driven output: the time from
// the click (a new player opened, primed and started, as the list does) to its first frame
// handed to the output, stretched and not, over 15 clicks after one that warms the caches (goal:
// 30 ms median); the first click of the process, which also loads the stretcher's module; and
// the processor time of one stretched 48 kHz stereo stem playing, against the same stem plain
// (goal: 10% of a core).
#include "core/AnalysisModule.h"
#include "core/SoundStretch.h"
#include "platform/AudioWriter.h"
#include "playback/AudioPlayer.h"
#include "playback/FirstFrameHook.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

constexpr int rate = 48000;
std::atomic<qint64> firstFrameAt{0};

qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double processorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// A 30 s stereo stem: a kick on every beat at 128 bpm over a chord.
QString writeStem(const QString& path) {
    const qint64 frames = 30LL * rate;
    platform::SampleBuffer audio(2, frames);
    audio.setFrameLength(frames);
    const double beat = 60.0 / 128 * rate;
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(double(i), beat) / rate;
        const double kick = std::exp(-sinceBeat * 30) * std::sin(2 * std::numbers::pi * 55 * t);
        const double chord = 0.1 * (std::sin(2 * std::numbers::pi * 220 * t) +
                                    std::sin(2 * std::numbers::pi * 277.18 * t) +
                                    std::sin(2 * std::numbers::pi * 329.63 * t));
        audio.channel(0)[i] = float(0.5 * kick + chord);
        audio.channel(1)[i] = float(0.5 * kick - chord);
    }
    platform::AudioWriter writer(path, rate, 2);
    writer.write(audio, 0, frames);
    writer.close();
    return path;
}

playback::Stretch stretchOf(const StretchSettings& settings) {
    if (settings.timeRatio == 1 && settings.semitones == 0)
        return {};
    analysisModule();
    return {settings.timeRatio, [settings](int sampleRate, int channels) {
                return makeFrameStretcher(sampleRate, channels, settings);
            }};
}

// Milliseconds from the click to the first frame of the new player on the output.
double click(const QString& stem, const StretchSettings& settings,
             std::unique_ptr<playback::AudioPlayer>& player) {
    firstFrameAt.store(0);
    const qint64 clicked = now();
    player = std::make_unique<playback::AudioPlayer>(stem, stretchOf(settings));
    player->prepareToPlay();
    player->play();
    while (firstFrameAt.load() == 0)
        std::this_thread::sleep_for(50us);
    return double(firstFrameAt.load() - clicked) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Percent of a core per second of sound, over ten seconds of playing.
double cpuPercent(const QString& stem, const StretchSettings& settings) {
    std::unique_ptr<playback::AudioPlayer> player;
    click(stem, settings, player);
    std::this_thread::sleep_for(500ms);
    const double before = processorSeconds();
    const double from = player->currentTime();
    std::this_thread::sleep_for(10s);
    const double played = player->currentTime() - from;
    const double percent = (processorSeconds() - before) / played * 100;
    player->stop();
    return percent;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QUORVEL_AUDIO_OUTPUT", "null");
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString stem = writeStem(folder.filePath(QStringLiteral("stem.wav")));
    playback::setFirstFrameHook([] { firstFrameAt.store(now()); });

    const StretchSettings plain{};
    const StretchSettings project{128.0 / 124, -1, false};
    const StretchSettings vocal{128.0 / 124, -1, true};
    std::unique_ptr<playback::AudioPlayer> player;
    const double coldPlain = click(stem, plain, player);
    player.reset();
    const double coldStretched = click(stem, project, player);
    player.reset();
    std::printf("Audition start on the null output, a 30 s 48 kHz stereo stem, 128 -> 124 bpm, "
                "one semitone down\n");
    std::printf("  first click of the process: plain %.2f ms, stretched %.2f ms (module loaded "
                "then)\n",
                coldPlain, coldStretched);
    for (const auto& [name, settings] : {std::pair{"plain", plain}, std::pair{"stretched", project},
                                         std::pair{"stretched, formants kept", vocal}}) {
        std::vector<double> clicks;
        for (int round = 0; round < 16; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 7 % 20));
            const double ms = click(stem, settings, player);
            std::this_thread::sleep_for(60ms);
            player->stop();
            player.reset();
            if (round > 0)
                clicks.push_back(ms);
        }
        std::printf("  %-26s median %6.2f ms, max %6.2f ms (goal 30 ms: %.2fx)\n", name,
                    median(clicks), *std::max_element(clicks.begin(), clicks.end()),
                    median(clicks) / 30);
    }
    const double plainCpu = cpuPercent(stem, plain);
    const double stretchedCpu = cpuPercent(stem, project);
    std::printf("Processor time while one stem plays: plain %.2f%% of a core, stretched %.2f%% "
                "(goal 10%%: %.2fx; %.1fx the plain stem)\n",
                plainCpu, stretchedCpu, stretchedCpu / 10, stretchedCpu / plainCpu);
    return 0;
}
