#pragma once

// What the audio reader and writer share about libsndfile. Private to the platform layer.

#include <QString>
#include <sndfile.h>

namespace quorvel::platform::libsndfile {

// Frames converted per libsndfile call when channels are interleaved or separated.
constexpr qint64 interleavedFrames = 16384;

// libsndfile's own text for the last failure on `file` (or of the last open, for null).
inline QString errorText(SNDFILE* file) {
    return QString::fromUtf8(sf_strerror(file));
}

} // namespace quorvel::platform::libsndfile
