/*
 * Builds each sound one sample at a time from the time since its start: a wave or noise, shaped at
 * both ends by edges() and mixed in with add(), which pans it and drops frames past the limit.
 * Sounds are added to the buffer, so overlapping ones blend. The pad writes its two channels
 * itself, because they differ. The noisy sounds draw once per frame from the caller's random
 * stream, even for dropped frames, so their length decides what the caller draws next.
 */
#include "fakes/Voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvel::fakes {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
// Has to equal SongPlan::sampleRate; otherwise pitches and durations would not fit the beat grid.
constexpr double rate = 48000.0;

// Envelope of a sound of `frames` length: a linear attack, then the sound's own shape, then a
// short linear release that reaches zero at the last frame.
double edges(std::size_t frame, std::size_t frames, double attackFrames, double releaseFrames) {
    const double t = static_cast<double>(frame);
    const double left = static_cast<double>(frames) - t;
    double gain = 1.0;
    if (attackFrames > 0.0 && t < attackFrames)
        gain = t / attackFrames;
    // On the last frame `left` is 1, so the gain is exactly 0; a 480-frame release starts at
    // 478/480. The minimum lets the lower ramp win where attack and release overlap.
    if (left < releaseFrames)
        gain = std::min(gain, std::max(0.0, (left - 1.0) / releaseFrames));
    return gain;
}

// Adds one mono sample at `frame`, panned with constant power.
void add(AudioData& out, const Placement& at, std::size_t frame, double value) {
    const std::size_t index = at.start + frame;
    if (index >= at.limit || index >= out.frames())
        return;
    // Pan -1, 0 and 1 become the angles 0, 45 and 90 degrees. The factor sqrt(2) lets a centred
    // sound pass at gain 1 in both channels; a pan of 0.35 gives about 0.69 left and 1.23 right.
    const double angle = (static_cast<double>(at.pan) + 1.0) * std::numbers::pi / 4.0;
    out.at(index, 0) += static_cast<float>(value * at.gain * std::cos(angle) * std::numbers::sqrt2);
    out.at(index, 1) += static_cast<float>(value * at.gain * std::sin(angle) * std::numbers::sqrt2);
}

std::size_t framesOf(double seconds) {
    return static_cast<std::size_t>(seconds * rate);
}

// A two-pole resonator (band-pass with unit gain at its centre frequency).
class Resonator {
public:
    // Computes biquad coefficients, already divided by a0. The middle input coefficient is 0 and
    // the last is -b0, which is why process() needs just `input - m_x2`. A bandwidth of 90 Hz at
    // 800 Hz is a quality of about 8.9.
    Resonator(double frequency, double bandwidth) {
        const double w0 = twoPi * frequency / rate;
        const double quality = frequency / bandwidth;
        const double alpha = std::sin(w0) / (2.0 * quality);
        const double a0 = 1.0 + alpha;
        m_b0 = alpha / a0;
        m_a1 = -2.0 * std::cos(w0) / a0;
        m_a2 = (1.0 - alpha) / a0;
    }
    double process(double input) {
        const double output = m_b0 * (input - m_x2) - m_a1 * m_y1 - m_a2 * m_y2;
        // The older value is saved before the newer one overwrites it. The output depends on this
        // history, so each note starts with fresh resonators.
        m_x2 = m_x1;
        m_x1 = input;
        m_y2 = m_y1;
        m_y1 = output;
        return output;
    }

private:
    double m_b0 = 0, m_a1 = 0, m_a2 = 0;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

struct Vowel {
    std::array<double, 3> formants;
    std::array<double, 3> levels;
};

// Formant frequencies in Hz with their relative levels; the row order is the vowel number that
// sungNote() takes.
constexpr std::array<Vowel, 5> vowels{{
    {{800, 1150, 2900}, {1.0, 0.5, 0.25}}, // a
    {{400, 1700, 2600}, {1.0, 0.4, 0.25}}, // e
    {{300, 2200, 3000}, {1.0, 0.3, 0.2}},  // i
    {{450, 800, 2830}, {1.0, 0.6, 0.15}},  // o
    {{325, 700, 2530}, {1.0, 0.35, 0.1}},  // u
}};

} // namespace

// Note 69 is 440 Hz and twelve notes down halve it: 57 gives 220. The 12.0 keeps the division from
// truncating.
double Voices::midiFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void Voices::kick(AudioData& out, const Placement& at) {
    const std::size_t frames = framesOf(0.32);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 48.0 + 110.0 * std::exp(-t / 0.035);
        // The pitch falls from 158 Hz towards 48 Hz, so the phase is summed step by step; the sine
        // of frequency times elapsed time would give a wrong pitch while the frequency moves.
        phase += twoPi * frequency / rate;
        add(out, at, i,
            std::sin(phase) * std::exp(-t / 0.16) * edges(i, frames, 24, framesOf(0.01)));
    }
}

void Voices::snare(AudioData& out, const Placement& at, SeededRandom& random) {
    const std::size_t frames = framesOf(0.2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tone = std::sin(twoPi * 185.0 * t) * std::exp(-t / 0.045) * 0.5;
        const double rattle = random.noise() * std::exp(-t / 0.065) * 0.7;
        add(out, at, i, (tone + rattle) * edges(i, frames, 24, framesOf(0.01)));
    }
}

void Voices::hat(AudioData& out, const Placement& at, SeededRandom& random) {
    const std::size_t frames = framesOf(0.05);
    float previous = 0.0F;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float noise = random.noise();
        // The difference of successive noise samples keeps only the bright end of the noise.
        const double bright = (noise - previous) * 0.5;
        previous = noise;
        add(out, at, i, bright * std::exp(-t / 0.012) * edges(i, frames, 8, framesOf(0.005)));
    }
}

void Voices::bassNote(AudioData& out, const Placement& at, std::size_t frames, double frequency) {
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double w = twoPi * frequency * t;
        const double wave = std::sin(w) + 0.45 * std::sin(2.0 * w) + 0.2 * std::sin(3.0 * w);
        const double body = 0.35 + 0.65 * std::exp(-t / 0.25);
        add(out, at, i, wave * body * edges(i, frames, framesOf(0.004), framesOf(0.02)));
    }
}

void Voices::padNote(AudioData& out, const Placement& at, std::size_t frames, double frequency,
                     double attackSeconds) {
    // The caps of a quarter and a half of the note keep release and attack apart. A 9600-frame
    // note with a 0.6 s attack gets 4800 frames of attack and 2400 of release.
    const double release = std::min(0.25 * static_cast<double>(frames), rate * 0.15);
    const double attack = std::min(rate * attackSeconds, 0.5 * static_cast<double>(frames));
    const double detune = std::pow(2.0, 4.0 / 1200.0); // 4 cents
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t index = at.start + i;
        if (index >= at.limit || index >= out.frames())
            return;
        const double t = static_cast<double>(i) / rate;
        const double envelope = edges(i, frames, attack, release) * at.gain;
        const double w = twoPi * frequency * t;
        const double left = std::sin(w / detune) + 0.25 * std::sin(2.0 * w);
        const double right = std::sin(w * detune) + 0.25 * std::sin(2.0 * w + 0.3);
        out.at(index, 0) += static_cast<float>(left * envelope);
        out.at(index, 1) += static_cast<float>(right * envelope);
    }
}

void Voices::sungNote(AudioData& out, const Placement& at, std::size_t frames, double frequency,
                      int vowel, SeededRandom& random) {
    const Vowel& shape = vowels[static_cast<std::size_t>(std::clamp(vowel, 0, 4))];
    std::array<Resonator, 3> formants{Resonator(shape.formants[0], 90.0),
                                      Resonator(shape.formants[1], 110.0),
                                      Resonator(shape.formants[2], 140.0)};
    const double attack = std::min(rate * 0.04, 0.3 * static_cast<double>(frames));
    const double release = std::min(rate * 0.08, 0.3 * static_cast<double>(frames));
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Vibrato grows in after the start of the note, as a singer's does.
        const double vibrato = 1.0 + 0.006 * std::min(1.0, t / 0.3) * std::sin(twoPi * 5.5 * t);
        // The phase counts cycles and is wrapped into [0, 1), so the buzz is a sawtooth from -1 to
        // 1 plus a little noise. Summing keeps the wave continuous while the vibrato moves the
        // frequency.
        phase += frequency * vibrato / rate;
        phase -= std::floor(phase);
        const double buzz = 2.0 * phase - 1.0 + 0.05 * random.noise();
        double voiced = 0.0;
        for (std::size_t f = 0; f < formants.size(); ++f)
            voiced += shape.levels[f] * formants[f].process(buzz);
        add(out, at, i, voiced * edges(i, frames, attack, release));
    }
}

} // namespace quorvel::fakes
