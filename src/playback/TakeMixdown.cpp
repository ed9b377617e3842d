/*
 * Renders a take offline block by block: a fresh mixer starts at frame 0 and does not loop, so
 * repeated `render` calls pass through the take once, and each interleaved block is split into
 * channels for the writer.
 */
#include "playback/TakeMixdown.h"

#include "platform/AudioWriter.h"
#include "platform/SampleBuffer.h"
#include "playback/TakeMixer.h"

#include <algorithm>

namespace quorvel::playback {

namespace {
constexpr qint64 blockFrames = 8192;
} // namespace

void TakeMixdown::write(std::shared_ptr<const TakeAudio> audio, const std::vector<float>& gains,
                        const QString& path) {
    const OutputFormat format = audio->format;
    TakeMixer mixer(audio);
    for (size_t lane = 0; lane < audio->lanes.size(); ++lane)
        mixer.setGain(int(lane), lane < gains.size() ? gains[lane] : 0.0f);
    platform::AudioWriter writer(path, format.sampleRate, format.channelCount);
    std::vector<float> mixed(size_t(blockFrames * format.channelCount));
    platform::SampleBuffer block(format.channelCount, blockFrames);
    while (true) {
        // `render` adds to what the target holds, so a block left uncleared would carry the
        // previous one's sound.
        std::fill(mixed.begin(), mixed.end(), 0.0f);
        const qint64 frames = mixer.render(mixed.data(), blockFrames);
        // A take of 20000 frames yields 8192, 8192, 3616 and then 0.
        if (frames == 0)
            break;
        for (int c = 0; c < format.channelCount; ++c) {
            float* channel = block.channel(c);
            for (qint64 i = 0; i < frames; ++i)
                channel[i] = mixed[size_t(i * format.channelCount + c)];
        }
        writer.write(block, 0, frames);
    }
    writer.close();
}

} // namespace quorvel::playback
