/*
 * Makes the test's sound files by computing the sine once per channel, so that all channels carry
 * the same samples.
 */
#include "PlaybackFixtures.h"

#include "support/AudioFixtures.h"

#include <cmath>
#include <numbers>

namespace quorvel::test {

QString ToneFiles::tone(const QString& name, int sampleRate, int channels, double seconds,
                        float level, bool pcm16) const {
    // Rounded to the nearest whole frame, so an inexact product does not lose one; 0.5 s at 48000
    // Hz gives 24000 frames.
    const qint64 frames = qint64(std::llround(seconds * sampleRate));
    AudioData audio = AudioData::constant(sampleRate, channels, frames);
    for (auto& channel : audio.channels)
        for (qint64 i = 0; i < frames; ++i)
            channel[size_t(i)] =
                level * float(std::sin(2 * std::numbers::pi * 440 * double(i) / sampleRate));
    const QString file = path(name);
    writeAudio(file, audio, pcm16 ? SampleFormat::pcm16 : SampleFormat::float32);
    return file;
}

} // namespace quorvel::test
