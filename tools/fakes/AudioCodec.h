#pragma once

#include "fakes/AudioData.h"

#include <QByteArray>

namespace quorvel::fakes {

// In-memory audio encoding for the fake services, on libsndfile.
class AudioCodec {
public:
    // A WAV file with 32-bit float samples.
    static QByteArray encodeWav(const AudioData& audio);
    // Any format libsndfile reads, as float samples; throws `platform::FileError` with
    // libsndfile's own text when the bytes are not audio it can read.
    static AudioData decode(const QByteArray& bytes);
};

} // namespace quorvel::fakes
