#pragma once

#include "core/StemType.h"
#include "fakes/AudioData.h"
#include "fakes/SongPlan.h"

#include <array>

namespace quorvel::fakes {

// A synthesised song: its four parts, indexed by `StemType`, and their mix. Every sample of
// the mix is the float sum vocals + drums + bass + other of the same sample of the parts.
struct SynthesisedSong {
    SongPlan plan;
    std::array<AudioData, 4> parts;
    AudioData mix;

    const AudioData& part(StemType stem) const { return parts[stem]; }
};

// Renders a planned song: drums (kick, snare and hats on the beat grid), bass (the root of
// each bar's chord), other (chord pads) and vocals (a formant melody in the key's scale), each
// silent outside its window. The development server's stand-in for a text-to-audio model.
class Synthesizer {
public:
    static SynthesisedSong render(const SongPlan& plan);

    // Peak level of each part before mixing, indexed by `StemType`.
    static constexpr std::array<float, 4> partPeaks{0.3F, 0.5F, 0.35F, 0.25F};
    // The mix never comes closer to full scale than this.
    static constexpr float mixCeiling = 0.95F;

private:
    static AudioData drums(const SongPlan& plan);
    static AudioData bass(const SongPlan& plan);
    static AudioData pads(const SongPlan& plan);
    static AudioData vocals(const SongPlan& plan);
};

} // namespace quorvel::fakes
