#pragma once

#include "playback/TakeAudio.h"

#include <QString>
#include <memory>
#include <vector>

namespace quorvel::playback {

// Writes the mix of a take as the listener hears it, once from start to end, to a WAV file of
// 32-bit floating-point samples. It runs the lanes through the very mixer that plays them,
// each at a fixed gain.
class TakeMixdown {
public:
    // `gains` holds one gain per lane (missing ones count as 0). Throws
    // `platform::FileError` when the file cannot be written. Blocking: for a worker thread.
    static void write(std::shared_ptr<const TakeAudio> audio, const std::vector<float>& gains,
                      const QString& path);
};

} // namespace quorvel::playback
