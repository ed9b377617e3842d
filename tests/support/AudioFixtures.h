#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quorvel::test {

// Audio test data, written and read straight through libsndfile so that fixtures do not
// depend on the reader and writer under test.
struct AudioData {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels; // one array of samples per channel

    // `frames` frames of `level` on every channel.
    static AudioData constant(int sampleRate, int channelCount, qint64 frames, float level = 0.0f);
    qint64 frames() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
    // Frames `start` up to, not including, `end`.
    AudioData slice(qint64 start, qint64 end) const;
    bool operator==(const AudioData&) const = default;
};

// How samples are stored in a fixture file.
enum class SampleFormat { float32, pcm16, pcm24, extensible24, flac16, oggVorbis, mp3 };

// Writes `audio` to `path` (WAV unless the format says otherwise); fails the test on error.
void writeAudio(const QString& path, const AudioData& audio,
                SampleFormat format = SampleFormat::float32);

// A read file: its samples as libsndfile delivers them in 32-bit floating point, and its
// container and sample encoding as libsndfile format bits.
struct ReadAudio {
    AudioData audio;
    int format = 0;
};
std::optional<ReadAudio> readAudio(const QString& path);

// libsndfile's format bits of a WAV file of 32-bit floating-point samples.
int floatWavFormat();

QByteArray fileBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace quorvel::test
