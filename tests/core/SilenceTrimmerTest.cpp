#include "core/SilenceTrimmer.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Silence (or a quiet `floor`) with the given samples set, as (frame, channel, value).
struct Sample {
    qint64 frame;
    int channel;
    float value;
};
AudioData signal(int sampleRate, int channels, qint64 frames, std::initializer_list<Sample> samples,
                 float floor = 0.0f) {
    AudioData audio = AudioData::constant(sampleRate, channels, frames, floor);
    for (const Sample& sample : samples)
        audio.channels[size_t(sample.channel)][size_t(sample.frame)] = sample.value;
    return audio;
}

// Loud (0.5) on every channel from `first` to `last`, both included.
AudioData loudSpan(int sampleRate, int channels, qint64 frames, qint64 first, qint64 last) {
    AudioData audio = AudioData::constant(sampleRate, channels, frames);
    for (auto& samples : audio.channels)
        std::fill(samples.begin() + first, samples.begin() + last + 1, 0.5f);
    return audio;
}

// The kept range computed straight from the decoded samples, for lossy inputs whose decoded
// samples are not known in advance.
std::pair<qint64, qint64> referenceRange(const AudioData& audio, float threshold) {
    std::optional<qint64> first;
    std::optional<qint64> last;
    for (qint64 i = 0; i < audio.frames(); ++i) {
        for (const auto& samples : audio.channels) {
            if (std::abs(samples[size_t(i)]) > threshold) {
                first = first.value_or(i);
                last = i;
            }
        }
    }
    if (!first)
        return {0, audio.frames()};
    return {std::max<qint64>(*first - qint64(audio.sampleRate * 0.01), 0),
            std::min<qint64>(*last + qint64(audio.sampleRate * 0.05), audio.frames())};
}

struct TrimCase {
    const char* name;
    std::function<AudioData()> input;
    SampleFormat format = SampleFormat::float32;
    // The kept frames, or no value when nothing is written; computed from the decoded input
    // when `fromDecoded`.
    std::optional<std::pair<qint64, qint64>> kept;
    const char* line = nullptr; // the one diagnostic line, when the case pins it
    bool fromDecoded = false;
};

void PrintTo(const TrimCase& trimCase, std::ostream* out) {
    *out << trimCase.name;
}

class TrimSilence : public ::testing::TestWithParam<TrimCase> {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_P(TrimSilence, KeepsTheMarginsAroundTheLoudFrames) {
    const TrimCase& trimCase = GetParam();
    const bool wav = trimCase.format != SampleFormat::flac16 &&
                     trimCase.format != SampleFormat::oggVorbis &&
                     trimCase.format != SampleFormat::mp3;
    const QString input = path(wav ? "stem.wav" : "stem.audio");
    const QString output = path("trimmed.wav");
    writeAudio(input, trimCase.input(), trimCase.format);
    const QByteArray inputBytes = fileBytes(input);
    const auto decoded = readAudio(input);
    ASSERT_TRUE(decoded);
    const auto kept = trimCase.fromDecoded ? referenceRange(decoded->audio, 0.01f) : trimCase.kept;

    const CapturedDiagnostics diagnostics;
    const auto result = trimSilence(QUrl::fromLocalFile(input), QUrl::fromLocalFile(output));

    EXPECT_EQ(fileBytes(input), inputBytes) << "the input is never changed";
    const QStringList lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    if (trimCase.line) {
        EXPECT_EQ(lines.first(), QString::fromUtf8(trimCase.line));
    }
    if (!kept) {
        EXPECT_FALSE(result);
        EXPECT_FALSE(QFile::exists(output));
        return;
    }
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Trimming audio: ")));
    ASSERT_EQ(result, QUrl::fromLocalFile(output));
    const auto written = readAudio(output);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->format, floatWavFormat());
    const auto [start, end] = *kept;
    EXPECT_EQ(written->audio, decoded->audio.slice(start, end))
        << "expected frames " << start << " to " << end << ", got " << written->audio.frames();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSilence,
    ::testing::Values(
        // 10 s at 48 kHz, silent for the first 2 s and the last 3 s: 95,520 frames are cut at
        // the start, 141,601 at the end (480 quiet frames stay before, 2,399 after).
        TrimCase{"TwoAndThreeSecondsOfSilence",
                 [] { return loudSpan(48000, 1, 480000, 96000, 480000 - 144001); },
                 SampleFormat::float32, std::pair<qint64, qint64>{95520, 480000 - 141601},
                 "Trimming audio: 10.0s -> 5.1s (removed 2.0s from start, 3.0s from end)"},
        TrimCase{"LogLineFigures",
                 [] {
                     return signal(48000, 1, 1440000, {{48480, 0, 0.5f}, {1367999, 0, -0.5f}});
                 },
                 SampleFormat::float32, std::pair<qint64, qint64>{48000, 1370399},
                 "Trimming audio: 30.0s -> 27.5s (removed 1.0s from start, 1.5s from end)"},
        // 0.01 itself is not loud, 0.0101 is, and so is -0.02.
        TrimCase{
            "ThresholdBoundary",
            [] {
                return signal(
                    1000, 1, 10000,
                    {{100, 0, 0.01f}, {1000, 0, 0.0101f}, {5000, 0, -0.02f}, {9000, 0, 0.01f}});
            },
            SampleFormat::float32, std::pair<qint64, qint64>{990, 5050}},
        TrimCase{"OnlyTheRightChannelLoud",
                 [] {
                     return signal(1000, 2, 6000, {{3000, 1, 0.3f}, {4000, 1, 0.3f}});
                 },
                 SampleFormat::float32, std::pair<qint64, qint64>{2990, 4050}},
        TrimCase{"LoudFirstAndLastSamples",
                 [] {
                     return signal(1000, 1, 2000, {{0, 0, 0.5f}, {1999, 0, 0.5f}});
                 },
                 SampleFormat::float32, std::pair<qint64, qint64>{0, 2000}},
        TrimCase{"MarginsClampedAtBothEnds",
                 [] {
                     return signal(1000, 2, 2000, {{5, 0, 0.5f}, {1980, 1, 0.5f}});
                 },
                 SampleFormat::float32, std::pair<qint64, qint64>{0, 2000}},
        // 22,050 x 0.05 = 1,102.5: the whole part is kept after the last loud frame.
        TrimCase{"WholeFramesOfTheMargins",
                 [] {
                     return signal(22050, 1, 22050, {{5000, 0, 0.5f}, {10000, 0, 0.5f}});
                 },
                 SampleFormat::float32, std::pair<qint64, qint64>{4780, 11102}},
        TrimCase{"AllSilentWrittenWhole", [] { return signal(1000, 2, 3000, {}, 0.005f); },
                 SampleFormat::float32, std::pair<qint64, qint64>{0, 3000},
                 "Trimming audio: 3.0s -> 3.0s (removed 0.0s from start, 0.0s from end)"},
        // A quarter second is a tie at one decimal: C's "%.1f" gives "0.2", not "0.3".
        TrimCase{"HalfTenthsRoundAsC", [] { return signal(1000, 1, 250, {}, 0.005f); },
                 SampleFormat::float32, std::pair<qint64, qint64>{0, 250},
                 "Trimming audio: 0.2s -> 0.2s (removed 0.0s from start, 0.0s from end)"},
        TrimCase{"ZeroFrames", [] { return signal(48000, 2, 0, {}); }, SampleFormat::float32,
                 std::nullopt, "No audio above threshold found, keeping original"},
        TrimCase{"SixteenBitInput", [] { return loudSpan(1000, 1, 4000, 1000, 1999); },
                 SampleFormat::pcm16, std::pair<qint64, qint64>{990, 2049}},
        TrimCase{"TwentyFourBitInput", [] { return loudSpan(1000, 2, 4000, 1000, 1999); },
                 SampleFormat::pcm24, std::pair<qint64, qint64>{990, 2049}},
        TrimCase{"ExtensibleWavInput", [] { return loudSpan(1000, 2, 4000, 1000, 1999); },
                 SampleFormat::extensible24, std::pair<qint64, qint64>{990, 2049}},
        TrimCase{"FlacInput", [] { return loudSpan(8000, 2, 40000, 10000, 19999); },
                 SampleFormat::flac16, std::pair<qint64, qint64>{9920, 20399}},
        // Lossy streams are read whole; the kept range follows their decoded samples.
        TrimCase{"OggVorbisInput", [] { return loudSpan(44100, 2, 88200, 30000, 50000); },
                 SampleFormat::oggVorbis, std::nullopt, nullptr, true},
        TrimCase{"Mp3Input", [] { return loudSpan(44100, 2, 88200, 30000, 50000); },
                 SampleFormat::mp3, std::nullopt, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

class TrimSilenceFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Trims `input` into `output` and expects no result and, as the last of `lineCount`
    // lines, "Error trimming silence: " with the reader's or writer's text after it.
    void expectFailure(const QString& input, const QString& output, qsizetype lineCount = 1) {
        const CapturedDiagnostics diagnostics;
        EXPECT_FALSE(trimSilence(QUrl::fromLocalFile(input), QUrl::fromLocalFile(output)));
        const QStringList lines = diagnostics.lines();
        ASSERT_EQ(lines.size(), lineCount) << lines.join(u'\n').toStdString();
        const QString prefix = QStringLiteral("Error trimming silence: ");
        EXPECT_TRUE(lines.last().startsWith(prefix)) << lines.last().toStdString();
        EXPECT_GT(lines.last().size(), prefix.size() + 3) << "the failure's own text follows";
    }
};

TEST_F(TrimSilenceFile, InputThatIsNoAudioOrMissing) {
    writeBytes(path("notes.wav"), "these are not samples");
    expectFailure(path("notes.wav"), path("out.wav"));
    EXPECT_FALSE(QFile::exists(path("out.wav")));
    EXPECT_EQ(fileBytes(path("notes.wav")), QByteArray("these are not samples"));
    expectFailure(path("missing.wav"), path("out.wav"));
}

TEST_F(TrimSilenceFile, OutputThatCannotBeCreated) {
    writeAudio(path("stem.wav"), loudSpan(1000, 1, 2000, 500, 600));
    // The trimming line comes first: the output is created only after it.
    expectFailure(path("stem.wav"), path("no-such-folder/out.wav"), 2);
}

TEST_F(TrimSilenceFile, ExistingOutputIsReplaced) {
    writeAudio(path("stem.wav"), loudSpan(1000, 1, 2000, 500, 600));
    writeBytes(path("out.wav"), QByteArray(100000, 'x'));
    const CapturedDiagnostics diagnostics;
    ASSERT_TRUE(
        trimSilence(QUrl::fromLocalFile(path("stem.wav")), QUrl::fromLocalFile(path("out.wav"))));
    const auto written = readAudio(path("out.wav"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->audio, loudSpan(1000, 1, 2000, 500, 600).slice(490, 650));
}

// What the other tools of a studio read: sox, here, sees the kept frames as 32-bit floats.
TEST_F(TrimSilenceFile, OutputIsReadBySox) {
    if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
        GTEST_SKIP() << "sox is not installed";
    writeAudio(path("stem.wav"), loudSpan(44100, 2, 44100, 1000, 30000));
    const CapturedDiagnostics diagnostics;
    ASSERT_TRUE(
        trimSilence(QUrl::fromLocalFile(path("stem.wav")), QUrl::fromLocalFile(path("out.wav"))));
    const auto soxi = [&](const char* option) {
        QProcess process;
        process.start(QStringLiteral("soxi"), {QString::fromLatin1(option), path("out.wav")});
        process.waitForFinished();
        return process.exitCode() == 0
                   ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                   : QString();
    };
    EXPECT_EQ(soxi("-s"), QString::number(30000 + 2205 - (1000 - 441)));
    EXPECT_EQ(soxi("-c"), QStringLiteral("2"));
    EXPECT_EQ(soxi("-r"), QStringLiteral("44100"));
    EXPECT_EQ(soxi("-e"), QStringLiteral("Floating Point PCM"));
    EXPECT_EQ(soxi("-b"), QStringLiteral("32"));
}

// Peak resident memory of this process so far, in bytes.
qint64 peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The CRC of an Ogg page (polynomial 0x04c11db7, no reflection, starting at 0).
quint32 oggChecksum(const QByteArray& page) {
    quint32 crc = 0;
    for (const char byte : page) {
        crc ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// An Ogg Vorbis file whose last page claims `frames` frames, with its checksum fixed so that
// the claim is believed.
QByteArray oggClaiming(const QByteArray& ogg, quint64 frames) {
    QByteArray bytes = ogg;
    const qsizetype page = bytes.lastIndexOf("OggS");
    const int segments = quint8(bytes[page + 26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i)
        length += quint8(bytes[page + 27 + i]);
    for (int i = 0; i < 8; ++i)
        bytes[page + 6 + i] = char((frames >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i)
        bytes[page + 22 + i] = 0;
    const quint32 crc = oggChecksum(bytes.mid(page, length));
    for (int i = 0; i < 4; ++i)
        bytes[page + 22 + i] = char((crc >> (8 * i)) & 0xff);
    return bytes;
}

// A WAV header of 32-bit float mono at 8 kHz whose data chunk claims `dataBytes`.
QByteArray floatWavHeader(quint32 dataBytes) {
    QByteArray header;
    const auto u32 = [&header](quint32 value) {
        for (int i = 0; i < 4; ++i)
            header += char((value >> (8 * i)) & 0xff);
    };
    const auto u16 = [&header](quint16 value) {
        header += char(value & 0xff);
        header += char(value >> 8);
    };
    header += "RIFF";
    u32(dataBytes + 36);
    header += "WAVEfmt ";
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(8000);
    u32(32000);
    u16(4);
    u16(32);
    header += "data";
    u32(dataBytes);
    return header;
}

// A header may claim far more frames than a file holds (an Ogg's last page, a WAV arriving
// through a pipe): memory follows what is read, not what is claimed. Each input claims 128 Mi
// frames (512 MiB of samples) and holds a few seconds at most.
TEST_F(TrimSilenceFile, AClaimedLengthReservesNoMemory) {
    constexpr quint64 claimed = quint64(1) << 27;
    constexpr qint64 allowance = qint64(128) << 20;
    const AudioData second = loudSpan(8000, 1, 8000, 2000, 5999);

    // Long enough for pages of its own after the first: the length is read from the last.
    writeAudio(path("real.ogg"), loudSpan(8000, 1, 160000, 20000, 100000), SampleFormat::oggVorbis);
    writeBytes(path("claiming.ogg"), oggClaiming(fileBytes(path("real.ogg")), claimed));
    {
        const CapturedDiagnostics diagnostics;
        const qint64 before = peakMemory();
        EXPECT_TRUE(trimSilence(QUrl::fromLocalFile(path("claiming.ogg")),
                                QUrl::fromLocalFile(path("out-ogg.wav"))));
        EXPECT_LT(peakMemory() - before, allowance);
    }

    // The same samples as a WAV through a FIFO, whose header claims 512 MiB of data.
    QByteArray wav = floatWavHeader(quint32(claimed * 4));
    for (const float sample : second.channels[0])
        wav.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    const QByteArray fifo = QFile::encodeName(path("pipe.wav"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::thread writer([&] {
        const int end = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
        if (end >= 0) {
            [[maybe_unused]] const auto written = ::write(end, wav.constData(), size_t(wav.size()));
            ::close(end);
        }
    });
    const CapturedDiagnostics diagnostics;
    const qint64 before = peakMemory();
    const auto result =
        trimSilence(QUrl::fromLocalFile(path("pipe.wav")), QUrl::fromLocalFile(path("out.wav")));
    const qint64 grown = peakMemory() - before;
    writer.join();
    EXPECT_LT(grown, allowance);
    ASSERT_TRUE(result) << diagnostics.lines().join(u'\n').toStdString();
    const auto written = readAudio(path("out.wav"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->audio, second.slice(1920, 6399));
}

// Reading block by block must write exactly the file that reading the whole input writes,
// wherever the loud frames fall relative to the blocks.
struct BlockCase {
    const char* name;
    std::function<AudioData()> input;
    SampleFormat format = SampleFormat::float32;
};

class BlockwiseTrim : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockwiseTrim, WritesTheSameBytesAsTheWholeFile) {
    const QTemporaryDir dir;
    const QUrl input = QUrl::fromLocalFile(dir.filePath(QStringLiteral("stem.wav")));
    writeAudio(input.toLocalFile(), GetParam().input(), GetParam().format);
    const CapturedDiagnostics diagnostics;
    const QUrl whole = QUrl::fromLocalFile(dir.filePath(QStringLiteral("whole.wav")));
    ASSERT_TRUE(trimSilence(input, whole, 0.01f, TrimOptions{.wholeFile = true}));
    const QByteArray expected = fileBytes(whole.toLocalFile());
    ASSERT_FALSE(expected.isEmpty());
    for (const qint64 blockFrames : {1, 63, 64, 65, 1000, 65536}) {
        const QUrl blockwise = QUrl::fromLocalFile(dir.filePath(QStringLiteral("blocks.wav")));
        ASSERT_TRUE(trimSilence(input, blockwise, 0.01f, TrimOptions{.blockFrames = blockFrames}));
        EXPECT_EQ(fileBytes(blockwise.toLocalFile()), expected) << "blocks of " << blockFrames;
    }
    // Every run wrote the same log line.
    const QStringList lines = diagnostics.lines();
    EXPECT_EQ(lines.size(), 7);
    EXPECT_EQ(QStringList(lines).filter(lines.first()).size(), lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockwiseTrim,
    ::testing::Values(
        BlockCase{"LoudSpanOnBlockBoundaries", [] { return loudSpan(1000, 2, 1024, 64, 127); }},
        BlockCase{"LoudSpanAcrossBlockBoundaries", [] { return loudSpan(1000, 2, 1024, 63, 128); }},
        BlockCase{"OneLoudFrame",
                  [] {
                      return signal(1000, 1, 1000, {{500, 0, -0.9f}});
                  }},
        BlockCase{"LoudAtBothEnds",
                  [] {
                      return signal(1000, 2, 777, {{0, 1, 1}, {776, 0, 1}});
                  }},
        BlockCase{"AllSilent", [] { return signal(1000, 2, 300, {}, 0.001f); }},
        BlockCase{"SixteenBitSpeech",
                  [] {
                      AudioData audio = AudioData::constant(8000, 1, 20000);
                      for (qint64 i = 3000; i < 17000; ++i)
                          audio.channels[0][size_t(i)] = 0.4f * std::sin(0.05f * float(i));
                      return audio;
                  },
                  SampleFormat::pcm16}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
