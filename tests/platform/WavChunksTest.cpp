// The tempo and loop points stored sounds tell music software: an acid chunk put in before the
// data, and the sampler chunk of a loop, read back by a parser of the test's own, by
// libsndfile and by sox; the audio itself untouched.
#include "platform/WavChunks.h"
#include "platform/AudioWriter.h"
#include "platform/SampleBuffer.h"
#include "support/AudioFixtures.h"
#include "support/WavChunkReader.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace quorvel;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes of the data chunk, to show the audio went through unchanged.
QByteArray dataBytes(const QString& path) {
    const QByteArray bytes = bytesOf(path);
    const qsizetype at = bytes.indexOf("data");
    return at < 0 ? QByteArray() : bytes.mid(at);
}

// What sox reads: the number of samples per channel, or -1 when it cannot open the file.
qint64 soxSamples(const QString& path) {
    if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
        return -2;
    QProcess sox;
    sox.start(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return -1;
    return sox.readAllStandardOutput().trimmed().toLongLong();
}

// A stereo 48 kHz loop of `frames` frames, written with its loop points, as loop-ready
// stems are.
void writeLoopFile(const QString& path, qint64 frames) {
    platform::SampleBuffer buffer(2, frames);
    for (int channel = 0; channel < 2; ++channel) {
        float* samples = buffer.channel(channel);
        for (qint64 frame = 0; frame < frames; ++frame)
            samples[frame] = float((frame % 480) / 480.0 - 0.5) * 0.5f;
    }
    platform::AudioWriter writer(path, 48000, 2);
    writer.setLoop(0, frames);
    writer.write(buffer, 0, frames);
    writer.close();
}

TEST(WavChunksTest, ALoopCarriesItsTempoBeatsAndLoopPoints) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("loop.wav"));
    const qint64 frames = 2 * 4 * 24000; // two bars at 120 bpm
    writeLoopFile(path, frames);
    const QByteArray audioBefore = dataBytes(path);
    ASSERT_TRUE(platform::writeAcidChunk(path, {120.0, true}));

    const auto riff = test::readRiff(path);
    ASSERT_TRUE(riff) << "the RIFF sizes add up";
    const QStringList ids = riff->ids();
    EXPECT_EQ(ids.count(QStringLiteral("acid")), 1);
    EXPECT_EQ(ids.indexOf(QStringLiteral("acid")) + 1, ids.indexOf(QStringLiteral("data")))
        << "the acid chunk stands just before the data: " << ids.join(u' ').toStdString();
    const auto acid = test::parseAcid(riff->find("acid")->payload);
    ASSERT_TRUE(acid);
    EXPECT_FALSE(acid->oneShot());
    EXPECT_FLOAT_EQ(acid->tempo, 120.0f);
    EXPECT_EQ(acid->beats, 8u);
    EXPECT_EQ(acid->meterNumerator, 4);
    EXPECT_EQ(acid->meterDenominator, 4);
    ASSERT_TRUE(riff->find("smpl"));
    const auto loop = test::parseSampler(riff->find("smpl")->payload);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->loopCount, 1u);
    EXPECT_EQ(loop->type, 0u) << "forward";
    EXPECT_EQ(loop->start, 0u);
    EXPECT_EQ(loop->end, quint32(frames - 1)) << "the last frame of the loop, inclusive";
    EXPECT_EQ(loop->playCount, 0u) << "repeats without end";
    EXPECT_EQ(dataBytes(path), audioBefore);

    // libsndfile reads both chunks and the whole audio.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, frames);
    SF_LOOP_INFO loopInfo{};
    EXPECT_EQ(sf_command(file, SFC_GET_LOOP_INFO, &loopInfo, sizeof loopInfo), SF_TRUE);
    EXPECT_DOUBLE_EQ(loopInfo.bpm, 120.0);
    EXPECT_EQ(loopInfo.num_beats, 8);
    EXPECT_EQ(loopInfo.loop_mode, SF_LOOP_FORWARD);
    SF_INSTRUMENT instrument{};
    EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
    EXPECT_EQ(instrument.loop_count, 1);
    EXPECT_EQ(instrument.loops[0].start, 0u);
    sf_close(file);

    const qint64 sox = soxSamples(path);
    if (sox == -2)
        GTEST_SKIP() << "sox is not installed";
    EXPECT_EQ(sox, frames);
}

TEST(WavChunksTest, APlainStemCarriesItsMeasuredTempoAsAOneShot) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stem.wav"));
    // 16-bit PCM, as a separation service may deliver it: 3 seconds, mono.
    test::writeAudio(path, test::AudioData::constant(44100, 1, 3 * 44100, 0.25f),
                     test::SampleFormat::pcm16);
    const QByteArray audioBefore = dataBytes(path);

    ASSERT_TRUE(platform::writeAcidChunk(path, {131.84, false}));
    // Written again (a second store of the same file), the chunk is replaced, not added.
    ASSERT_TRUE(platform::writeAcidChunk(path, {131.84, false}));
    const auto riff = test::readRiff(path);
    ASSERT_TRUE(riff);
    EXPECT_EQ(riff->ids().count(QStringLiteral("acid")), 1) << riff->ids().join(u' ').toStdString();
    const auto acid = test::parseAcid(riff->find("acid")->payload);
    ASSERT_TRUE(acid);
    EXPECT_TRUE(acid->oneShot());
    EXPECT_NEAR(acid->tempo, 131.84, 1e-4);
    EXPECT_EQ(acid->beats, 7u) << "3 s at 131.84 bpm";
    EXPECT_FALSE(riff->find("smpl"));
    EXPECT_EQ(dataBytes(path), audioBefore);

    const auto read = test::readAudio(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->audio.frames(), 3 * 44100);
    const qint64 sox = soxSamples(path);
    if (sox == -2)
        GTEST_SKIP() << "sox is not installed";
    EXPECT_EQ(sox, 3 * 44100);
}

TEST(WavChunksTest, WhatCannotCarryTheChunkIsLeftAlone) {
    QTemporaryDir folder;
    const QString mp3 = folder.filePath(QStringLiteral("stem.mp3"));
    {
        QFile file(mp3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(500, '\x55'));
    }
    const QString wav = folder.filePath(QStringLiteral("stem.wav"));
    test::writeAudio(wav, test::AudioData::constant(48000, 2, 4800, 0.1f));
    const QString cut = folder.filePath(QStringLiteral("cut.wav"));
    {
        // The header alone: no data chunk.
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytesOf(wav).left(36));
    }
    struct Row {
        const char* name;
        QString path;
        double tempo;
    };
    for (const Row& row : {Row{"not a WAV file", mp3, 120}, Row{"no tempo", wav, 0},
                           Row{"no data chunk", cut, 120}}) {
        SCOPED_TRACE(row.name);
        const QByteArray before = bytesOf(row.path);
        EXPECT_FALSE(platform::writeAcidChunk(row.path, {row.tempo, true}));
        EXPECT_EQ(bytesOf(row.path), before);
    }
}

} // namespace
