// Listing a sound folder of 10,000 sounds (WAV and sidecar pairs of several users) for one
// user, against reading every sidecar once with cat.
#include "bench/ChildProcess.h"
#include "core/MusicalKey.h"
#include "core/PromptReading.h"
#include "core/SoundLibrary.h"
#include "core/SoundSidecar.h"
#include "platform/AudioWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace quorvel;

namespace {

constexpr int soundCount = 10000;
const QString listedUser = QStringLiteral("ana@example.com");

// Half of the sounds are the listed user's; three others share the rest.
QString ownerOf(int index) {
    static const QStringList others = {QStringLiteral("bo@example.com"),
                                       QStringLiteral("cy@example.com"),
                                       QStringLiteral("di@example.com")};
    // Odd indices 1, 3, 5, 7 halve to 0, 1, 2, 3 and so go to bo, cy, di and bo again.
    return index % 2 == 0 ? listedUser : others[(index / 2) % others.size()];
}

// Makes one WAV through the project's own writer and returns its bytes, so that the fixture can
// store the same content under every name without encoding it again.
QByteArray smallWav(const QString& scratch) {
    {
        // The inner block ends the writer's life before the file is read back and removed.
        platform::AudioWriter writer(scratch, 48000, 2);
        // 480 frames at 48 kHz are 10 ms of sound, which keeps 10,000 copies small.
        platform::SampleBuffer block(2, 480);
        writer.write(block, 0, 480);
        writer.close();
    }
    QFile file(scratch);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    QFile::remove(scratch);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A folder as a long-used library looks: prompts with and without key and tempo, every stem
// type, several users.
struct Fixture {
    // Declared before folder, whose initialiser uses it; its destructor removes the whole library.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Quorvel"));
    // Bare file names, not paths: cat is run inside folder, which also keeps its list of 10,000
    // arguments short.
    QStringList sidecars;

    Fixture() {
        QDir().mkpath(folder);
        const QByteArray wav = smallWav(dir.filePath(QStringLiteral("scratch.wav")));
        const QStringList prompts = {QStringLiteral("deep house, F#m, 124 bpm"),
                                     QStringLiteral("lofi, Chill vibes, Dm, 90 bpm"),
                                     QStringLiteral("dark techno with rolling bass, 132 bpm"),
                                     QStringLiteral("ambient pads and rain, C, 70 bpm")};
        const QDateTime start(QDate(2024, 5, 1), QTime(9, 0));
        for (int i = 0; i < soundCount; ++i) {
            const QString prompt = prompts[i % prompts.size()];
            const StemType stem = StemType::allCases()[size_t(i % 4)];
            // Four sounds in a row share a second but differ in prompt and stem: 0 to 3 are dated
            // 09:00:00, 4 to 7 09:00:01, and the last, 9999, 09:41:39.
            const QString base = SoundLibrary::baseName(prompt, stem, start.addSecs(i / 4));
            SoundSidecar sidecar;
            sidecar.prompt = prompt;
            sidecar.stemType = stem.rawValue();
            sidecar.displayPrompt = SoundLibrary::displayPrompt(prompt, stem);
            sidecar.bpm = detectTempo(prompt);
            sidecar.key = detectKey(prompt, MusicalKey::longestFirstOrder());
            sidecar.userEmail = ownerOf(i);
            writeFile(QDir(folder).filePath(base + QStringLiteral(".wav")), wav);
            writeFile(QDir(folder).filePath(base + QStringLiteral(".json")), sidecar.toJson());
            sidecars.append(base + QStringLiteral(".json"));
        }
    }
};

void BM_ListTenThousandSounds(benchmark::State& state) {
    // Static, so the 20,000 files are written once even if the benchmark library calls this
    // function again, and before the measured loop begins.
    static const Fixture fixture;
    const SoundLibrary library(fixture.folder);
    QList<double> catSeconds;
    QList<double> ownSeconds;
    qsizetype listed = 0;
    for (auto _ : state) {
        // cat runs in the same iteration as the listing, so both medians come from the same number
        // of runs under like conditions.
        const bench::ChildRun cat =
            bench::runChild(QStringLiteral("cat"), fixture.sidecars, fixture.folder);
        const auto started = std::chrono::steady_clock::now();
        const auto records = library.loadSavedFiles(listedUser);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Checked before records is dereferenced and before either time is kept, so a failed run
        // leaves no figure in the medians.
        if (cat.exitCode != 0 || !records) {
            state.SkipWithError("cat or the listing failed");
            return;
        }
        listed = records->size();
        catSeconds.append(cat.seconds);
        ownSeconds.append(seconds);
        // Reports the listing alone; the time cat takes in the same iteration stays out of the
        // benchmark's own figure.
        state.SetIterationTime(seconds);
    }
    state.counters["cat_s"] = bench::median(catSeconds);
    state.counters["quorvel_s"] = bench::median(ownSeconds);
    // Above 1 the listing is slower than cat: 0.06 s against 0.03 s gives 2.
    state.counters["ratio"] = bench::median(ownSeconds) / bench::median(catSeconds);
    // 5,000 of the sidecars carry listedUser's address, a number to hold this counter against.
    state.counters["listed"] = double(listed);
}

// UseManualTime goes with SetIterationTime above. With 15 iterations, an odd count, each median is
// a time really measured, the eighth in order, and not a mean of two.
BENCHMARK(BM_ListTenThousandSounds)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
