// The audio reading path of trimming: any bytes as a stem file, read whole and block by
// block, trimmed and written.
#include "FuzzSupport.h"
#include "core/SilenceTrimmer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <unistd.h>

namespace {

QString folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    const QString shared = QStringLiteral("/dev/shm");
    // Falls back to the temporary directory where /dev/shm is missing or not writable. The process
    // id keeps fuzzing processes that run side by side from overwriting each other's stem.
    folder = QDir(QFileInfo(shared).isWritable() ? shared : QDir::tempPath())
                 .filePath(QStringLiteral("quorvel-fuzz-trim-%1").arg(::getpid()));
    QDir().mkpath(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const QString input = folder + QStringLiteral("/stem");
    const QString output = folder + QStringLiteral("/trimmed.wav");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(fuzz::bytesOf(data, size));
    // Closing flushes QFile's buffer; the trimmer gets only the path, so bytes still buffered here
    // would be missing from what it reads.
    file.close();
    const QUrl from = QUrl::fromLocalFile(input);
    // Both runs write to this one path, so the whole-file run meets whatever the run in blocks of
    // 61 frames left there.
    const QUrl to = QUrl::fromLocalFile(output);
    (void)trimSilence(from, to, 0.01f, TrimOptions{.blockFrames = 61});
    (void)trimSilence(from, to, 0.01f, TrimOptions{.blockFrames = 4096, .wholeFile = true});
    return 0;
}
