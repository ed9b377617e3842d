#pragma once

#include <QString>
#include <vector>

namespace quorvel {

// The outline of a sound for drawing its waveform: the loudest sample of each of a few hundred
// equal stretches of the file.
struct WaveformPeaks {
    // Per bucket, the largest absolute sample over all channels (0..1, clamped) of an equal
    // share of the file's frames.
    std::vector<float> levels;
    qint64 frames = 0; // the file's length in frames
    int sampleRate = 0;
    static constexpr int defaultBuckets = 400;
    bool isEmpty() const { return levels.empty(); }
    bool operator==(const WaveformPeaks&) const = default;

    // Reads the whole file (platform::AudioReader, in chunks, no whole-file buffer). Throws
    // platform::FileError when it cannot be read.
    //
    // Bucket b holds the frames [b * frames / buckets, (b + 1) * frames / buckets); a file
    // shorter than `buckets` frames gets one bucket per frame, an empty file none. The shares
    // are exact when the file states its length exactly (WAV, AIFF, FLAC). A lossy stream
    // (MP3, Ogg) is only counted as it is decoded: its samples are gathered into at most
    // 65,536 stretches (more for many buckets) of a whole number of frames each, and a
    // bucket takes the stretches that overlap it, so past that many frames a bucket may also
    // reach a few frames into its neighbours, and never misses a peak of its own. A sample
    // that is not a number counts as silence.
    static WaveformPeaks compute(const QString& path, int buckets = defaultBuckets);
};

} // namespace quorvel
