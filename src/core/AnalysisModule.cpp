#include "core/AnalysisModule.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace quorvel {

namespace {

const QString moduleFile = QStringLiteral("quorvel-analysis.so");

std::mutex loadLock;
std::atomic<const AnalysisFunctions*> loaded{nullptr};

QStringList candidates() {
    const QString named = qEnvironmentVariable("QUORVEL_ANALYSIS_MODULE");
    if (!named.isEmpty())
        return {named};
    QStringList paths;
    if (QCoreApplication::instance() != nullptr)
        paths.append(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/../lib/quorvel/modules/") + moduleFile);
#ifdef QUORVEL_ANALYSIS_BUILD_PATH
    paths.append(QStringLiteral(QUORVEL_ANALYSIS_BUILD_PATH));
#endif
    return paths;
}

const AnalysisFunctions* load() {
    QStringList problems;
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path)) {
            problems.append(path + QStringLiteral(": not found"));
            continue;
        }
        // Never unloaded: the functions are used until the process ends.
        QLibrary library(path);
        using Entry = const AnalysisFunctions* (*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(analysisEntryPoint));
        if (entry == nullptr) {
            problems.append(library.errorString());
            continue;
        }
        const AnalysisFunctions* functions = entry();
        if (functions == nullptr || functions->version != analysisModuleVersion ||
            functions->analyseBeats == nullptr || functions->makeLoop == nullptr) {
            problems.append(path + QStringLiteral(": from another version of Quorvel"));
            continue;
        }
        return functions;
    }
    throw platform::FileError(QStringLiteral("The analysis module (%1) could not be loaded: %2")
                                  .arg(moduleFile, problems.join(QStringLiteral("; "))));
}

} // namespace

const AnalysisFunctions& analysisModule() {
    if (const AnalysisFunctions* functions = loaded.load(std::memory_order_acquire))
        return *functions;
    const std::lock_guard lock(loadLock);
    if (const AnalysisFunctions* functions = loaded.load(std::memory_order_acquire))
        return *functions;
    const AnalysisFunctions* functions = load();
    loaded.store(functions, std::memory_order_release);
    return *functions;
}

bool isAnalysisModuleLoaded() {
    return loaded.load(std::memory_order_acquire) != nullptr;
}

std::optional<BeatGrid> analyseBeats(MonoAudio& audio, double expectedBpm) {
    return analysisModule().analyseBeats(audio, expectedBpm);
}

namespace {

// Audio in memory read as one channel.
class BufferMono : public MonoAudio {
public:
    BufferMono(const platform::SampleBuffer& audio, int sampleRate)
        : m_audio(audio)
        , m_sampleRate(sampleRate) {}
    int sampleRate() const override { return m_sampleRate; }
    void rewind() override { m_position = 0; }
    qint64 read(float* target, qint64 frames) override {
        const qint64 count = std::clamp<qint64>(m_audio.frameLength() - m_position, 0, frames);
        std::fill(target, target + count, 0.0F);
        const int channels = m_audio.channelCount();
        for (int channel = 0; channel < channels; ++channel) {
            const float* samples = m_audio.channel(channel) + m_position;
            for (qint64 i = 0; i < count; ++i)
                target[i] += samples[i];
        }
        if (channels > 1) {
            const float scale = 1.0F / static_cast<float>(channels);
            for (qint64 i = 0; i < count; ++i)
                target[i] *= scale;
        }
        m_position += count;
        return count;
    }

private:
    const platform::SampleBuffer& m_audio;
    int m_sampleRate;
    qint64 m_position = 0;
};

} // namespace

std::optional<BeatGrid> analyseBeats(const platform::SampleBuffer& audio, int sampleRate,
                                     double expectedBpm) {
    BufferMono mono(audio, sampleRate);
    return analyseBeats(mono, expectedBpm);
}

} // namespace quorvel
