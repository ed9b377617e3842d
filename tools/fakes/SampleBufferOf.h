#pragma once

#include "fakes/AudioData.h"
#include "platform/SampleBuffer.h"

namespace quorvel::fakes {

// `audio` as the channels of a sample buffer, for code that reads sounds in that form.
inline platform::SampleBuffer sampleBufferOf(const AudioData& audio) {
    platform::SampleBuffer buffer(audio.channels, static_cast<qint64>(audio.frames()));
    buffer.setFrameLength(static_cast<qint64>(audio.frames()));
    for (std::size_t frame = 0; frame < audio.frames(); ++frame) {
        for (int channel = 0; channel < audio.channels; ++channel)
            buffer.channel(channel)[frame] = audio.at(frame, channel);
    }
    return buffer;
}

} // namespace quorvel::fakes
