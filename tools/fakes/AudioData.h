/*
 * Holds sound as one flat sample vector and maps a frame and channel to a place in it.
 */
#pragma once

#include <cstddef>
#include <vector>

namespace quorvel::fakes {

// Sound held in memory as interleaved 32-bit float samples (left, right, left, ...).
struct AudioData {
    int sampleRate = 48000;
    int channels = 2;
    std::vector<float> samples;

    // An incomplete last frame is not counted: 5 stereo samples make 2 frames.
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    // Unchecked; in stereo, frame 3 of channel 1 is sample 7.
    float& at(std::size_t frame, int channel) {
        return samples[frame * static_cast<std::size_t>(channels) +
                       static_cast<std::size_t>(channel)];
    }
    float at(std::size_t frame, int channel) const {
        return samples[frame * static_cast<std::size_t>(channels) +
                       static_cast<std::size_t>(channel)];
    }

    // The vector's constructor sets each sample to 0.
    static AudioData silence(int sampleRate, int channels, std::size_t frames) {
        return {sampleRate, channels,
                std::vector<float>(frames * static_cast<std::size_t>(channels))};
    }
};

} // namespace quorvel::fakes
