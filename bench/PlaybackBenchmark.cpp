// The playback engine on the clock-driven output and on a real sound server (a PulseAudio
// server of the benchmark's own, with a null sink that plays in real time):
// - click latency: from `play()` to the first frame of the player handed to the output, for
//   one player, for a second player opened and started while the first one plays, and for a
//   player started after the stream has rested (its device paused for want of sound);
// - what a stream per player would cost instead: opening a fresh QAudioSink until its first
//   pull;
// - CPU time per second of playing a 48 kHz stereo stem, of a take of four such stems played
//   together (each at its own offset), and of an open stream with nothing playing, before and
//   after it rests;
// - gaps while switching sounds under load: one core kept busy, a crossfade to another sound
//   every 300 ms as a click on the next sound does, the sink's monitor recorded, and every run
//   of at least 5 ms of pure digital silence between the first and the last sound counted;
// - peak memory of a process playing a 10-minute stem, against the idle process.
// Each figure comes from a child run of this program, so that every output starts fresh.
#include "PulseServer.h"
#include "bench/ChildProcess.h"
#include "bench/SineStem.h"
#include "playback/AudioPlayer.h"
#include "playback/FirstFrameHook.h"
#include "playback/OutputStream.h"
#include "playback/TakeAudio.h"
#include "playback/TakePlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

constexpr int sampleRate = 48000;

// ---- The measured child ----

std::atomic<qint64> firstFrameAt{0};

qint64 nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void recordFirstFrame() {
    firstFrameAt.store(nowNanoseconds());
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> figures) {
    return bench::median(std::move(figures));
}

// Starts `player` and returns the milliseconds until its first frame reached the output.
double clickMilliseconds(const std::function<void()>& start) {
    firstFrameAt.store(0);
    const qint64 clicked = nowNanoseconds();
    start();
    while (firstFrameAt.load() == 0)
        std::this_thread::sleep_for(50us);
    return double(firstFrameAt.load() - clicked) / 1e6;
}

void measureLatency(const QString& stem, QTextStream& out) {
    playback::setFirstFrameHook(recordFirstFrame);
    QList<double> single;
    QList<double> second;
    QList<double> added;
    playback::AudioPlayer first(stem);
    first.prepareToPlay();
    for (int round = 0; round < 15; ++round) {
        // Clicks land at varying points of the device's period, as a user's would.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7 % 20));
        const double one = clickMilliseconds([&] { first.play(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + round * 13 % 20));
        std::unique_ptr<playback::AudioPlayer> next;
        const double two = clickMilliseconds([&] {
            next = std::make_unique<playback::AudioPlayer>(stem);
            next->prepareToPlay();
            next->setVolume(0.0f);
            next->play();
            next->setVolume(1.0f, 0.5);
            first.setVolume(0.0f, 0.5);
        });
        std::this_thread::sleep_for(100ms);
        first.stop();
        first.setVolume(1.0f);
        next.reset();
        if (round == 0)
            continue; // the first round warms the caches
        single.append(one);
        second.append(two);
        added.append(two - one);
    }
    // After a rest: the stream has paused its device, and the click wakes it.
    const std::shared_ptr<playback::OutputStream> stream = playback::OutputStream::shared();
    QList<double> rested;
    for (int round = 0; round < 6; ++round) {
        while (!stream->isSuspended())
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7 % 20));
        rested.append(clickMilliseconds([&] { first.play(); }));
        std::this_thread::sleep_for(100ms);
        first.stop();
    }
    out << "click_after_rest_ms=" << median(rested) << "\n"
        << "click_after_rest_max_ms=" << *std::max_element(rested.begin(), rested.end()) << "\n";
    out << "click_ms=" << median(single) << "\n"
        << "click_max_ms=" << *std::max_element(single.begin(), single.end()) << "\n"
        << "second_open_and_click_ms=" << median(second) << "\n"
        << "second_added_ms=" << median(added) << "\n";
}

// What a stream per player would cost on a click: a fresh sink until its first pull.
void measureStreamPerPlayer(QTextStream& out) {
    class Silence : public QIODevice {
    public:
        std::function<void()> pulled;
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override { return 1 << 20; }

    protected:
        qint64 readData(char* data, qint64 size) override {
            if (pulled)
                pulled();
            std::memset(data, 0, size_t(size));
            return size;
        }
        qint64 writeData(const char*, qint64) override { return -1; }
    };
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        out << "stream_open_ms=-1\n";
        return;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    QList<double> opens;
    for (int round = 0; round < 11; ++round) {
        Silence silence;
        silence.open(QIODevice::ReadOnly);
        QEventLoop loop;
        QElapsedTimer clock;
        double opened = -1;
        silence.pulled = [&] {
            if (opened < 0)
                opened = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        };
        clock.start();
        QAudioSink sink(device, format);
        sink.setBufferSize(format.bytesForDuration(60000));
        sink.start(&silence);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        if (opened < 0)
            loop.exec();
        sink.stop();
        if (round > 0)
            opens.append(opened);
    }
    out << "stream_open_ms=" << median(opens) << "\n";
}

// Percent of a core this process spends per second of sound played over ten seconds, once
// playback has settled; `position` is the player's position in seconds.
double cpuPercentWhilePlaying(const std::function<double()>& position) {
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds();
    const double from = position();
    std::this_thread::sleep_for(10s);
    const double played = position() - from;
    return (cpuSeconds() - before) / played * 100;
}

void measureCpu(const QString& stem, QTextStream& out) {
    {
        // Open with nothing playing: first while the device still runs (the stream rests
        // after 3 s), then once it rests.
        playback::AudioPlayer idle(stem);
        idle.prepareToPlay();
        std::this_thread::sleep_for(300ms);
        double before = cpuSeconds();
        std::this_thread::sleep_for(2s);
        out << "idle_stream_cpu_percent=" << (cpuSeconds() - before) / 2.0 * 100 << "\n";
        const std::shared_ptr<playback::OutputStream> stream = playback::OutputStream::shared();
        while (!stream->isSuspended())
            std::this_thread::sleep_for(10ms);
        before = cpuSeconds();
        std::this_thread::sleep_for(5s);
        out << "idle_rested_stream_cpu_percent=" << (cpuSeconds() - before) / 5.0 * 100 << "\n";
    }
    playback::AudioPlayer player(stem);
    player.prepareToPlay();
    player.play();
    out << "playing_cpu_percent=" << cpuPercentWhilePlaying([&] { return player.currentTime(); })
        << "\n";
}

// A take of four lanes of the stem, offset as trimmed stems are, all heard.
void measureTakeCpu(const QString& stem, QTextStream& out) {
    const playback::OutputFormat format = playback::TakePlayer::outputFormat();
    std::vector<playback::TakeAudio::Source> lanes;
    for (const qint64 offset : {0, 12000, 24000, 36000})
        lanes.push_back({stem, offset});
    playback::TakePlayer take(
        std::make_shared<const playback::TakeAudio>(playback::TakeAudio::open(lanes, format)));
    take.play();
    out << "take_playing_cpu_percent=" << cpuPercentWhilePlaying([&] { return take.currentTime(); })
        << "\n";
}

// How long sounds are switched for, in seconds: QUORVEL_BENCH_SWITCH_SECONDS for a quick trial.
constexpr int switchSeconds = 60;
constexpr auto switchInterval = 300ms;
// The crossfade of a click on another sound, as the library list does it.
constexpr double switchFade = 0.1;

int switchingSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUORVEL_BENCH_SWITCH_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : switchSeconds;
}

// Every 300 ms the other sound starts, fading in while the one playing fades out, which is
// stopped at the next switch; `stems` are the two sounds, separated by a newline.
void switchSounds(const QString& stems, QTextStream& out) {
    const QStringList paths = stems.split(QLatin1Char('\n'));
    const auto start = std::chrono::steady_clock::now();
    const int switches = int(switchingSeconds() * 1000 / switchInterval.count());
    std::unique_ptr<playback::AudioPlayer> playing;
    std::unique_ptr<playback::AudioPlayer> fading;
    for (int i = 0; i < switches; ++i) {
        if (fading)
            fading->stop();
        auto next = std::make_unique<playback::AudioPlayer>(paths.value(i % 2));
        next->prepareToPlay();
        next->setVolume(0.0f);
        next->play();
        next->setVolume(1.0f, switchFade);
        if (playing)
            playing->setVolume(0.0f, switchFade);
        fading = std::move(playing);
        playing = std::move(next);
        std::this_thread::sleep_until(start + (i + 1) * switchInterval);
    }
    playing->stop();
    out << "switches=" << switches << "\n";
}

int runChild(const QString& what, const QString& stem, const QString& figures) {
    QFile file(figures);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    QTextStream out(&file);
    if (what == QLatin1String("latency")) {
        measureLatency(stem, out);
    } else if (what == QLatin1String("stream")) {
        measureStreamPerPlayer(out);
    } else if (what == QLatin1String("cpu")) {
        measureCpu(stem, out);
    } else if (what == QLatin1String("take")) {
        measureTakeCpu(stem, out);
    } else if (what == QLatin1String("play")) {
        playback::AudioPlayer player(stem);
        player.play();
        std::this_thread::sleep_for(5s);
        out << "position_s=" << player.currentTime() << "\n";
    } else if (what == QLatin1String("switch")) {
        switchSounds(stem, out);
    } else if (what == QLatin1String("idle")) {
        std::this_thread::sleep_for(1s);
    }
    return 0;
}

// ---- The benchmark ----

// `seconds` of a two-voice chord at 48 kHz in stereo.
void writeStem(const QString& path, qint64 seconds, double left = 220, double right = 331) {
    bench::writeSineStem(path, seconds, left, right);
}

struct Fixture {
    QTemporaryDir dir;
    QString stem = dir.filePath(QStringLiteral("stem.wav"));
    QString longStem = dir.filePath(QStringLiteral("long.wav"));
    QString otherStem = dir.filePath(QStringLiteral("other.wav"));
    QString figures = dir.filePath(QStringLiteral("figures.txt"));
    test::PulseServer server;
    Fixture() {
        writeStem(stem, 60);
        writeStem(longStem, 600);
        writeStem(otherStem, 60, 277, 415);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Runs this program as a measuring child on the given output and returns its run and the
// figures it wrote.
std::pair<bench::ChildRun, QHash<QString, double>> measure(bool real, const QString& what,
                                                           const QString& stem) {
    Fixture& f = fixture();
    QFile::remove(f.figures);
    if (real) {
        qunsetenv("QUORVEL_AUDIO_OUTPUT");
        qputenv("PULSE_SERVER", f.server.address());
    } else {
        qputenv("QUORVEL_AUDIO_OUTPUT", "null");
    }
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const bench::ChildRun run =
        bench::runChild(self, {QStringLiteral("--measure"), what, stem, f.figures});
    QHash<QString, double> figures;
    QFile file(f.figures);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                figures.insert(QString::fromUtf8(line.left(equals)),
                               line.mid(equals + 1).toDouble());
    return {run, figures};
}

bool skipWithoutServer(benchmark::State& state, bool real) {
    if (real && !fixture().server.failure().isEmpty()) {
        state.SkipWithError(fixture().server.failure().toStdString().c_str());
        return true;
    }
    return false;
}

void BM_ClickLatency(benchmark::State& state) {
    const bool real = state.range(0) != 0;
    if (skipWithoutServer(state, real))
        return;
    QHash<QString, double> figures;
    for (auto _ : state)
        figures = measure(real, QStringLiteral("latency"), fixture().stem).second;
    for (auto [name, value] : figures.asKeyValueRange())
        state.counters[name.toStdString()] = value;
    if (real)
        state.counters["stream_per_player_open_ms"] =
            measure(true, QStringLiteral("stream"), fixture().stem)
                .second.value(QStringLiteral("stream_open_ms"), -1);
}

void BM_CpuPerSecondOfPlayback(benchmark::State& state) {
    const bool real = state.range(0) != 0;
    if (skipWithoutServer(state, real))
        return;
    QHash<QString, double> figures;
    for (auto _ : state) {
        figures = measure(real, QStringLiteral("cpu"), fixture().stem).second;
        figures.insert(measure(real, QStringLiteral("take"), fixture().stem).second);
    }
    for (auto [name, value] : figures.asKeyValueRange())
        state.counters[name.toStdString()] = value;
    const double one = figures.value(QStringLiteral("playing_cpu_percent"));
    if (one > 0)
        state.counters["take_of_four_vs_one_stem"] =
            figures.value(QStringLiteral("take_playing_cpu_percent")) / one;
}

void BM_PeakMemoryTenMinuteStem(benchmark::State& state) {
    const bool real = state.range(0) != 0;
    if (skipWithoutServer(state, real))
        return;
    double idle = 0;
    double playing = 0;
    double position = 0;
    for (auto _ : state) {
        idle = measure(real, QStringLiteral("idle"), fixture().longStem).first.peakMemoryMiB;
        const auto [run, figures] = measure(real, QStringLiteral("play"), fixture().longStem);
        playing = run.peakMemoryMiB;
        position = figures.value(QStringLiteral("position_s"));
    }
    state.counters["idle_peak_MiB"] = idle;
    state.counters["playing_peak_MiB"] = playing;
    state.counters["above_idle_MiB"] = playing - idle;
    state.counters["played_s"] = position;
}

// Runs of pure digital silence (every sample exactly 0) of at least `shortest` frames between
// the first and the last frame with sound of a raw 32-bit floating-point stereo recording;
// their lengths in frames, and in `span` the frames from the first sound to the last.
QList<qint64> silentRuns(const QString& recording, qint64 shortest, qint64& span) {
    span = 0;
    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qint64 frames = bytes.size() / qint64(2 * sizeof(float));
    const auto silent = [&](qint64 frame) {
        float samples[2];
        std::memcpy(samples, bytes.constData() + frame * qint64(sizeof samples), sizeof samples);
        return samples[0] == 0.0f && samples[1] == 0.0f;
    };
    qint64 first = 0;
    while (first < frames && silent(first))
        ++first;
    qint64 last = frames;
    while (last > first && silent(last - 1))
        --last;
    span = last - first;
    QList<qint64> runs;
    qint64 run = 0;
    for (qint64 frame = first; frame < last; ++frame) {
        if (silent(frame)) {
            ++run;
            continue;
        }
        if (run >= shortest)
            runs.append(run);
        run = 0;
    }
    return runs;
}

void BM_GapsSwitchingUnderLoad(benchmark::State& state) {
    if (skipWithoutServer(state, true))
        return;
    Fixture& f = fixture();
    const QString recording = f.dir.filePath(QStringLiteral("switching.raw"));
    QList<qint64> gaps;
    qint64 span = 0;
    double switches = 0;
    for (auto _ : state) {
        QProcess recorder;
        if (!f.server.startRecording(recorder, recording)) {
            state.SkipWithError("parec cannot record the null sink");
            return;
        }
        // One core kept busy for the whole run.
        std::atomic<bool> spinning{true};
        std::thread spinner([&spinning] {
            volatile quint64 count = 0;
            while (spinning.load(std::memory_order_relaxed))
                count = count + 1;
        });
        switches = measure(true, QStringLiteral("switch"), f.stem + QLatin1Char('\n') + f.otherStem)
                       .second.value(QStringLiteral("switches"));
        spinning.store(false);
        spinner.join();
        std::this_thread::sleep_for(300ms);
        test::PulseServer::stopRecording(recorder);
        gaps = silentRuns(recording, sampleRate * 5 / 1000, span);
    }
    QString lengths;
    qint64 total = 0;
    for (const qint64 gap : gaps) {
        lengths += QStringLiteral(" %1").arg(double(gap) * 1000 / sampleRate, 0, 'f', 1);
        total += gap;
    }
    std::printf("Switching under load: %d switches over %.1f s of sound, %lld gaps of 5 ms or "
                "more (ms):%s\n",
                int(switches), double(span) / sampleRate, qlonglong(gaps.size()),
                qPrintable(lengths));
    std::fflush(stdout);
    state.counters["switches"] = switches;
    state.counters["sound_s"] = double(span) / sampleRate;
    state.counters["gaps"] = double(gaps.size());
    state.counters["gap_total_ms"] = double(total) * 1000 / sampleRate;
}

BENCHMARK(BM_ClickLatency)
    ->ArgName("real_sink")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuPerSecondOfPlayback)
    ->ArgName("real_sink")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GapsSwitchingUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryTenMinuteStem)
    ->ArgName("real_sink")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromUtf8(argv[2]), QFile::decodeName(argv[3]),
                        QFile::decodeName(argv[4]));
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
