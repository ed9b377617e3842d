// Four variations of one request against the fake prediction service on loopback with service
// times G (a generation) and S (a separation), as the development server models them, against
// one run of the same request: the wall time from the first start to the last stem stored,
// with 4 runs in flight and (for contrast) with 1, and the time to the first playable sound
// (the generated sound downloaded, announced while its separation goes on) against G.
//
// BENCH_QUEUE_GENERATE and BENCH_QUEUE_SEPARATE set G and S in seconds (default 4 and 6);
// the client polls every 100 ms. Figures and ratios only: nothing passes or fails.
#include "FakeServiceHost.h"
#include "core/GenerationRuns.h"
#include "core/SoundLibraryModel.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

constexpr double goalRatio = 1.3;
constexpr double goalPreviewMargin = 0.5;

double secondsFromEnvironment(const char* name, double fallback) {
    bool ok = false;
    const double value = qEnvironmentVariable(name).toDouble(&ok);
    return ok && value >= 0 ? value : fallback;
}

struct Timing {
    double wall = 0;
    double firstPreview = -1;
    // When the service ended the first generation (its synthesis included), from the start.
    double firstGenerated = -1;
    int stored = 0;
    int failed = 0;
};

// `count` runs of the request, `inFlight` at once, on a fresh service, library and journal.
Timing measure(double generate, double separate, int count, int inFlight) {
    fakes::FakeReplicateServer::Options options;
    options.generateSeconds = generate;
    options.separateSeconds = separate;
    test::FakeServiceHost host(options);
    QTemporaryDir folder;
    QTemporaryDir state;
    SoundLibraryModel library{SoundLibrary(folder.path())};
    GenerationRuns runs(
        GenerationRun::Services{std::make_shared<ReplicateAPIService>(nullptr, 100ms),
                                std::make_shared<DemucsAPIService>(nullptr, 100ms),
                                SoundLibrary(folder.path()),
                                std::make_shared<RunJournal>(state.filePath(QStringLiteral("j")))},
        library, nullptr, RunTimings(state.filePath(QStringLiteral("store.json"))));
    runs.setMaxInFlight(inFlight);

    Timing timing;
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&runs, &GenerationRuns::previewReady, [&] {
        if (timing.firstPreview < 0)
            timing.firstPreview = double(clock.nsecsElapsed()) / 1e9;
    });
    QObject::connect(&runs, &GenerationRuns::stemStored, [&] {
        ++timing.stored;
        timing.wall = double(clock.nsecsElapsed()) / 1e9;
    });
    QObject::connect(&runs, &GenerationRuns::finished,
                     [&](const QUuid&, const GenerationRuns::Outcome& outcome) {
                         timing.failed += outcome.error ? 1 : 0;
                         if (!runs.hasRunsInProgress())
                             loop.quit();
                     });
    const RunRequest request =
        RunRequest::compose(QStringLiteral("dark techno"), 128, MusicalKey::fSharpMinor,
                            {StemType::drums, StemType::bass}, QStringLiteral("bench@quorvel"));
    const QDateTime started = QDateTime::currentDateTimeUtc();
    clock.start();
    runs.startVariations(request, count);
    loop.exec();
    for (const QJsonObject& prediction : host.replicate().predictions()) {
        if (prediction.value(u"model").toString().contains(u"demucs"))
            continue;
        const QDateTime ended =
            QDateTime::fromString(prediction.value(u"completed_at").toString(), Qt::ISODateWithMs);
        const double at = double(started.msecsTo(ended)) / 1000.0;
        if (ended.isValid() && (timing.firstGenerated < 0 || at < timing.firstGenerated))
            timing.firstGenerated = at;
    }
    return timing;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const double generate = secondsFromEnvironment("BENCH_QUEUE_GENERATE", 4);
    const double separate = secondsFromEnvironment("BENCH_QUEUE_SEPARATE", 6);
    out << QStringLiteral("Service times: generation G = %1 s, separation S = %2 s; drums and "
                          "bass of a 30 s sound\n\n")
               .arg(generate)
               .arg(separate);
    out.flush();

    const Timing one = measure(generate, separate, 1, 1);
    const Timing four = measure(generate, separate, 4, 4);
    const Timing serial = measure(generate, separate, 4, 1);

    auto line = [&](const QString& side, const Timing& timing) {
        out << QStringLiteral("%1  %2 s to the last stem stored  %3 s to the first playable sound"
                              "  (%4 stems, %5 failed)\n")
                   .arg(side.leftJustified(30))
                   .arg(timing.wall, 6, 'f', 2)
                   .arg(timing.firstPreview, 5, 'f', 2)
                   .arg(timing.stored)
                   .arg(timing.failed);
    };
    line(QStringLiteral("one run"), one);
    line(QStringLiteral("4 variations, 4 in flight"), four);
    line(QStringLiteral("4 variations, 1 in flight"), serial);
    out << QStringLiteral("\n4 in flight / one run: %1 (goal <= %2)\n")
               .arg(four.wall / one.wall, 0, 'f', 3)
               .arg(goalRatio);
    out << QStringLiteral("1 in flight / one run: %1\n").arg(serial.wall / one.wall, 0, 'f', 3);
    out << QStringLiteral("first playable sound of the 4: G + %1 s (goal <= G + %2 s); one run: G "
                          "+ %3 s\n")
               .arg(four.firstPreview - generate, 0, 'f', 3)
               .arg(goalPreviewMargin)
               .arg(one.firstPreview - generate, 0, 'f', 3);
    out << QStringLiteral("  of which after the service ended the generation (the last poll, the "
                          "download, the run's copy): %1 s; one run: %2 s\n")
               .arg(four.firstPreview - four.firstGenerated, 0, 'f', 3)
               .arg(one.firstPreview - one.firstGenerated, 0, 'f', 3);
    return 0;
}
