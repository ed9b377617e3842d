#include "ui/library/PeakStore.h"

#include "platform/BackgroundTasks.h"

#include <optional>

namespace quorvel {

PeakStore::PeakStore(QObject* parent)
    : PeakStore(PeakCache::defaultFolder(), defaultCapacity, parent) {
}

PeakStore::PeakStore(const QString& cacheFolder, int capacity, QObject* parent)
    : QObject(parent)
    , m_cache(cacheFolder)
    , m_known(std::max(capacity, 1)) {
}

const WaveformPeaks* PeakStore::peaks(const QString& path) {
    if (path.isEmpty())
        return nullptr;
    if (const WaveformPeaks* known = m_known.object(path))
        return known;
    if (m_failed.contains(path) || m_computing.contains(path))
        return nullptr;
    if (const qsizetype at = m_waiting.indexOf(path); at >= 0) {
        m_waiting.move(at, 0);
        return nullptr;
    }
    ++m_requests;
    m_waiting.prepend(path);
    if (m_waiting.size() > maxWaiting)
        m_waiting.removeLast();
    startNext();
    return nullptr;
}

void PeakStore::startNext() {
    while (m_computing.size() < maxComputing && !m_waiting.isEmpty()) {
        const QString path = m_waiting.takeFirst();
        m_computing.insert(path);
        platform::BackgroundTasks::run(
            this,
            [cache = m_cache, path](std::stop_token) -> std::optional<WaveformPeaks> {
                // Whatever goes wrong reading one sound ends as "no peaks" here: a task that
                // threw would never report, and its sound would hold its place for good.
                try {
                    return cache.peaks(path);
                } catch (...) {
                    return std::nullopt;
                }
            },
            [this, path](std::optional<WaveformPeaks> peaks) { arrived(path, std::move(peaks)); });
    }
}

void PeakStore::arrived(const QString& path, std::optional<WaveformPeaks> peaks) {
    m_computing.remove(path);
    if (peaks)
        m_known.insert(path, new WaveformPeaks(std::move(*peaks)));
    else
        m_failed.insert(path);
    // The next one starts before the news goes out, so it is under way while views repaint.
    startNext();
    if (peaks)
        emit peaksReady(path);
}

} // namespace quorvel
