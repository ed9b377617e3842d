#include "core/SilenceTrimmer.h"

#include "platform/AudioReader.h"
#include "platform/AudioWriter.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

namespace quorvel {

namespace {

using platform::AudioReader;
using platform::AudioWriter;
using platform::FileError;
using platform::SampleBuffer;

// The frames from `start` up to, not including, `end`.
struct KeptRange {
    qint64 start = 0;
    qint64 end = 0;
};

bool isLoud(const SampleBuffer& buffer, qint64 frame, float threshold) {
    for (int c = 0; c < buffer.channelCount(); ++c) {
        if (std::abs(buffer.channel(c)[frame]) > threshold)
            return true;
    }
    return false;
}

// The first loud frame among the `frames` first frames of `buffer`.
std::optional<qint64> firstLoud(const SampleBuffer& buffer, qint64 frames, float threshold) {
    for (qint64 i = 0; i < frames; ++i) {
        if (isLoud(buffer, i, threshold))
            return i;
    }
    return std::nullopt;
}

// The last loud frame among the `frames` first frames of `buffer`.
std::optional<qint64> lastLoud(const SampleBuffer& buffer, qint64 frames, float threshold) {
    for (qint64 i = frames - 1; i >= 0; --i) {
        if (isLoud(buffer, i, threshold))
            return i;
    }
    return std::nullopt;
}

// 10 ms of quiet before the first loud frame and 50 ms after the last, in whole frames; all
// of the input when no frame is loud.
KeptRange keptRange(std::optional<qint64> first, std::optional<qint64> last, qint64 frames,
                    int sampleRate) {
    if (!first || !last)
        return {0, frames};
    const auto before = static_cast<qint64>(sampleRate * 0.01);
    const auto after = static_cast<qint64>(sampleRate * 0.05);
    return {std::max<qint64>(*first - before, 0), std::min(*last + after, frames)};
}

// Seconds as C's "%.1f" writes them: rounded from the exact binary value (0.25 is a tie and
// gives "0.2"; Qt's own formatting would give "0.3"), always with a full stop whatever the
// locale.
QString seconds(qint64 frames, int sampleRate) {
    std::array<char, 64> text{};
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(),
                      static_cast<double>(frames) / sampleRate, std::chars_format::fixed, 1);
    return QString::fromLatin1(text.data(), written.ptr - text.data());
}

void report(const TrimOptions& options, const KeptRange& range, qint64 frames, int sampleRate) {
    if (options.report)
        *options.report = TrimReport{frames, range.start, range.end, sampleRate};
}

void logTrim(const KeptRange& range, qint64 frames, int sampleRate) {
    platform::diagnostic(QStringLiteral("Trimming audio: ") + seconds(frames, sampleRate) +
                         QStringLiteral("s -> ") + seconds(range.end - range.start, sampleRate) +
                         QStringLiteral("s (removed ") + seconds(range.start, sampleRate) +
                         QStringLiteral("s from start, ") +
                         seconds(frames - range.end, sampleRate) + QStringLiteral("s from end)"));
}

// A buffer, or no value (after `failureLine`) when its memory cannot be had.
std::unique_ptr<SampleBuffer> makeBuffer(int channels, qint64 frames, const char* failureLine) {
    try {
        return std::make_unique<SampleBuffer>(channels, frames);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    platform::diagnostic(QString::fromLatin1(failureLine));
    return nullptr;
}

void readExactly(AudioReader& reader, SampleBuffer& buffer, qint64 frames) {
    if (reader.read(buffer, 0, frames) != frames)
        throw FileError(QStringLiteral("The audio data ends before its stated length"));
}

// The samples of a first buffer when the input's length is not known yet: 4 Mi samples
// (16 MiB) shared among the channels.
constexpr qint64 firstBufferSamples = qint64(1) << 22;

// Everything up to the end of the input, as one buffer whose frame length is the number of
// frames read. The length a header states is never trusted for memory: a small file can
// claim billions of frames (an Ogg's last page, a WAV arriving through a pipe). The first
// buffer holds the stated length or 16 MiB of samples, whichever is less, and a full buffer
// grows (doubling what has actually been read) only while the reader still delivers frames.
std::unique_ptr<SampleBuffer> readWholeFile(AudioReader& reader, qint64 probeFrames) {
    const int channels = std::max(reader.channelCount(), 1);
    const qint64 stated = reader.frameCount();
    const qint64 firstFrames = std::max<qint64>(firstBufferSamples / channels, 1);
    const qint64 capacity = stated > 0 ? std::min(stated, firstFrames) : firstFrames;
    auto buffer = makeBuffer(channels, capacity, "Failed to create audio buffer");
    auto probe = makeBuffer(channels, probeFrames, "Failed to create audio buffer");
    if (!buffer || !probe)
        return nullptr;
    qint64 length = reader.read(*buffer, 0, buffer->frameCapacity());
    while (length == buffer->frameCapacity()) {
        const qint64 more = reader.read(*probe, 0, probeFrames);
        if (more == 0)
            break;
        auto larger = makeBuffer(channels, length * 2 + more, "Failed to create audio buffer");
        if (!larger)
            return nullptr;
        for (int c = 0; c < channels; ++c) {
            std::copy_n(buffer->channel(c), length, larger->channel(c));
            std::copy_n(probe->channel(c), more, larger->channel(c) + length);
        }
        buffer = std::move(larger);
        length += more;
        length += reader.read(*buffer, length, buffer->frameCapacity() - length);
    }
    buffer->setFrameLength(length);
    return buffer;
}

AudioWriter replaceOutput(const QString& path, const AudioReader& reader,
                          const TrimOptions& options) {
    // Writing truncates a file that stays in place.
    if (!options.intoExistingOutput && QFile::exists(path))
        QFile::remove(path);
    return AudioWriter(path, reader.sampleRate(), reader.channelCount());
}

std::optional<QUrl> trimWholeFile(AudioReader& reader, const QUrl& to, float threshold,
                                  const TrimOptions& options) {
    const auto input = readWholeFile(reader, std::max<qint64>(options.blockFrames, 1));
    if (!input)
        return std::nullopt;
    const qint64 frames = input->frameLength();
    const KeptRange range =
        keptRange(firstLoud(*input, frames, threshold), lastLoud(*input, frames, threshold), frames,
                  reader.sampleRate());
    if (range.start >= range.end) {
        platform::diagnostic(QStringLiteral("No audio above threshold found, keeping original"));
        return std::nullopt;
    }
    logTrim(range, frames, reader.sampleRate());
    const qint64 kept = range.end - range.start;
    const auto output = makeBuffer(reader.channelCount(), kept, "Failed to create trimmed buffer");
    if (!output)
        return std::nullopt;
    output->setFrameLength(kept);
    for (int c = 0; c < reader.channelCount(); ++c)
        std::copy_n(input->channel(c) + range.start, kept, output->channel(c));
    AudioWriter writer = replaceOutput(to.toLocalFile(), reader, options);
    writer.write(*output, 0, kept);
    writer.close();
    report(options, range, frames, reader.sampleRate());
    return to;
}

std::optional<QUrl> trimBlockwise(AudioReader& reader, const QUrl& to, float threshold,
                                  const TrimOptions& options) {
    const qint64 blockFrames = std::max<qint64>(options.blockFrames, 1);
    const auto block =
        makeBuffer(reader.channelCount(), blockFrames, "Failed to create audio buffer");
    if (!block)
        return std::nullopt;
    const qint64 frames = reader.frameCount();

    std::optional<qint64> first;
    for (qint64 position = 0; position < frames && !first; position += blockFrames) {
        const qint64 count = std::min(blockFrames, frames - position);
        readExactly(reader, *block, count);
        if (const auto found = firstLoud(*block, count, threshold))
            first = position + *found;
    }
    // The backward scan stops at the first loud frame at the latest, so a stem that is loud
    // throughout is read only at its two ends.
    std::optional<qint64> last;
    for (qint64 position = frames; first && !last;) {
        const qint64 count = std::min(blockFrames, position - *first);
        position -= count;
        reader.seek(position);
        readExactly(reader, *block, count);
        if (const auto found = lastLoud(*block, count, threshold))
            last = position + *found;
    }

    const KeptRange range = keptRange(first, last, frames, reader.sampleRate());
    if (range.start >= range.end) {
        platform::diagnostic(QStringLiteral("No audio above threshold found, keeping original"));
        return std::nullopt;
    }
    logTrim(range, frames, reader.sampleRate());
    AudioWriter writer = replaceOutput(to.toLocalFile(), reader, options);
    reader.seek(range.start);
    for (qint64 position = range.start; position < range.end; position += blockFrames) {
        const qint64 count = std::min(blockFrames, range.end - position);
        readExactly(reader, *block, count);
        writer.write(*block, 0, count);
    }
    writer.close();
    report(options, range, frames, reader.sampleRate());
    return to;
}

} // namespace

WholeAudio readWholeAudio(const QString& path) {
    AudioReader reader(path);
    return {readWholeFile(reader, TrimOptions{}.blockFrames), reader.sampleRate()};
}

std::optional<QUrl> trimSilence(const QUrl& from, const QUrl& to, float silenceThreshold) {
    return trimSilence(from, to, silenceThreshold, TrimOptions{});
}

std::optional<QUrl> trimSilence(const QUrl& from, const QUrl& to, float silenceThreshold,
                                const TrimOptions& options) {
    try {
        AudioReader reader(from.toLocalFile());
        if (options.wholeFile || !reader.seeksExactly())
            return trimWholeFile(reader, to, silenceThreshold, options);
        return trimBlockwise(reader, to, silenceThreshold, options);
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error trimming silence: ") + failure.description());
        return std::nullopt;
    }
}

} // namespace quorvel
