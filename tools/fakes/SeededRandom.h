#pragma once

#include <cstdint>

namespace quorvel::fakes {

// A small deterministic generator (SplitMix64). The standard library's distributions differ
// between implementations, so the synthesiser draws its numbers here: the same seed gives the
// same sound on every build.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed)
        : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [-1, 1).
    float noise() { return static_cast<float>(unit() * 2.0 - 1.0); }
    // Uniform among 0 .. count-1.
    int below(int count) { return static_cast<int>(unit() * count); }
    bool chance(double probability) { return unit() < probability; }

private:
    std::uint64_t m_state;
};

} // namespace quorvel::fakes
