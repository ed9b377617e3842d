/*
 * Encodes each line before taking the lock, so the mutex covers only the write and flush.
 */
#include "platform/Diagnostics.h"

#include <atomic>
#include <mutex>

namespace quorvel::platform {

namespace {
// Null means standard output, so lines can be written before any stream is chosen.
std::atomic<std::FILE*> currentStream{nullptr};
std::mutex writeMutex;
} // namespace

void setDiagnosticStream(std::FILE* stream) {
    currentStream.store(stream);
}

void diagnostic(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::FILE* stream = currentStream.load();
    if (stream == nullptr)
        stream = stdout;
    const std::lock_guard lock(writeMutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace quorvel::platform
