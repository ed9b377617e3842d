/*
 * Synthesizes a stereo file of two sines by refilling one 65,536-frame buffer and handing it to an
 * audio writer, which is closed after the last block.
 */
#include "bench/SineStem.h"

#include "platform/AudioWriter.h"

#include <cmath>
#include <numbers>

namespace quorvel::bench {

void writeSineStem(const QString& path, qint64 seconds, double left, double right, double level) {
    constexpr int sampleRate = 48000;
    platform::AudioWriter writer(path, sampleRate, 2);
    platform::SampleBuffer block(2, 65536);
    const qint64 frames = seconds * sampleRate;
    for (qint64 at = 0; at < frames; at += block.frameCapacity()) {
        const qint64 count = std::min(block.frameCapacity(), frames - at);
        for (qint64 i = 0; i < count; ++i) {
            // Time comes from the absolute frame, not the index in the block, so both sines run on
            // unbroken across block borders.
            const double t = double(at + i) / sampleRate;
            block.channel(0)[i] = float(level * std::sin(2 * std::numbers::pi * left * t));
            block.channel(1)[i] = float(level * std::sin(2 * std::numbers::pi * right * t));
        }
        writer.write(block, 0, count);
    }
    writer.close();
}

} // namespace quorvel::bench
