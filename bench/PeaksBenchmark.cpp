// Waveforms: the time to read the peaks of a 30-second stereo 48 kHz stem (as the library
// stores them: 32-bit floating-point WAV) and to take them from the disk cache instead; the
// paint time of one screenful of cards with waveforms against the same cards without, at 1x
// and 2x; and the paint time of one screenful of the list while scrolling, with every
// waveform known and while they are still being read. Prints figures; never fails on a time.
// Runs on the offscreen platform, with a cache folder of its own.
#include "bench/LinkedLibrary.h"
#include "core/AudioFileListModel.h"
#include "core/PeakCache.h"
#include "core/SoundLibraryModel.h"
#include "core/WaveformPeaks.h"
#include "platform/AudioWriter.h"
#include "player/Player.h"
#include "ui/library/AudioCardDelegate.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/PeakStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Music-like material: noise under a beat's envelope, louder and quieter bars, so that every
// column of a waveform differs from its neighbours.
void writeStem(const QString& path, double seconds) {
    constexpr int rate = 48000;
    const auto frames = static_cast<qint64>(seconds * rate);
    platform::AudioWriter writer(path, rate, 2);
    platform::SampleBuffer block(2, 65536);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (qint64 position = 0; position < frames; position += block.frameCapacity()) {
        const qint64 count = std::min(block.frameCapacity(), frames - position);
        for (qint64 i = 0; i < count; ++i) {
            const double t = double(position + i) / rate;
            const double beat = std::exp(-8 * std::fmod(t, 0.5));
            const double bar = 0.4 + 0.3 * std::sin(t * 0.7);
            block.channel(0)[i] = float(bar * beat) * noise(random);
            block.channel(1)[i] = float(bar * beat * 0.8) * noise(random);
        }
        writer.write(block, 0, count);
    }
    writer.close();
}

void peaksOfAStem(const QTemporaryDir& dir) {
    const QString stem = dir.filePath(QStringLiteral("stem-30s.wav"));
    writeStem(stem, 30);
    constexpr int runs = 60;
    std::vector<double> computed;
    for (int run = 0; run < runs + 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const WaveformPeaks peaks = WaveformPeaks::compute(stem);
        if (run >= 3) // the first runs bring the file into the page cache
            computed.push_back(clock.nsecsElapsed() / 1e6);
        if (peaks.levels.size() != WaveformPeaks::defaultBuckets)
            std::printf("  unexpected: %zu levels\n", peaks.levels.size());
    }
    std::printf("  peaks of a 30 s stereo 48 kHz stem (float WAV, in the page cache): mean %.2f "
                "ms, p99 %.2f ms over %d runs (goal <= 20 ms)\n",
                mean(computed), percentile(computed, 0.99), runs);

    const PeakCache cache(dir.filePath(QStringLiteral("peaks")));
    cache.peaks(stem);
    std::vector<double> cached;
    for (int run = 0; run < 500; ++run) {
        QElapsedTimer clock;
        clock.start();
        cache.peaks(stem);
        cached.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("  the same from the disk cache: mean %.3f ms, p99 %.3f ms\n", mean(cached),
                percentile(cached, 0.99));
}

// The card painter alone: one screenful (11 cards) straight into an image, with the peaks of
// the stem and without.
void cardPaints(SoundLibraryModel& model, const WaveformPeaks& peaks, qreal ratio) {
    AudioFileListModel list(&model);
    QImage frame(QSize(480, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    for (const bool withPeaks : {false, true}) {
        std::vector<double> cpu;
        CardState state;
        state.peaks = withPeaks ? &peaks : nullptr;
        for (int step = 0; step < 500; ++step) {
            frame.fill(Qt::white);
            const double cpuStart = threadCpuMs();
            QPainter painter(&frame);
            for (int card = 0; card < 11; ++card) {
                AudioCardPainter::paint(painter, QRectF(16, 12 + card * 74, 448, 66),
                                        list.record((step * 11 + card) % list.rowCount()), state);
            }
            painter.end();
            if (step >= 20)
                cpu.push_back(threadCpuMs() - cpuStart);
        }
        std::printf("  card painter alone, 11 cards at %.0fx %s waveforms: thread CPU mean %.3f "
                    "ms, p99 %.3f ms\n",
                    ratio, withPeaks ? "with" : "without", mean(cpu), percentile(cpu, 0.99));
    }
}

bool settled(const PeakStore& store) {
    return store.computingCount() == 0 && store.waitingCount() == 0;
}

// The list of 1,000 sounds scrolled through twice: first while the waveforms are being read
// (each screenful asks for its cards' peaks and the list goes on at once), then with every
// waveform known, 2,000 screenfuls at steps of 53 points.
void scrollPaints(SoundLibraryModel& model, qreal ratio) {
    AudioFileListModel list(&model);
    Player player;
    LibraryActions actions(&list, player);
    PeakStore peaks;
    AudioFileListView view(actions, &peaks);
    view.resize(480, 800);
    QImage frame(QSize(480, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    const auto paint = [&](int value, std::vector<double>* wall, std::vector<double>* cpu) {
        view.scrollBar()->setValue(value);
        frame.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        view.render(&frame);
        wall->push_back(clock.nsecsElapsed() / 1e6);
        cpu->push_back(threadCpuMs() - cpuStart);
    };
    const PeakStore& store = *view.peakStore();
    std::vector<double> coldWall;
    std::vector<double> coldCpu;
    QElapsedTimer firstPass;
    firstPass.start();
    for (int value = 0; value <= view.scrollBar()->maximum(); value += 400) {
        paint(value, &coldWall, &coldCpu);
        QApplication::processEvents(); // the peaks that arrived meanwhile
    }
    const double firstPassMs = firstPass.nsecsElapsed() / 1e6;
    // Every card once more, each screenful until its peaks are in.
    for (int value = 0; value <= view.scrollBar()->maximum(); value += 400) {
        view.scrollBar()->setValue(value);
        view.render(&frame);
        if (!QTest::qWaitFor([&] { return settled(store); }, 60000))
            std::printf("  unexpected: peaks still being read after a minute\n");
    }
    const int readOnFirstPass = store.requestCount();
    const auto scrolled = [&](const char* what) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int step = 0; step < 2000; ++step)
            paint(step * 53 % std::max(1, view.scrollBar()->maximum()), &wall, &cpu);
        std::printf("  list of 1,000 at %.0fx, one screenful (480 x 800 points) while scrolling, "
                    "%s: wall mean %.3f ms, p99 %.3f ms; thread CPU mean %.3f ms, p99 %.3f ms\n",
                    ratio, what, mean(wall), percentile(wall, 0.99), mean(cpu),
                    percentile(cpu, 0.99));
    };
    scrolled("every waveform known");
    std::printf("  the same on the first pass, waveforms read meanwhile (%zu screenfuls in %.0f "
                "ms, peaks asked for %d times): wall p99 %.3f ms, thread CPU p99 %.3f ms\n",
                coldWall.size(), firstPassMs, readOnFirstPass, percentile(coldWall, 0.99),
                percentile(coldCpu, 0.99));
    PeakStore* own = view.cardDelegate()->peakStore();
    view.cardDelegate()->setPeakStore(nullptr);
    scrolled("no waveforms (for comparison)");
    view.cardDelegate()->setPeakStore(own);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The lists cache peaks in the user's cache folder: this run has one of its own.
    QTemporaryDir cacheHome(scratchTemplate());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QApplication app(argc, argv);

    std::printf("Waveforms\n");
    QTemporaryDir dir(scratchTemplate());
    peaksOfAStem(dir);

    LinkedLibrary library(1000, [](const QString& path) { writeStem(path, 1); });
    auto model = listedModel(library);
    const WaveformPeaks peaks =
        WaveformPeaks::compute(dir.filePath(QStringLiteral("stem-30s.wav")));
    cardPaints(*model, peaks, 1);
    cardPaints(*model, peaks, 2);
    scrollPaints(*model, 1);
    scrollPaints(*model, 2);
    return 0;
}
