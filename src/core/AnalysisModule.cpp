/*
 * Finds the analysis module, checks its function table and shares that table with callers on any
 * thread. Calls read an atomic pointer first and take the lock only while it is null. A failed
 * load throws and leaves the pointer null, so the next call searches again.
 */
#include "core/AnalysisModule.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <atomic>
#include <mutex>

namespace quorvel {

namespace {

const QString moduleFile = QStringLiteral("quorvel-analysis.so");

std::mutex loadLock;
std::atomic<const AnalysisFunctions*> loaded{nullptr};

// A path named by the variable is the sole candidate: if it fails, the installed module is not
// tried.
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
        // Resolving loads the library first, so null means either a failed load or a missing
        // symbol; errorString() tells which.
        const auto entry = reinterpret_cast<Entry>(library.resolve(analysisEntryPoint));
        if (entry == nullptr) {
            problems.append(library.errorString());
            continue;
        }
        const AnalysisFunctions* functions = entry();
        // The version is tested before the pointers, since a table from another build may lay out
        // its later fields differently.
        if (functions == nullptr || functions->version != analysisModuleVersion ||
            functions->analyseBeats == nullptr || functions->makeLoop == nullptr ||
            functions->stretchSound == nullptr || functions->makeFrameStretcher == nullptr) {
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
    // Another thread may have finished loading while this one waited for the lock.
    if (const AnalysisFunctions* functions = loaded.load(std::memory_order_acquire))
        return *functions;
    const AnalysisFunctions* functions = load();
    loaded.store(functions, std::memory_order_release);
    return *functions;
}

bool isAnalysisModuleLoaded() {
    return loaded.load(std::memory_order_acquire) != nullptr;
}

// Throws when the module cannot be loaded, so an empty result comes only from the module's own
// function.
std::optional<BeatGrid> analyseBeats(MonoAudio& audio, double expectedBpm) {
    return analysisModule().analyseBeats(audio, expectedBpm);
}

} // namespace quorvel
