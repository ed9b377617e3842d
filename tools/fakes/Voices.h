#pragma once

#include "fakes/AudioData.h"
#include "fakes/SeededRandom.h"

#include <cstddef>

namespace quorvel::fakes {

// Where one sound goes in a part: from frame `start`, never past frame `limit`, at `gain`,
// spread over the two channels by `pan` (-1 left, 0 centre, 1 right).
struct Placement {
    std::size_t start = 0;
    std::size_t limit = 0;
    float gain = 1.0F;
    float pan = 0.0F;
};

// The instruments of the synthesiser. Each adds one sound into a stereo buffer; every sound
// ends at exactly zero within its length, so a part is silent wherever nothing plays.
class Voices {
public:
    static void kick(AudioData& out, const Placement& at);
    static void snare(AudioData& out, const Placement& at, SeededRandom& random);
    static void hat(AudioData& out, const Placement& at, SeededRandom& random);
    // A plucked bass note of `frames` length at `frequency` Hz.
    static void bassNote(AudioData& out, const Placement& at, std::size_t frames, double frequency);
    // A soft pad tone: detuned sines, slightly different left and right for width.
    static void padNote(AudioData& out, const Placement& at, std::size_t frames, double frequency,
                        double attackSeconds);
    // A sung note: a glottal-like buzz with vibrato shaped by the three formants of `vowel`
    // (0 "a", 1 "e", 2 "i", 3 "o", 4 "u").
    static void sungNote(AudioData& out, const Placement& at, std::size_t frames, double frequency,
                         int vowel, SeededRandom& random);

    static double midiFrequency(int note);
};

} // namespace quorvel::fakes
