// The library pane of a signed-in window while eight runs go at once against the loopback
// stand-in of the prediction service (real clients, real HTTP, real storage of every stem on
// the runs' workers): the time from a key press in the list (the current card moving) to the
// end of the list's next paint, while no run goes, while the eight are in flight and while
// at least one of them stores its stems (four rounds of eight runs of all four parts). Prints
// figures and ratios; never fails on a time.
// Runs on the offscreen platform.
#include "FakeServiceHost.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/GenerationRuns.h"
#include "core/RunCardFeed.h"
#include "core/SoundLibrary.h"
#include "core/SoundLibraryModel.h"
#include "platform/AudioWriter.h"
#include "player/Player.h"
#include "services/DefaultGeneratorModel.h"
#include "support/AudioFixtures.h"
#include "support/IsolatedHome.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvel;

namespace {

const QString user = QStringLiteral("bench@quorvel.test");
// Rounds of eight runs, for enough presses while stems are stored.
constexpr int rounds = 4;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Notes each paint of the list's viewport.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

struct Samples {
    std::vector<double> all;
    std::vector<double> storing;
};

void print(const char* what, const std::vector<double>& times, double baseline) {
    const double p95 = percentile(times, 0.95);
    std::printf("  %s: %zu presses, median %.2f ms, p95 %.2f ms, max %.2f ms", what, times.size(),
                percentile(times, 0.5), p95, percentile(times, 1.0));
    if (baseline > 0)
        std::printf(" (p95 %.2fx the idle list's)", p95 / baseline);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    test::IsolatedHome home;
    QApplication app(argc, argv);
    fakes::FakeReplicateServer::Options options;
    options.processingPolls = 1;
    test::FakeServiceHost host(options);

    // Twenty stored sounds for the current card to move over.
    QTemporaryDir fixtures;
    const QString stem = fixtures.filePath(QStringLiteral("stem.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 2, 48000 * 4, 0.3f));
    for (int index = 0; index < 20; ++index)
        SoundLibrary().saveSingleStemFile(QUrl::fromLocalFile(stem),
                                          QStringLiteral("stored %1, 120 bpm").arg(index),
                                          StemType::drums, user);

    SoundLibraryModel library;
    GenerationRuns runs(defaultRunServices(), library);
    RunCardFeed cards(runs, library);
    AudioGeneratorViewModel model(library, runs);
    model.setCurrentUserEmail(user);
    Player player;
    LibraryPane pane(model, player);
    pane.resize(560, 900);
    pane.show();
    AudioFileListView* list = pane.list();
    PaintWatch watch;
    list->viewport()->installEventFilter(&watch);
    QElapsedTimer settle;
    settle.start();
    while (library.records().size() < 20 && settle.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(5, 0));

    bool down = true;
    // One press: Down and Up in turn, timed to the end of the list's next paint.
    const auto press = [&]() {
        watch.painted = false;
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(list, down ? Qt::Key_Down : Qt::Key_Up);
        down = !down;
        while (!watch.painted && clock.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        return clock.nsecsElapsed() / 1e6;
    };
    const auto pause = [](int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    };

    std::vector<double> idle;
    for (int index = 0; index < 200; ++index) {
        idle.push_back(press());
        pause(8);
    }

    // Eight runs of all four parts at once: two Creates of four variations.
    model.setRunsAtOnce(8);
    model.setVariations(4);
    for (const StemType part : StemType::allCases())
        model.toggleStem(part);
    model.updatePromptWithBPM(QStringLiteral("bench groove"));
    int stored = 0;
    QObject::connect(&runs, &GenerationRuns::stemStored, [&stored] { ++stored; });
    Samples busy;
    std::vector<double> walls;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer wall;
        wall.start();
        model.generateAudio();
        model.generateAudio();
        while (runs.hasRunsInProgress() && wall.elapsed() < 600000) {
            const bool inFlight = runs.runsInFlight() > 0;
            bool storing = false;
            for (const GenerationRuns::Status& status : runs.queue())
                storing = storing || status.stage == GenerationRun::Stage::storing;
            const double time = press();
            if (inFlight)
                busy.all.push_back(time);
            if (storing)
                busy.storing.push_back(time);
            pause(8);
        }
        walls.push_back(wall.elapsed() / 1000.0);
    }

    std::printf("bench_queue_window: the library pane (560 x 900 points) on the offscreen "
                "platform, 20 stored sounds, key press to repainted list\n");
    const double baseline = percentile(idle, 0.95);
    print("no run going", idle, 0);
    print("8 runs in flight", busy.all, baseline);
    print("while a run stores its stems", busy.storing, baseline);
    std::printf("  %d rounds of 8 runs, %d stems stored, each round in %.1f s (median) (goal: p95 "
                "<= 16 ms while they store)\n",
                rounds, stored, percentile(walls, 0.5));
    return 0;
}
