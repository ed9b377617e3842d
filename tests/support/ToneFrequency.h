#pragma once

#include <cstddef>
#include <optional>

namespace quorvel::test {

// The frequency of a steady tone from its upward zero crossings (each placed between its two
// samples by their values), over the samples `first` to `last` of `samples`, whose successive
// values of one channel lie `stride` apart (2 for the first channel of interleaved stereo).
// Zero when fewer than two crossings are found.
inline double toneFrequency(const float* samples, std::size_t first, std::size_t last,
                            double sampleRate, std::size_t stride = 1) {
    std::optional<double> start;
    double end = 0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        const float before = samples[(i - 1) * stride];
        const float now = samples[i * stride];
        if (before < 0 && now >= 0) {
            const double at = double(i - 1) + before / (before - now);
            if (!start)
                start = at;
            else
                ++crossings;
            end = at;
        }
    }
    return start && crossings > 0 ? crossings * sampleRate / (end - *start) : 0;
}

} // namespace quorvel::test
