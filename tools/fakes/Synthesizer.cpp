/*
 * Turns a song plan into four stereo parts and their mix. Each part is drawn into a buffer of the
 * full song length, gated to its window and brought to its peak level before the parts are summed.
 * The drums, bass and vocals each draw from a random stream of their own, seeded from the plan, so
 * an added or moved draw changes what follows it in that part. Bass and pads look up their chord
 * by the same bar number, which keeps them in harmony.
 */
#include "fakes/Synthesizer.h"

#include "fakes/SeededRandom.h"
#include "fakes/Voices.h"

#include <algorithm>
#include <cmath>

namespace quorvel::fakes {

namespace {

constexpr int beatsPerBar = 4;

AudioData emptyPart() {
    return AudioData::silence(SongPlan::sampleRate, SongPlan::channels, SongPlan::totalFrames());
}

// Stream of random numbers of one part, so that changing one part never changes another.
SeededRandom partRandom(const SongPlan& plan, StemType part) {
    return SeededRandom(plan.randomSeed() + 0x1000193ULL * (static_cast<std::uint64_t>(part) + 1));
}

float peakOf(const AudioData& audio) {
    float peak = 0.0F;
    for (const float sample : audio.samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

void scale(AudioData& audio, float factor) {
    for (float& sample : audio.samples)
        sample *= factor;
}

// Silence outside the window and a short fade into its end, so that nothing rings on.
void gate(AudioData& audio, const PartWindow& window) {
    const std::size_t fade = SongPlan::sampleRate / 50;
    for (std::size_t frame = 0; frame < audio.frames(); ++frame) {
        // With a fade of 960 frames (20 ms) the gain is 959/960 when 960 frames are left and 0 on
        // the last one. The subtraction cannot wrap, since frames at or past the end are caught
        // first. In an empty window every frame meets the first condition.
        float gain = 1.0F;
        if (frame < window.start || frame >= window.end)
            gain = 0.0F;
        else if (window.end - frame <= fade)
            gain = static_cast<float>(window.end - frame - 1) / static_cast<float>(fade);
        for (int channel = 0; channel < audio.channels; ++channel)
            audio.at(frame, channel) *= gain;
    }
}

} // namespace

SynthesisedSong Synthesizer::render(const SongPlan& plan) {
    // The initialiser order has to match the StemType values, because the parts are read back by
    // stem below; the pads fill the slot of `other`.
    SynthesisedSong song{plan, {vocals(plan), drums(plan), bass(plan), pads(plan)}, {}};
    for (const StemType part : StemType::allCases()) {
        AudioData& audio = song.parts[part];
        // Gating comes before the peak is measured, so that a loud sound outside the window cannot
        // make the audible part too quiet. A silent part skips the scaling, which would divide by
        // zero.
        gate(audio, plan.window(part));
        if (const float peak = peakOf(audio); peak > 0.0F)
            scale(audio, partPeaks[part] / peak);
    }
    auto sum = [&song] {
        AudioData mix = emptyPart();
        for (std::size_t i = 0; i < mix.samples.size(); ++i) {
            mix.samples[i] =
                song.parts[StemType::vocals].samples[i] + song.parts[StemType::drums].samples[i] +
                song.parts[StemType::bass].samples[i] + song.parts[StemType::other].samples[i];
        }
        return mix;
    };
    song.mix = sum();
    // Turning every part down by the same factor keeps the mix the sum of its parts.
    if (const float peak = peakOf(song.mix); peak > mixCeiling) {
        // The part peaks add up to 1.4, so a mix can pass the ceiling. A mix peaking at 1.25 turns
        // every part down by 0.95 / 1.25 = 0.76. Summing again, instead of scaling the mix, keeps
        // each mix sample the exact float sum of the parts.
        for (AudioData& part : song.parts)
            scale(part, mixCeiling / peak);
        song.mix = sum();
    }
    return song;
}

AudioData Synthesizer::drums(const SongPlan& plan) {
    AudioData out = emptyPart();
    const PartWindow window = plan.window(StemType::drums);
    if (window.isEmpty())
        return out;
    SeededRandom random = partRandom(plan, StemType::drums);
    const int first = plan.firstBeat(StemType::drums);
    const int end = plan.endBeat(StemType::drums);
    // One chosen push kick per bar on the "and" of three, fixed for the song.
    const bool pushKick = !plan.isFourOnTheFloor() && random.chance(0.5);
    // Beats are counted from the start of the song, so beat % 4 gives the place in the bar even
    // when the drums enter mid-bar. Eighth 13 is the off-beat of beat 6, the third of its bar: the
    // slot of the push kick.
    for (int eighth = first * 2; eighth < end * 2; ++eighth) {
        const int beat = eighth / 2;
        const bool onBeat = eighth % 2 == 0;
        const int beatInBar = beat % beatsPerBar;
        const Placement at{plan.beatFrame(eighth / 2.0), window.end, 1.0F, 0.0F};
        const bool kick =
            onBeat ? (plan.isFourOnTheFloor() || beatInBar % 2 == 0) : (pushKick && beatInBar == 2);
        if (kick)
            Voices::kick(out, {at.start, at.limit, 1.0F, 0.0F});
        if (onBeat && beatInBar % 2 == 1)
            Voices::snare(out, {at.start, at.limit, 0.55F, -0.05F}, random);
        const float hatLevel = onBeat ? 0.25F : (plan.isFourOnTheFloor() ? 0.45F : 0.3F);
        Voices::hat(out, {at.start, at.limit, hatLevel, 0.35F}, random);
    }
    return out;
}

AudioData Synthesizer::bass(const SongPlan& plan) {
    AudioData out = emptyPart();
    const PartWindow window = plan.window(StemType::bass);
    if (window.isEmpty())
        return out;
    SeededRandom random = partRandom(plan, StemType::bass);
    const int first = plan.firstBeat(StemType::bass);
    const int end = plan.endBeat(StemType::bass);
    // A rhythm of eighths chosen once: the downbeat always plays, other eighths sometimes.
    std::array<bool, 8> pattern{};
    pattern[0] = true;
    for (std::size_t i = 1; i < pattern.size(); ++i)
        pattern[i] = random.chance(plan.isAmbient() ? 0.0 : 0.45);
    // Each pass plays one note and jumps to the next. With pattern eighths 0 and 3 set, eighth 8
    // gets length 3 and eighth 11 gets length 5, up to the next downbeat. As the downbeat is
    // always set, no note crosses a bar line and one chord root per note is enough.
    for (int eighth = first * 2; eighth < end * 2;) {
        int length = 1;
        while (eighth + length < end * 2 &&
               !pattern[static_cast<std::size_t>((eighth + length) % 8)])
            ++length;
        const int bar = eighth / (2 * beatsPerBar);
        const bool firstNote = eighth == first * 2;
        // The part enters on the root even when it starts between two pattern notes.
        if (pattern[static_cast<std::size_t>(eighth % 8)] || firstNote) {
            const int note = plan.scaleNote(plan.chordDegree(bar), 36);
            const std::size_t start = plan.beatFrame(eighth / 2.0);
            const std::size_t frames = plan.beatFrame((eighth + length) / 2.0) - start;
            Voices::bassNote(out, {start, window.end, 1.0F, 0.0F}, frames,
                             Voices::midiFrequency(note));
        }
        eighth += length;
    }
    return out;
}

AudioData Synthesizer::pads(const SongPlan& plan) {
    AudioData out = emptyPart();
    const PartWindow window = plan.window(StemType::other);
    const int first = plan.firstBeat(StemType::other);
    const int end = plan.endBeat(StemType::other);
    const double attack = plan.isAmbient() ? 0.6 : 0.08;
    for (int beat = first; beat < end;) {
        const int bar = beat / beatsPerBar;
        const int barEnd = std::min(end, (bar + 1) * beatsPerBar);
        const std::size_t start = plan.beatFrame(beat);
        const std::size_t frames = plan.beatFrame(barEnd) - start;
        const int root = plan.chordDegree(bar);
        // Every second scale degree from the root gives the triad: root 5 takes 5, 7 and 9, where
        // 7 is the tonic an octave up.
        for (const int tone : {root, root + 2, root + 4}) {
            const int note = plan.scaleNote(tone, 57);
            Voices::padNote(out, {start, window.end, 1.0F, 0.0F}, frames,
                            Voices::midiFrequency(note), attack);
        }
        beat = barEnd;
    }
    return out;
}

AudioData Synthesizer::vocals(const SongPlan& plan) {
    AudioData out = emptyPart();
    const PartWindow window = plan.window(StemType::vocals);
    if (window.isEmpty())
        return out;
    SeededRandom random = partRandom(plan, StemType::vocals);
    const int end = plan.endBeat(StemType::vocals);
    int degree = 0;
    for (int beat = plan.firstBeat(StemType::vocals); beat < end;) {
        // A phrase of six or eight beats, then a breath of one beat unless the part ends soon;
        // the last phrase runs to the end of the part.
        const int phraseEnd = std::min(end, beat + (random.chance(0.5) ? 6 : 8));
        while (beat < phraseEnd) {
            const int length = std::min(phraseEnd - beat, random.chance(0.3) ? 2 : 1);
            // The melody walks at most two degrees a note and carries on across phrases. The clamp
            // holds it between the tonic and degree 9, a third above the next tonic.
            degree = std::clamp(degree + random.below(5) - 2, 0, 9);
            const std::size_t start = plan.beatFrame(beat);
            const std::size_t frames = plan.beatFrame(beat + length) - start;
            Voices::sungNote(out, {start, window.end, 1.0F, -0.1F}, frames,
                             Voices::midiFrequency(plan.scaleNote(degree, 55)), random.below(5),
                             random);
            beat += length;
        }
        // A breath needs three beats left, so at least two remain to sing after it. With end 32
        // and beat 30 the next phrase follows at once.
        if (end - beat >= 3)
            ++beat;
    }
    return out;
}

} // namespace quorvel::fakes
