/*
 * Cuts the stems of one mix into loops of equal length and measures the beat of sounds.
 * makeLoopStems reads the stems whole, makes one plan for them together, and stretches and writes
 * each on a background task of its own; unless every loop succeeds, none is kept. Beat analysis
 * reads a single channel through MonoAudio, which BufferMono serves from memory and FileSum by
 * decoding and adding files in blocks.
 */
#include "core/LoopStems.h"

#include "core/SilenceTrimmer.h"
#include "platform/AudioReader.h"
#include "platform/AudioWriter.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QFile>
#include <QList>
#include <QScopeGuard>
#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

using platform::SampleBuffer;

// The file read whole; throws `platform::FileError` when it cannot be read or memory runs out.
WholeAudio readStem(const QString& path) {
    WholeAudio audio = readWholeAudio(path);
    if (!audio.samples)
        throw platform::FileError(QStringLiteral("not enough memory to read ") + path);
    if (audio.samples->frameLength() == 0)
        throw platform::FileError(path + QStringLiteral(" holds no audio frames"));
    return audio;
}

void writeLoop(const QString& path, const SampleBuffer& loop, int sampleRate) {
    QFile::remove(path);
    platform::AudioWriter writer(path, sampleRate, loop.channelCount());
    // The whole file is the loop.
    writer.setLoop(0, loop.frameLength());
    writer.write(loop, 0, loop.frameLength());
    writer.close();
}

} // namespace

// Adds without scaling or clipping, over the shorter of the two lengths. A mono source goes into
// both channels of a stereo target, surplus source channels are dropped, and the source needs at
// least one channel.
void mixInto(SampleBuffer& into, const SampleBuffer& from) {
    const qint64 frames = std::min(into.frameLength(), from.frameLength());
    for (int c = 0; c < into.channelCount(); ++c) {
        const float* source = from.channel(std::min(c, from.channelCount() - 1));
        float* target = into.channel(c);
        for (qint64 i = 0; i < frames; ++i)
            target[i] += source[i];
    }
}

namespace {

// Adds the frames [from, from + count) of the first `partChannels` channels of `audio` into
// `target` as `channels` channels summed: a part with fewer channels counts its last one for
// the rest, as `mixInto` does.
void addChannels(float* target, const SampleBuffer& audio, int partChannels, qint64 from,
                 qint64 count, int channels) {
    // The target must hold zeros or an earlier sum. A mono part in a stereo sum adds each sample
    // twice, and averageChannels then halves it, so it keeps its level.
    for (int c = 0; c < channels; ++c) {
        const float* samples = audio.channel(std::min(c, partChannels - 1)) + from;
        for (qint64 f = 0; f < count; ++f)
            target[f] += samples[f];
    }
}

// Turns the sums of `channels` channels into their mean.
void averageChannels(float* target, qint64 count, int channels) {
    if (channels <= 1)
        return;
    const float scale = 1.0F / static_cast<float>(channels);
    for (qint64 f = 0; f < count; ++f)
        target[f] *= scale;
}

// Audio in memory read as one channel.
class BufferMono : public MonoAudio {
public:
    BufferMono(const SampleBuffer& audio, int sampleRate)
        : m_audio(audio)
        , m_sampleRate(sampleRate) {}
    int sampleRate() const override { return m_sampleRate; }
    void rewind() override { m_position = 0; }
    qint64 read(float* target, qint64 frames) override {
        const qint64 count = std::clamp<qint64>(m_audio.frameLength() - m_position, 0, frames);
        std::fill(target, target + count, 0.0F);
        const int channels = m_audio.channelCount();
        addChannels(target, m_audio, channels, m_position, count, channels);
        averageChannels(target, count, channels);
        m_position += count;
        return count;
    }

private:
    const SampleBuffer& m_audio;
    int m_sampleRate;
    qint64 m_position = 0;
};

// The sum of audio files of one rate (the stems of a mix add up to that mix) as one channel,
// decoded block by block as it is read. It lasts as long as the first file; the channels of
// the others are taken as `mixInto` takes them.
class FileSum : public MonoAudio {
public:
    // Needs at least one file, which measureBeats checks. Rates must agree because frames are
    // added by position, with no resampling.
    explicit FileSum(const QList<QUrl>& files) {
        for (const QUrl& file : files) {
            m_readers.push_back(std::make_unique<platform::AudioReader>(file.toLocalFile()));
            if (m_readers.back()->sampleRate() != m_readers.front()->sampleRate())
                throw platform::FileError(QStringLiteral("the stems differ in sample rate"));
        }
        m_channels = std::max(1, m_readers.front()->channelCount());
        m_ended.assign(m_readers.size(), false);
    }

    int sampleRate() const override { return m_readers.front()->sampleRate(); }
    void rewind() override {
        for (const auto& reader : m_readers)
            reader->seek(0);
        // Without this a file that had ended would stay silent after the rewind.
        m_ended.assign(m_readers.size(), false);
    }
    qint64 read(float* target, qint64 frames) override {
        qint64 done = 0;
        // A request for 40,000 frames is read as 16,384, 16,384 and 7,232; an empty block means
        // the first file is at its end.
        while (done < frames) {
            const qint64 count = readBlock(target + done, std::min(frames - done, blockFrames));
            if (count == 0)
                break;
            done += count;
        }
        return done;
    }

private:
    static constexpr qint64 blockFrames = 16384;

    qint64 readBlock(float* target, qint64 frames) {
        qint64 length = 0;
        std::fill(target, target + frames, 0.0F);
        for (std::size_t i = 0; i < m_readers.size(); ++i) {
            platform::AudioReader& reader = *m_readers[i];
            // One block serves all readers and grows to the widest, so it can have more channels
            // than the current reader; addChannels is therefore told the reader's own count and
            // leaves stale channels alone.
            if (!m_block || m_block->channelCount() < reader.channelCount())
                m_block =
                    std::make_unique<SampleBuffer>(std::max(1, reader.channelCount()), blockFrames);
            // The first file sets the length of the block, and the others are asked for no more.
            // With files of 20,000 and 18,000 frames read in full blocks, the second block takes
            // 3,616 from the first and 1,616 from the second, which is then marked ended and adds
            // nothing more.
            const qint64 count =
                m_ended[i] ? 0 : reader.read(*m_block, 0, i == 0 ? frames : length);
            m_ended[i] = count < (i == 0 ? frames : length);
            if (i == 0)
                length = count;
            addChannels(target, *m_block, std::max(1, reader.channelCount()), 0, count, m_channels);
        }
        // Divided by channels and not by files, because the sum of the stems is what is measured.
        averageChannels(target, length, m_channels);
        return length;
    }

    std::vector<std::unique_ptr<platform::AudioReader>> m_readers;
    std::vector<bool> m_ended;
    std::unique_ptr<SampleBuffer> m_block;
    int m_channels = 1;
};

} // namespace

std::optional<BeatGrid> analyseBeats(const SampleBuffer& audio, int sampleRate,
                                     double expectedBpm) {
    BufferMono mono(audio, sampleRate);
    return analyseBeats(mono, expectedBpm);
}

// A tempo that cannot be measured gives a diagnostic and no value; a platform::Failure does not
// reach the caller.
std::optional<BeatGrid> measureBeats(const QList<QUrl>& files, double expectedBpm) {
    try {
        if (files.isEmpty())
            return std::nullopt;
        FileSum sum(files);
        auto grid = analyseBeats(sum, expectedBpm);
        if (!grid)
            platform::diagnostic(QStringLiteral("No steady beat found in the generated sound"));
        return grid;
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error measuring the tempo: ") + failure.description());
        return std::nullopt;
    }
}

LoopStems makeLoopStems(const QMap<StemType, QUrl>& stems, const BeatGrid& mixGrid, double askedBpm,
                        const std::stop_token& stop) {
    LoopStems result;
    try {
        std::vector<std::pair<StemType, WholeAudio>> audio;
        for (auto it = stems.begin(); it != stems.end(); ++it)
            audio.emplace_back(it.key(), readStem(it.value().toLocalFile()));
        if (audio.empty())
            return result;
        const int sampleRate = audio.front().second.sampleRate;
        qint64 shortest = audio.front().second.samples->frameLength();
        for (const auto& [stem, whole] : audio) {
            if (whole.sampleRate != sampleRate)
                throw platform::FileError(QStringLiteral("the stems differ in sample rate"));
            shortest = std::min(shortest, whole.samples->frameLength());
        }
        // The shortest stem sets the limit, so the loop fits all of them. For a mix at 100 bpm
        // asked at 120, 30 s shrink to 25 s; a first downbeat at 0.6 s moves to 0.5 s, and the
        // remaining 24.5 s hold 12 whole bars of 2 s if the beats go on to the end.
        const auto plan = planLoop(mixGrid, askedBpm, sampleRate, shortest);
        if (!plan) {
            result.failure = QStringLiteral("not one whole bar fits in the sound");
            return result;
        }
        platform::throwIfStopped(stop);

        // One task per stem; each holds its stem, its loop and the stretcher's state, and
        // reads the stems and the plan of this frame: all of them end before it does.
        QList<platform::BackgroundTasks::Started<void>> tasks;
        // Declared after tasks, so it waits before anything is destroyed when an exception leaves
        // the block; the tasks use audio, plan and sampleRate by reference.
        const auto waitForTasks =
            qScopeGuard([&tasks] { platform::BackgroundTasks::waitForAll(tasks); });
        for (const auto& [stem, whole] : audio) {
            const QString path = stems.value(stem).toLocalFile() + QStringLiteral(".loop.wav");
            // Entered before the task starts, so that the clean-up finds a half-written file too.
            // The frame count is the source stem's, not the loop's.
            result.stems.insert(stem, {path, whole.samples->frameLength(), sampleRate});
            tasks.append(platform::BackgroundTasks::run(
                [&, path, samples = whole.samples.get()](std::stop_token) {
                    writeLoop(path, makeLoop(*samples, sampleRate, *plan), sampleRate);
                }));
        }
        platform::BackgroundTasks::waitForAll(tasks);
        // The first failure, in the order of the stems.
        for (const auto& task : std::as_const(tasks))
            task.result();
        // The tasks ignore their stop token, so a stop asked for while they run takes effect here,
        // after they have all ended.
        platform::throwIfStopped(stop);
        // Set last: a missing plan is how the check after the handlers knows that the loops must
        // be removed.
        result.plan = plan;
    } catch (const platform::Cancelled&) {
        // Rethrowing skips the clean-up at the end, so the files are removed here.
        for (const LoopStem& loop : std::as_const(result.stems))
            QFile::remove(loop.path);
        throw;
    } catch (const platform::Failure& failure) {
        result.failure = failure.description();
    } catch (const std::bad_alloc&) {
        result.failure = QStringLiteral("not enough memory");
    }
    if (!result.plan) {
        for (const LoopStem& loop : std::as_const(result.stems))
            QFile::remove(loop.path);
        result.stems.clear();
    }
    return result;
}

} // namespace quorvel
