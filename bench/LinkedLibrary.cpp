/*
 * Builds a sound folder on disk for the benchmarks and lists it through the application's model.
 * The constructor writes one audio file, links every sound's name to it and puts a JSON sidecar
 * beside each link; listedModel then opens that folder and times the listing, from setting the
 * user to the model's loaded signal. The struct owns the temporary directory, so it has to outlive
 * whatever still reads the files.
 */
#include "bench/LinkedLibrary.h"

#include "core/SoundLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <ctime>

namespace quorvel::bench {

QString scratchTemplate() {
    const QString memory = QStringLiteral("/dev/shm");
    return QFileInfo(memory).isWritable() ? memory + QStringLiteral("/quorvel-bench-XXXXXX")
                                          : QDir::temp().filePath(QStringLiteral("bench-XXXXXX"));
}

double threadCpuMs() {
    timespec now{};
    // The clock counts for the calling thread alone, so only the difference of two readings taken
    // on the same thread means anything.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

LinkedLibrary::LinkedLibrary(int count, const std::function<void(const QString& path)>& writeStem) {
    QDir().mkpath(folder);
    // The real file lies beside the sound folder, not in it, so the folder holds nothing but links
    // and sidecars.
    const QString shared = dir.filePath(QStringLiteral("shared.wav"));
    writeStem(shared);
    static const char* const stems[] = {"vocals", "drums", "bass", "other"};
    for (int i = 0; i < count; ++i) {
        const QString stem = QString::fromLatin1(stems[i % 4]);
        // The index keeps names unique although the time in them is the same: i = 7 gives
        // deep-house-groove-00007_other_2024-05-01_14-03-22.
        const QString base = QStringLiteral("deep-house-groove-%1_%2_2024-05-01_14-03-22")
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(stem);
        QFile::link(shared, QDir(folder).filePath(base + QStringLiteral(".wav")));
        const QString prompt =
            QStringLiteral("deep house groove %1, F#m, %2 bpm").arg(i).arg(60 + i % 140);
        // Tempos run from 60 to 199 and repeat after 140 sounds. Sound 150 gets 70 bpm, a measured
        // 69.7, four loop bars and a null key, since 150 divides by both 5 and 3.
        const QJsonObject sidecar{{QStringLiteral("prompt"), prompt},
                                  {QStringLiteral("stem_type"), stem},
                                  {QStringLiteral("display_prompt"),
                                   QStringLiteral("deep house groove %1 - %2").arg(i).arg(stem)},
                                  {QStringLiteral("bpm"), 60 + i % 140},
                                  {QStringLiteral("key"), i % 3 == 0
                                                              ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue(QStringLiteral("F#m"))},
                                  {QStringLiteral("user_email"), libraryUser},
                                  {QStringLiteral("detected_bpm"), 60 + i % 140 - 0.3},
                                  {QStringLiteral("loop_bars"),
                                   i % 5 == 0 ? QJsonValue(4) : QJsonValue(QJsonValue::Null)}};
        const QByteArray bytes = QJsonDocument(sidecar).toJson(QJsonDocument::Compact);
        QFile file(QDir(folder).filePath(base + QStringLiteral(".json")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        sidecarBytes += bytes.size();
    }
}

std::unique_ptr<SoundLibraryModel> listedModel(const LinkedLibrary& library, double* loadMs) {
    auto model = std::make_unique<SoundLibraryModel>(SoundLibrary(library.folder));
    QSignalSpy loaded(model.get(), &SoundLibraryModel::loaded);
    QElapsedTimer clock;
    clock.start();
    model->setUserEmail(libraryUser);
    // Waiting runs the event loop on this thread, and ends at the loaded signal or after two
    // minutes.
    loaded.wait(120000);
    if (loadMs != nullptr)
        *loadMs = clock.nsecsElapsed() / 1e6;
    return model;
}

} // namespace quorvel::bench
