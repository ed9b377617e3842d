// Peak memory of a take of four 10-minute stems (48 kHz stereo), each figure the resident
// high-water mark of a child run of this program on the clock-driven output:
// - idle: the process with the output stream open and nothing else;
// - playing: the take opened, played, seeked back and forth, looped over its end, its lanes
//   muted and soloed, for about five seconds of sound;
// - export: the mix of the whole take written to a file;
// - decoded whole: every lane held in memory at once, as takes were read before their lanes
//   streamed, for comparison.
// The goal is a peak of at most 96 MiB while playing.
#include "bench/ChildProcess.h"
#include "bench/SineStem.h"
#include "playback/TakeAudio.h"
#include "playback/TakeMixdown.h"
#include "playback/TakePlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

constexpr qint64 stemSeconds = 600;
constexpr int stemCount = 4;
constexpr double goalMiB = 96;

QString stemPath(const QString& dir, int stem) {
    return dir + QStringLiteral("/stem%1.wav").arg(stem);
}

// Ten minutes of a chord, different for every stem.
void writeStem(const QString& path, int stem) {
    const double left = 110.0 * (stem + 2);
    bench::writeSineStem(path, stemSeconds, left, left * 1.5, 0.2);
}

std::shared_ptr<const playback::TakeAudio> openTake(const QString& dir) {
    std::vector<playback::TakeAudio::Source> sources;
    for (int stem = 0; stem < stemCount; ++stem)
        sources.push_back({stemPath(dir, stem), qint64(stem) * 12000});
    return std::make_shared<const playback::TakeAudio>(
        playback::TakeAudio::open(sources, playback::TakePlayer::outputFormat()));
}

// ---- The measured child ----

void playAndSeek(const QString& dir) {
    playback::TakePlayer player(openTake(dir));
    player.play();
    std::this_thread::sleep_for(1s);
    for (const double seconds : {120.0, 300.0, 45.5, 599.0}) {
        player.seek(seconds);
        std::this_thread::sleep_for(500ms);
    }
    player.setLooping(true);
    player.seek(player.duration() - 0.3); // over the end, back to the start
    std::this_thread::sleep_for(1s);
    for (int lane = 1; lane < stemCount; ++lane)
        player.setLaneGain(lane, 0.0f); // the first lane soloed
    std::this_thread::sleep_for(500ms);
    player.pause();
    player.seek(200);
    player.play();
    std::this_thread::sleep_for(500ms);
    std::printf("%.2f\n", player.currentTime());
}

int runChild(const QString& what, const QString& dir) {
    if (what == QLatin1String("idle")) {
        playback::TakePlayer::outputFormat();
        std::this_thread::sleep_for(500ms);
    } else if (what == QLatin1String("play")) {
        playAndSeek(dir);
    } else if (what == QLatin1String("export")) {
        playback::TakeMixdown::write(openTake(dir), std::vector<float>(stemCount, 1.0f),
                                     dir + QStringLiteral("/mix.wav"));
    } else if (what == QLatin1String("whole")) {
        const std::shared_ptr<const playback::TakeAudio> take = openTake(dir);
        std::vector<std::vector<float>> lanes;
        for (size_t lane = 0; lane < take->lanes.size(); ++lane)
            lanes.push_back(take->laneSamples(lane));
    }
    return 0;
}

// ---- The benchmark ----

double peakMiB(const QString& what, const QString& dir) {
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const bench::ChildRun run = bench::runChild(self, {QStringLiteral("--measure"), what, dir});
    if (run.exitCode != 0)
        std::printf("  (the %s run failed with %d)\n", qPrintable(what), run.exitCode);
    return run.peakMemoryMiB;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QUORVEL_AUDIO_OUTPUT", "null");
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
        return runChild(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]));

    QTemporaryDir dir;
    for (int stem = 0; stem < stemCount; ++stem)
        writeStem(stemPath(dir.path(), stem), stem);
    const double idle = peakMiB(QStringLiteral("idle"), dir.path());
    const double playing = peakMiB(QStringLiteral("play"), dir.path());
    const double exporting = peakMiB(QStringLiteral("export"), dir.path());
    const double whole = peakMiB(QStringLiteral("whole"), dir.path());
    std::printf("Take of %d stems of %lld minutes, 48 kHz stereo: peak resident memory\n",
                stemCount, qlonglong(stemSeconds / 60));
    std::printf("  idle process:            %7.1f MiB\n", idle);
    std::printf("  playing and seeking:     %7.1f MiB (goal <= %.0f MiB: %s; %.2fx the goal)\n",
                playing, goalMiB, playing <= goalMiB ? "met" : "missed", playing / goalMiB);
    std::printf("  exporting the mix:       %7.1f MiB\n", exporting);
    std::printf("  lanes decoded whole:     %7.1f MiB (%.1fx the streamed take)\n", whole,
                whole / playing);
    return 0;
}
