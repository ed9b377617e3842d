#pragma once

// What the audio reader and writer share about libsndfile. Private to the platform layer.

#include <QString>
#include <algorithm>
#include <sndfile.h>

namespace quorvel::platform::libsndfile {

// Samples converted per libsndfile call when channels are interleaved or separated, and per
// read into a mono buffer: 128 KiB of scratch whatever the channel count (16,384 stereo
// frames), so a header claiming hundreds of channels asks for no more.
constexpr qint64 chunkSamples = 32768;

// The frames of one such call for `channels` channels.
inline qint64 chunkFrames(int channels) {
    return std::max<qint64>(chunkSamples / std::max(channels, 1), 1);
}

// libsndfile's own text for the last failure on `file` (or of the last open, for null).
inline QString errorText(SNDFILE* file) {
    return QString::fromUtf8(sf_strerror(file));
}

} // namespace quorvel::platform::libsndfile
