// Trimming a 10-minute, 48 kHz stereo stem with 2 s of silence at each end, as a whole
// process, against sox copying the same range into the same format (the copy work without
// the scan), and the peak resident memory of the trimming process.
#include "bench/ChildProcess.h"
#include "core/SilenceTrimmer.h"
#include "platform/AudioReader.h"
#include "platform/AudioWriter.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace quorvel;

namespace {

constexpr int sampleRate = 48000;
constexpr qint64 frames = 10LL * 60 * sampleRate;
constexpr qint64 silence = 2LL * sampleRate;
// The kept range: 10 ms before the first loud frame, 50 ms after the last, end exclusive.
constexpr qint64 keptStart = silence - sampleRate / 100;
constexpr qint64 keptEnd = frames - silence - 1 + sampleRate / 20;

// A chord that never comes near zero between the two silences, written block by block.
void writeStem(const QString& path) {
    platform::AudioWriter writer(path, sampleRate, 2);
    platform::SampleBuffer block(2, 65536);
    for (qint64 position = 0; position < frames; position += block.frameCapacity()) {
        const qint64 count = std::min(block.frameCapacity(), frames - position);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 frame = position + i;
            const bool loud = frame >= silence && frame < frames - silence;
            const double t = double(frame) / sampleRate;
            const double wave = 0.5 + 0.25 * std::sin(2 * std::numbers::pi * 220 * t) +
                                0.15 * std::sin(2 * std::numbers::pi * 331 * t);
            block.channel(0)[i] = loud ? float(0.4 * wave) : 0.0f;
            block.channel(1)[i] = loud ? float(0.3 * wave) : 0.0f;
        }
        writer.write(block, 0, count);
    }
    writer.close();
}

struct Fixture {
    QTemporaryDir dir;
    QString input = dir.filePath(QStringLiteral("stem.wav"));
    QString soxOutput = dir.filePath(QStringLiteral("sox.wav"));
    QString ownOutput = dir.filePath(QStringLiteral("quorvel.wav"));
    Fixture() { writeStem(input); }
};

qint64 framesOf(const QString& path) {
    try {
        return platform::AudioReader(path).frameCount();
    } catch (const platform::Failure&) {
        return -1;
    }
}

void BM_TrimTenMinuteStem(benchmark::State& state) {
    static const Fixture fixture;
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QStringList soxArguments = {fixture.input,
                                      QStringLiteral("-e"),
                                      QStringLiteral("floating-point"),
                                      QStringLiteral("-b"),
                                      QStringLiteral("32"),
                                      fixture.soxOutput,
                                      QStringLiteral("trim"),
                                      QStringLiteral("%1s").arg(keptStart),
                                      QStringLiteral("=%1s").arg(keptEnd)};
    const QStringList ownArguments = {QStringLiteral("--trim-once"), fixture.input,
                                      fixture.ownOutput};
    QList<double> soxSeconds;
    QList<double> ownSeconds;
    double ownPeak = 0;
    double soxPeak = 0;
    bool soxFirst = true;
    for (auto _ : state) {
        QFile::remove(fixture.soxOutput);
        QFile::remove(fixture.ownOutput);
        // Alternate who goes first, so neither always meets the other's dirty pages.
        bench::ChildRun sox;
        bench::ChildRun own;
        if (soxFirst) {
            sox = bench::runChild(QStringLiteral("sox"), soxArguments);
            own = bench::runChild(self, ownArguments);
        } else {
            own = bench::runChild(self, ownArguments);
            sox = bench::runChild(QStringLiteral("sox"), soxArguments);
        }
        soxFirst = !soxFirst;
        if (sox.exitCode != 0 || own.exitCode != 0) {
            state.SkipWithError("sox or the trimming run failed");
            return;
        }
        soxSeconds.append(sox.seconds);
        ownSeconds.append(own.seconds);
        ownPeak = std::max(ownPeak, own.peakMemoryMiB);
        soxPeak = std::max(soxPeak, sox.peakMemoryMiB);
        state.SetIterationTime(own.seconds);
    }
    if (framesOf(fixture.ownOutput) != keptEnd - keptStart ||
        framesOf(fixture.soxOutput) != keptEnd - keptStart) {
        state.SkipWithError("the two outputs do not hold the kept range");
        return;
    }
    state.counters["sox_s"] = bench::median(soxSeconds);
    state.counters["quorvel_s"] = bench::median(ownSeconds);
    state.counters["ratio"] = bench::median(ownSeconds) / bench::median(soxSeconds);
    state.counters["peak_MiB"] = ownPeak;
    state.counters["sox_peak_MiB"] = soxPeak;
    // For comparison: the same trim holding the whole stem in memory.
    QFile::remove(fixture.ownOutput);
    state.counters["whole_file_peak_MiB"] =
        bench::runChild(self,
                        {QStringLiteral("--trim-whole-file"), fixture.input, fixture.ownOutput})
            .peakMemoryMiB;
}

BENCHMARK(BM_TrimTenMinuteStem)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The measured child: one trim of the given file, as the sound library does it, or
    // with the whole file in memory.
    if (argc == 4 && (std::strcmp(argv[1], "--trim-once") == 0 ||
                      std::strcmp(argv[1], "--trim-whole-file") == 0)) {
        const TrimOptions options{.wholeFile = std::strcmp(argv[1], "--trim-whole-file") == 0};
        return trimSilence(QUrl::fromLocalFile(QFile::decodeName(argv[2])),
                           QUrl::fromLocalFile(QFile::decodeName(argv[3])), 0.01f, options)
                   ? 0
                   : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
