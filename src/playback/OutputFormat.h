#pragma once

namespace quorvel::playback {

// The frames the shared output stream mixes and hands on: interleaved 32-bit floating-point
// samples at one rate and channel count.
struct OutputFormat {
    int sampleRate = 48000;
    int channelCount = 2;
};

} // namespace quorvel::playback
