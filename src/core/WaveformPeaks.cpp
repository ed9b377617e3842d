#include "core/WaveformPeaks.h"

#include "platform/AudioReader.h"
#include "platform/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

using platform::AudioReader;
using platform::SampleBuffer;

// Frames per read: 128 KiB a channel, so a stereo block stays in the processor's cache
// between the decoder writing it and the scan reading it.
constexpr qint64 blockFrames = 32768;

// The most stretches a stream of unknown length is gathered into before neighbours are merged.
constexpr qint64 streamedStretches = 65536;

// The largest absolute value among `count` samples, 0 for none; a NaN never wins a
// comparison, so it counts as silence. Eight running maxima keep the comparisons independent,
// which lets the compiler keep them in vector registers.
float peakOf(const float* samples, qint64 count) {
    float lanes[8] = {};
    qint64 i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int lane = 0; lane < 8; ++lane) {
            const float value = std::fabs(samples[i + lane]);
            lanes[lane] = value > lanes[lane] ? value : lanes[lane];
        }
    }
    float peak = 0;
    for (; i < count; ++i) {
        const float value = std::fabs(samples[i]);
        peak = value > peak ? value : peak;
    }
    for (const float lane : lanes)
        peak = lane > peak ? lane : peak;
    return peak;
}

// The peak over every channel of the frames [from, to) of `block`.
float peakOf(const SampleBuffer& block, qint64 from, qint64 to) {
    float peak = 0;
    for (int c = 0; c < block.channelCount(); ++c)
        peak = std::max(peak, peakOf(block.channel(c) + from, to - from));
    return peak;
}

void clampLevels(std::vector<float>& levels) {
    for (float& level : levels)
        level = std::min(level, 1.0f);
}

// Peaks of a file whose stated length `frames` is exact, straight into their buckets. No
// value when the file ends early after all (a damaged file).
std::optional<std::vector<float>> exactLevels(AudioReader& reader, qint64 frames, qint64 buckets) {
    std::vector<float> levels(static_cast<size_t>(buckets), 0.0f);
    SampleBuffer block(reader.channelCount(), std::min(blockFrames, frames));
    const auto boundary = [&](qint64 bucket) { return bucket * frames / buckets; };
    qint64 bucket = 0;
    qint64 bucketEnd = boundary(1);
    qint64 position = 0;
    while (position < frames) {
        const qint64 got =
            reader.read(block, 0, std::min(block.frameCapacity(), frames - position));
        if (got == 0)
            return std::nullopt;
        qint64 at = 0;
        while (at < got) {
            const qint64 end = std::min(got, bucketEnd - position);
            float& level = levels[static_cast<size_t>(bucket)];
            level = std::max(level, peakOf(block, at, end));
            at = end;
            if (position + at == bucketEnd && bucket + 1 < buckets) {
                ++bucket;
                bucketEnd = boundary(bucket + 1);
            }
        }
        position += got;
    }
    return levels;
}

// Peaks of a file read to its end, whatever length it states: gathered into stretches of
// `grain` frames, two neighbours merged (and the grain doubled) whenever the stretches fill
// up, then shared out into the buckets once the length is known.
std::vector<float> streamedLevels(AudioReader& reader, qint64 buckets, qint64& frames) {
    const qint64 capacity = std::max(streamedStretches, 4 * buckets);
    std::vector<float> stretches;
    stretches.reserve(static_cast<size_t>(capacity));
    qint64 grain = 1;
    float current = 0;    // the peak of the stretch being filled
    qint64 inCurrent = 0; // and its frames so far
    SampleBuffer block(reader.channelCount(), blockFrames);
    frames = 0;
    while (true) {
        const qint64 got = reader.read(block, 0, block.frameCapacity());
        qint64 at = 0;
        while (at < got) {
            const qint64 end = std::min(got, at + grain - inCurrent);
            current = std::max(current, peakOf(block, at, end));
            inCurrent += end - at;
            at = end;
            if (inCurrent < grain)
                continue;
            stretches.push_back(current);
            current = 0;
            inCurrent = 0;
            if (static_cast<qint64>(stretches.size()) == capacity) {
                for (qint64 k = 0; k < capacity / 2; ++k)
                    stretches[size_t(k)] =
                        std::max(stretches[size_t(2 * k)], stretches[size_t(2 * k + 1)]);
                stretches.resize(static_cast<size_t>(capacity / 2));
                grain *= 2;
            }
        }
        frames += got;
        if (got < block.frameCapacity())
            break;
    }
    if (inCurrent > 0)
        stretches.push_back(current);
    if (frames <= buckets)
        return stretches; // never merged: one stretch a frame
    std::vector<float> levels(static_cast<size_t>(buckets), 0.0f);
    for (qint64 b = 0; b < buckets; ++b) {
        const qint64 start = b * frames / buckets;
        const qint64 end = (b + 1) * frames / buckets;
        const auto first = stretches.begin() + start / grain;
        const auto last = stretches.begin() + (end - 1) / grain + 1;
        levels[size_t(b)] = *std::max_element(first, last);
    }
    return levels;
}

} // namespace

WaveformPeaks WaveformPeaks::compute(const QString& path, int buckets) {
    AudioReader reader(path);
    WaveformPeaks peaks;
    peaks.sampleRate = reader.sampleRate();
    const qint64 wanted = std::max(buckets, 1);
    if (reader.seeksExactly()) {
        const qint64 frames = reader.frameCount();
        if (frames == 0)
            return peaks;
        if (auto levels = exactLevels(reader, frames, std::min(wanted, frames))) {
            peaks.levels = std::move(*levels);
            peaks.frames = frames;
            clampLevels(peaks.levels);
            return peaks;
        }
        reader.seek(0);
    }
    peaks.levels = streamedLevels(reader, wanted, peaks.frames);
    clampLevels(peaks.levels);
    return peaks;
}

} // namespace quorvel
