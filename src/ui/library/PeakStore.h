#pragma once

#include "core/PeakCache.h"
#include "core/WaveformPeaks.h"

#include <QCache>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace quorvel {

// The waveform peaks that views draw, on the main thread: they come from a PeakCache on a
// worker, one sound at a time per worker, and only for sounds that a view asks for as it
// paints them, so a list of 10,000 sounds reads only what scrolls into view.
//
// At most `maxComputing` sounds are read at once; the rest wait, the one asked for last going
// first (what shows now before what scrolled past), and of those waiting only the
// `maxWaiting` asked for last are kept (the others are asked for again if they show again).
// The peaks that arrived are kept for the last `capacity` sounds asked for. A sound that
// cannot be read is remembered as such and not read again.
class PeakStore : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultCapacity = 2000;
    static constexpr int maxComputing = 2;
    static constexpr int maxWaiting = 128;

    // Peaks cached in PeakCache::defaultFolder().
    explicit PeakStore(QObject* parent = nullptr);
    explicit PeakStore(const QString& cacheFolder, int capacity = defaultCapacity,
                       QObject* parent = nullptr);

    // The peaks of the sound at `path` when they are known; else nullptr, and they are asked
    // for (once: `peaksReady` tells when they have come). The pointer stays valid until
    // control returns to the event loop, where newer peaks may push these out.
    const WaveformPeaks* peaks(const QString& path);
    // Whether the sound at `path` could not be read (it shows no waveform).
    bool hasFailed(const QString& path) const { return m_failed.contains(path); }

    // How many sounds are being read, and how many wait.
    int computingCount() const { return int(m_computing.size()); }
    int waitingCount() const { return int(m_waiting.size()); }
    bool isComputing(const QString& path) const { return m_computing.contains(path); }
    // How many times peaks were asked for that were not known, waiting or being read.
    int requestCount() const { return m_requests; }

signals:
    // The peaks of `path` have arrived: `peaks(path)` gives them now.
    void peaksReady(const QString& path);

private:
    void startNext();
    void arrived(const QString& path, std::optional<WaveformPeaks> peaks);

    PeakCache m_cache;
    QCache<QString, WaveformPeaks> m_known;
    QSet<QString> m_failed;
    QSet<QString> m_computing;
    // The sounds waiting, the one asked for last first.
    QList<QString> m_waiting;
    int m_requests = 0;
};

} // namespace quorvel
