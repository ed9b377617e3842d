/*
 * Turns per-channel float samples into audio files through libsndfile and back, and reads and
 * writes raw file bytes. Writing interleaves the channel arrays into frames and takes the
 * container and encoding from a table; reading reverses the interleaving and also returns the
 * format bits found. A file that cannot be opened for writing fails the running test, while one
 * that cannot be opened for reading gives an empty result.
 */
#include "support/AudioFixtures.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sndfile.h>

namespace quorvel::test {

namespace {

int formatBits(SampleFormat format) {
    switch (format) {
    case SampleFormat::float32:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SampleFormat::pcm16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SampleFormat::pcm24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case SampleFormat::extensible24:
        return SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    case SampleFormat::flac16:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SampleFormat::oggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SampleFormat::mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

} // namespace

AudioData AudioData::constant(int sampleRate, int channelCount, qint64 frames, float level) {
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(size_t(channelCount), std::vector<float>(size_t(frames), level));
    return audio;
}

// Nothing is checked: 0 <= start <= end <= the length of each channel must hold, or the iterators
// leave the array. slice(2, 5) gives the three frames 2, 3 and 4.
AudioData AudioData::slice(qint64 start, qint64 end) const {
    AudioData part;
    part.sampleRate = sampleRate;
    for (const auto& samples : channels)
        part.channels.emplace_back(samples.begin() + start, samples.begin() + end);
    return part;
}

void writeAudio(const QString& path, const AudioData& audio, SampleFormat format) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = int(audio.channels.size());
    info.format = formatBits(format);
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // There is no handle after a failed open, so the error text is asked for with null. The
    // assertion leaves only this function; the caller goes on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved(size_t(audio.frames()) * audio.channels.size());
    for (size_t c = 0; c < audio.channels.size(); ++c) {
        // Sample i of channel c goes to i * channels + c: in stereo, frame 3 of channel 1 lands at
        // index 7. The buffer is sized from the first channel, so no other may be longer.
        for (size_t i = 0; i < audio.channels[c].size(); ++i)
            interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
    }
    EXPECT_EQ(sf_writef_float(file, interleaved.data(), audio.frames()), audio.frames());
    EXPECT_EQ(sf_close(file), 0);
}

std::optional<ReadAudio> readAudio(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr)
        return std::nullopt;
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    ReadAudio read;
    read.format = info.format;
    // Sized by the frames really delivered, which may be fewer than the header announced.
    read.audio = AudioData::constant(info.samplerate, info.channels, frames);
    for (size_t c = 0; c < size_t(info.channels); ++c) {
        for (size_t i = 0; i < size_t(frames); ++i)
            read.audio.channels[c][i] = interleaved[i * size_t(info.channels) + c];
    }
    return read;
}

int floatWavFormat() {
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// An unreadable file and an empty one both give an empty array.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

} // namespace quorvel::test
