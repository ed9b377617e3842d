#include "core/WaveformPeaks.h"
#include "core/PeakCache.h"
#include "platform/Failure.h"
#include "support/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace quorvel;
using namespace quorvel::test;

// Failures show peaks as their numbers.
namespace quorvel {
static void PrintTo(const WaveformPeaks& peaks, std::ostream* out) {
    *out << peaks.frames << " frames at " << peaks.sampleRate << " Hz, " << peaks.levels.size()
         << " levels:";
    for (size_t b = 0; b < std::min<size_t>(peaks.levels.size(), 12); ++b)
        *out << ' ' << peaks.levels[b];
    if (peaks.levels.size() > 12)
        *out << " ...";
}
} // namespace quorvel

namespace {

std::filesystem::path fsPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// `frames` frames of `floor` on `channels` channels with single samples set, as (frame,
// channel, value).
struct Sample {
    qint64 frame;
    int channel;
    float value;
};
AudioData signal(int channels, qint64 frames, std::initializer_list<Sample> samples,
                 float floor = 0.0f) {
    AudioData audio = AudioData::constant(48000, channels, frames, floor);
    for (const Sample& sample : samples)
        audio.channels[size_t(sample.channel)][size_t(sample.frame)] = sample.value;
    return audio;
}

// A stereo file of `frames` frames over a quiet floor of 0.01, with one spike in the middle of
// each of the 400 equal shares: (b + 1) / 400 in share b, on the left channel in even shares
// and the right in odd ones, negative in every third.
AudioData spikes(qint64 frames) {
    AudioData audio = AudioData::constant(48000, 2, frames, 0.01f);
    for (int b = 0; b < 400; ++b) {
        const qint64 middle = (2 * b + 1) * frames / 800;
        const float value = float(b + 1) / 400 * (b % 3 == 0 ? -1.0f : 1.0f);
        audio.channels[size_t(b % 2)][size_t(middle)] = value;
    }
    return audio;
}

std::vector<float> spikeLevels() {
    std::vector<float> levels;
    for (int b = 0; b < 400; ++b)
        levels.push_back(std::max(0.01f, float(b + 1) / 400));
    return levels;
}

struct PeaksCase {
    const char* name;
    std::function<AudioData()> audio;
    SampleFormat format;
    int buckets;
    qint64 frames;
    std::vector<float> levels;
};

TEST(WaveformPeaks, TheLoudestSampleOfEachEqualShare) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    std::vector<float> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back(float(i + 1) / 200);
    std::vector<float> overload(400, 0.0f);
    overload[0] = 1;
    overload[1] = 1;
    overload[3] = 0.25f;

    const PeaksCase cases[] = {
        {"silence", [] { return AudioData::constant(48000, 2, 48000); }, SampleFormat::float32, 400,
         48000, std::vector<float>(400, 0.0f)},
        {"full-scale square",
         [] {
             AudioData audio = AudioData::constant(48000, 1, 48000);
             for (size_t i = 0; i < 48000; ++i)
                 audio.channels[0][i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
             return audio;
         },
         SampleFormat::float32, 400, 48000, std::vector<float>(400, 1.0f)},
        // Fewer frames than buckets: one bucket a frame.
        {"short",
         [] {
             AudioData audio = AudioData::constant(48000, 1, 100);
             for (size_t i = 0; i < 100; ++i)
                 audio.channels[0][i] = float(i + 1) / 200 * (i % 2 == 0 ? 1.0f : -1.0f);
             return audio;
         },
         SampleFormat::float32, 400, 100, ramp},
        // Many blocks of reading, a length that 400 does not divide, both channels.
        {"long stereo", [] { return spikes(400 * 1203 + 17); }, SampleFormat::float32, 400,
         400 * 1203 + 17, spikeLevels()},
        {"flac",
         [] { return spikes(400 * 150 + 3); },
         SampleFormat::flac16,
         400,
         400 * 150 + 3,
         {}},
        {"sixteen-bit mono",
         [] {
             return signal(1, 1000, {{10, 0, -0.5f}, {999, 0, 0.25f}});
         },
         SampleFormat::pcm16,
         4,
         1000,
         {0.5f, 0, 0, 0.25f}},
        // Beyond full scale is clamped; a sample that is not a number is silence.
        {"overload",
         [] {
             return signal(1, 400, {{0, 0, 1.5f}, {1, 0, -infinity}, {2, 0, nan}, {3, 0, 0.25f}});
         },
         SampleFormat::float32, 400, 400, overload},
        {"empty",
         [] { return AudioData::constant(44100, 2, 0); },
         SampleFormat::float32,
         400,
         0,
         {}},
    };
    QTemporaryDir dir;
    for (const PeaksCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name).replace(u' ', u'-'));
        const AudioData audio = row.audio();
        writeAudio(path, audio, row.format);
        const WaveformPeaks peaks = WaveformPeaks::compute(path, row.buckets);
        EXPECT_EQ(peaks.frames, row.frames);
        EXPECT_EQ(peaks.sampleRate, audio.sampleRate);
        // 16-bit samples keep the spikes' levels to within a step or two.
        const std::vector<float> expected =
            row.format == SampleFormat::flac16 ? spikeLevels() : row.levels;
        const float tolerance = row.format == SampleFormat::float32 ? 0.0f : 2.0f / 32768;
        ASSERT_EQ(peaks.levels.size(), expected.size());
        for (size_t b = 0; b < expected.size(); ++b) {
            EXPECT_NEAR(peaks.levels[b], expected[b], tolerance) << "bucket " << b;
        }
        EXPECT_EQ(peaks.isEmpty(), expected.empty());
    }
}

// Lossy streams are read to their end, however long they say they are: the same peaks as the
// decoded samples stored exactly, and past 65,536 frames a bucket may take its neighbours'
// edges but never loses its own peak.
TEST(WaveformPeaks, LossyStreamsFollowTheirDecodedSamples) {
    QTemporaryDir dir;
    for (const SampleFormat format : {SampleFormat::oggVorbis, SampleFormat::mp3}) {
        for (const qint64 frames : {40000, 200000}) {
            SCOPED_TRACE(testing::Message() << int(format) << " " << frames);
            AudioData audio = AudioData::constant(44100, 2, frames);
            for (qint64 i = 0; i < frames; ++i) {
                const double envelope = double(i % 30000) / 30000;
                audio.channels[size_t(i % 2)][size_t(i)] =
                    float(0.8 * envelope * std::sin(i * 0.05));
            }
            const QString lossy = dir.filePath(QStringLiteral("stream"));
            writeAudio(lossy, audio, format);
            const auto decoded = readAudio(lossy);
            ASSERT_TRUE(decoded);
            const QString exact = dir.filePath(QStringLiteral("decoded.wav"));
            writeAudio(exact, decoded->audio);

            const WaveformPeaks streamed = WaveformPeaks::compute(lossy);
            const WaveformPeaks reference = WaveformPeaks::compute(exact);
            EXPECT_EQ(streamed.frames, decoded->audio.frames());
            if (frames < 65536) {
                EXPECT_EQ(streamed, reference);
                continue;
            }
            ASSERT_EQ(streamed.levels.size(), reference.levels.size());
            for (size_t b = 0; b < reference.levels.size(); ++b) {
                float around = reference.levels[b];
                if (b > 0)
                    around = std::max(around, reference.levels[b - 1]);
                if (b + 1 < reference.levels.size())
                    around = std::max(around, reference.levels[b + 1]);
                EXPECT_GE(streamed.levels[b], reference.levels[b]) << "bucket " << b;
                EXPECT_LE(streamed.levels[b], around) << "bucket " << b;
            }
        }
    }
}

TEST(WaveformPeaks, AFileThatIsNoAudioThrows) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.wav"));
    writeBytes(garbage, QByteArray(4096, 'x'));
    EXPECT_THROW(WaveformPeaks::compute(garbage), platform::FileError);
    EXPECT_THROW(WaveformPeaks::compute(dir.filePath(QStringLiteral("missing.wav"))),
                 platform::FileError);
}

class PeakCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("cache/peaks"));
    QString sound = dir.filePath(QStringLiteral("stem.wav"));
    PeakCache cache{folder};

    void SetUp() override { writeAudio(sound, spikes(48000)); }

    // Puts bytes into the sound that are no audio, keeping its size and modification time:
    // only an entry can give its peaks then.
    void spoilKeepingTheStamp() const {
        const auto modified = std::filesystem::last_write_time(fsPath(sound));
        writeBytes(sound, QByteArray(fileBytes(sound).size(), 'x'));
        std::filesystem::last_write_time(fsPath(sound), modified);
    }
};

TEST_F(PeakCacheTest, ASecondAskIsAnsweredFromTheEntry) {
    const WaveformPeaks first = cache.peaks(sound);
    EXPECT_EQ(first, WaveformPeaks::compute(sound));
    EXPECT_TRUE(QFile::exists(cache.entryPath(sound)));
    spoilKeepingTheStamp();
    EXPECT_EQ(cache.peaks(sound), first);
    // By any spelling of the path, and from another cache on the same folder.
    EXPECT_EQ(PeakCache(folder).peaks(dir.filePath(QStringLiteral("./stem.wav"))), first);
}

TEST_F(PeakCacheTest, AChangedSoundIsReadAgain) {
    cache.peaks(sound);
    const auto modified = std::filesystem::last_write_time(fsPath(sound));
    // The same size, another time.
    writeAudio(sound, AudioData::constant(48000, 2, 48000, 0.5f));
    std::filesystem::last_write_time(fsPath(sound), modified + std::chrono::seconds(1));
    EXPECT_EQ(cache.peaks(sound).levels, std::vector<float>(400, 0.5f));

    // The first time, another size.
    writeAudio(sound, AudioData::constant(48000, 1, 1000, 0.25f));
    std::filesystem::last_write_time(fsPath(sound), modified);
    EXPECT_EQ(cache.peaks(sound).levels, std::vector<float>(400, 0.25f));

    // Another bucket count is another entry's worth.
    EXPECT_EQ(PeakCache(folder, 10).peaks(sound).levels, std::vector<float>(10, 0.25f));
    spoilKeepingTheStamp();
    EXPECT_EQ(PeakCache(folder, 10).peaks(sound).levels, std::vector<float>(10, 0.25f));
}

TEST_F(PeakCacheTest, ADamagedOrForeignEntryIsReadAgainAndRewritten) {
    const WaveformPeaks peaks = cache.peaks(sound);
    const QString entry = cache.entryPath(sound);
    const QByteArray whole = fileBytes(entry);

    // The entry of another sound of the same size and time (in place of this one's, as when
    // two paths hash alike).
    const QString other = dir.filePath(QStringLiteral("other.wav"));
    writeAudio(other, AudioData::constant(48000, 2, 48000, 0.5f));
    std::filesystem::last_write_time(fsPath(other),
                                     std::filesystem::last_write_time(fsPath(sound)));
    ASSERT_NE(cache.peaks(other), peaks);
    const QByteArray foreign = fileBytes(cache.entryPath(other));

    QByteArray flipped = whole;
    flipped[flipped.size() - 100] = char(flipped[flipped.size() - 100] ^ 0x01);
    const std::pair<const char*, QByteArray> damages[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"one bit flipped in the levels", flipped},
        {"garbage of the same length", QByteArray(whole.size(), '\x3f')},
        {"empty", QByteArray()},
        {"another sound's", foreign},
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        writeBytes(entry, bytes);
        EXPECT_EQ(cache.peaks(sound), peaks);
        EXPECT_EQ(fileBytes(entry), whole);
    }
}

TEST_F(PeakCacheTest, AFolderThatCannotBeWrittenStillGivesPeaks) {
    // A file where the folder would be: no folder can be made there, whoever runs the test.
    writeBytes(dir.filePath(QStringLiteral("blocked")), "a file");
    for (const QString& blocked :
         {dir.filePath(QStringLiteral("blocked")), dir.filePath(QStringLiteral("blocked/peaks"))}) {
        SCOPED_TRACE(blocked.toStdString());
        const PeakCache unwritable(blocked);
        EXPECT_EQ(unwritable.peaks(sound), WaveformPeaks::compute(sound));
    }
}

TEST_F(PeakCacheTest, AnUnreadableSoundThrowsAndLeavesNoEntry) {
    writeBytes(sound, "not audio");
    EXPECT_THROW(cache.peaks(sound), platform::FileError);
    EXPECT_FALSE(QFile::exists(cache.entryPath(sound)));
}

TEST(PeakCacheFolder, UnderTheUsersCacheFolder) {
    ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", "/tmp/somewhere/cache");
    EXPECT_EQ(PeakCache::defaultFolder(), QStringLiteral("/tmp/somewhere/cache/Quorvel/peaks"));
    environment.unset("XDG_CACHE_HOME");
    EXPECT_EQ(PeakCache::defaultFolder(),
              QDir::homePath() + QStringLiteral("/.cache/Quorvel/peaks"));
}

} // namespace
