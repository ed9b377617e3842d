#pragma once

#include "core/StemType.h"
#include "fakes/AudioData.h"

#include <QString>
#include <array>

namespace quorvel::fakes {

// The development server's answer to a separation of audio it did not make: no source
// separation at all, only four frequency bands named after the stems. Each band is what is
// left after the lower bands are subtracted, so the four always add up to the input.
class BandSplitter {
public:
    static constexpr double bassTop = 200.0;
    static constexpr double vocalsTop = 3000.0;
    static constexpr double otherTop = 8000.0;

    // The four bands, indexed by `StemType`.
    static std::array<AudioData, 4> split(const AudioData& input);
    // The line of the prediction's "logs" that says what the stems really are.
    static QString description();
};

} // namespace quorvel::fakes
