#pragma once

#include "core/WaveformPeaks.h"

#include <QString>

namespace quorvel {

// The waveform peaks of sounds kept on disk, so that a sound is read through once, not every
// time the program starts: one small file per sound in a folder of its own, named after a
// hash of the sound's absolute path. An entry holds the path, the size and modification time
// the sound had when it was read, the peaks, and a checksum over all of it; it counts only
// while the sound still has that size and time and the checksum holds, so a changed sound, a
// damaged entry or another sound hashing to the same name is read afresh and its entry
// rewritten.
//
// A value: it holds only its folder and the bucket count, so a copy can go to a worker, and
// `peaks` may run on several threads at once.
class PeakCache {
public:
    explicit PeakCache(QString folder, int buckets = WaveformPeaks::defaultBuckets);

    // $XDG_CACHE_HOME/Quorvel/peaks, or ~/.cache/Quorvel/peaks without it.
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }
    // The file that keeps the entry of the sound at `path`.
    QString entryPath(const QString& path) const;

    // The peaks of the sound at `path`: its entry when that still holds, else computed from
    // the sound and stored (replacing the entry atomically). Blocks; call it on a worker.
    // Throws platform::FileError when the sound cannot be read; a folder that cannot be
    // written only means nothing is stored.
    WaveformPeaks peaks(const QString& path) const;

private:
    QString m_folder;
    int m_buckets;
};

} // namespace quorvel
