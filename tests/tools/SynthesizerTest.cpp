// The synthesised songs of the development server: the mix is the sum of its parts, each part
// is silent outside its window, and tempo and key read from the prompt are audible.
#include "fakes/Synthesizer.h"
#include "fakes/AudioCodec.h"
#include "fakes/BandSplitter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::fakes;

namespace {

// Held as a double so that products such as 0.1 * rate or rate / bestLag are worked out in
// floating point and cut to whole frames only where an index is needed.
constexpr double rate = SongPlan::sampleRate;

// Takes the largest magnitude over all channels in [from, to). The end is clamped to the length of
// the audio, and an empty range gives 0, so a comparison with exactly 0.0F proves digital silence
// rather than mere quietness.
float peak(const AudioData& audio, std::size_t from, std::size_t to) {
    float loudest = 0.0F;
    for (std::size_t frame = from; frame < std::min(to, audio.frames()); ++frame)
        for (int channel = 0; channel < audio.channels; ++channel)
            loudest = std::max(loudest, std::fabs(audio.at(frame, channel)));
    return loudest;
}

// Onset times in frames: a sharp rise of the energy of the signal's first difference (which
// keeps the bright attacks of hats and snares and hides the kick's low boom).
std::vector<std::size_t> brightOnsets(const AudioData& audio) {
    const std::size_t block = 96; // 2 ms
    // The whole-number division drops an unfinished block at the end, which keeps every index
    // below inside the audio.
    std::vector<double> energy(audio.frames() / block, 0.0);
    for (std::size_t b = 0; b < energy.size(); ++b) {
        for (std::size_t i = b * block; i < (b + 1) * block; ++i) {
            const double previous = i > 0 ? audio.at(i - 1, 0) : 0.0;
            // Differencing scales a tone by about 2 sin(pi f / rate): at 48 kHz a 60 Hz boom keeps
            // under 1% of its amplitude, while a 6 kHz hat keeps about 77%.
            const double difference = audio.at(i, 0) - previous;
            energy[b] += difference * difference;
        }
    }
    // Needs at least one full block: on shorter audio the vector is empty and there is no largest
    // element to read.
    const double loudest = *std::max_element(energy.begin(), energy.end());
    std::vector<std::size_t> onsets;
    // Begins at the sixth block because each block is compared with the five before it, so an
    // attack in the first 10 ms is not reported.
    for (std::size_t b = 5; b < energy.size(); ++b) {
        const double before =
            *std::max_element(energy.begin() + long(b) - 5, energy.begin() + long(b));
        // The first test drops faint ripples, the second drops the tail of a hit still ringing.
        // After pure silence `before` is 0 and the first test alone decides; in wholly silent
        // audio both sides of it are 0, so no onset is found.
        const bool rises = energy[b] > 0.01 * loudest && energy[b] > 10.0 * before;
        // Rises within 30 ms of the last onset count as the same hit. The unsigned subtraction
        // cannot wrap, since blocks are visited in rising order.
        if (rises && (onsets.empty() || b * block - onsets.back() > 0.03 * rate))
            onsets.push_back(b * block);
    }
    return onsets;
}

// The median keeps a few missed or extra hits from shifting the result: intervals 11250, 11250 and
// 22500 give 11250, where the mean would give 15000. Fewer than two onsets give 0, which the
// caller must rule out before dividing.
double medianInterval(const std::vector<std::size_t>& onsets) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        intervals.push_back(double(onsets[i] - onsets[i - 1]));
    if (intervals.empty())
        return 0.0;
    // Only the middle element ends up in its sorted place, which is all that is read. With an even
    // number of intervals it is the upper of the two middle ones.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    return intervals[intervals.size() / 2];
}

// The fundamental of the left channel over [from, to), by autocorrelation within 55-140 Hz.
double fundamental(const AudioData& audio, std::size_t from, std::size_t to) {
    double bestScore = -1.0;
    int bestLag = 0;
    // At 48 kHz the lags run from 342 to 872 frames. The window must be longer than the longest
    // lag, or the unsigned pair count used as the divisor below would reach zero or wrap.
    for (int lag = int(rate / 140.0); lag <= int(rate / 55.0); ++lag) {
        double score = 0.0;
        for (std::size_t i = from; i + std::size_t(lag) < to; ++i)
            score += double(audio.at(i, 0)) * audio.at(i + std::size_t(lag), 0);
        // Longer lags have fewer sample pairs in the window, so the sum is averaged; otherwise
        // short lags would win by their number of terms.
        score /= double(to - from - std::size_t(lag));
        // A periodic signal also matches itself at twice its period. The strict comparison keeps
        // the shorter lag on a tie.
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    return rate / bestLag;
}

// Rounds to the nearest semitone from A at 440 Hz and shifts to MIDI numbering, where a multiple
// of 12 is a C. 55 Hz is 36 semitones below, so 69 - 36 = 33 and the class is 9, an A. The second
// modulo keeps the result in 0 to 11 for negative numbers too.
int pitchClass(double frequency) {
    return ((int(std::lround(12.0 * std::log2(frequency / 440.0))) + 69) % 12 + 12) % 12;
}

// One prompt with what must be read from it. A false `drums` or `vocals` means that part has to be
// silent for the whole song.
struct SongCase {
    const char* prompt;
    double bpm;
    const char* key;
    bool drums;
    bool vocals;
};

class SongTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongTest, MixIsTheSumOfItsPartsAndEachPartIsSilentOutsideItsWindow) {
    const SongCase& expected = GetParam();
    const SynthesisedSong song =
        Synthesizer::render(SongPlan::fromPrompt(QString::fromUtf8(expected.prompt), 7));
    EXPECT_EQ(song.plan.bpm(), expected.bpm);
    EXPECT_EQ(song.plan.key().rawValue(), QString::fromUtf8(expected.key));
    // These two are assertions because the loop below uses the mix's sample indices on every part.
    ASSERT_EQ(song.mix.frames(), std::size_t(30 * 48000));
    ASSERT_EQ(song.mix.channels, 2);

    for (std::size_t i = 0; i < song.mix.samples.size(); ++i) {
        float sum = 0.0F;
        for (const AudioData& part : song.parts)
            sum += part.samples[i];
        // Stops at the first mismatch, as a wrong mix could otherwise report a failure for each of
        // its 2,880,000 samples. The tolerance leaves room for float rounding.
        ASSERT_NEAR(song.mix.samples[i], sum, 1e-6F) << "sample " << i;
    }
    EXPECT_LE(peak(song.mix, 0, song.mix.frames()), Synthesizer::mixCeiling);

    for (const StemType stem : StemType::allCases()) {
        SCOPED_TRACE(stem.rawValue().toStdString());
        const AudioData& part = song.part(stem);
        const PartWindow window = song.plan.window(stem);
        // Bass and other are expected to sound whatever the prompt says; just drums and vocals can
        // be left out.
        const bool sounds = (stem != StemType::drums || expected.drums) &&
                            (stem != StemType::vocals || expected.vocals);
        if (!sounds) {
            EXPECT_EQ(peak(part, 0, part.frames()), 0.0F);
            continue;
        }
        // Silence of at least half a second at both ends, so trimming has work to do.
        EXPECT_GE(window.start, std::size_t(0.5 * rate));
        EXPECT_LE(window.end, part.frames() - std::size_t(0.5 * rate));
        // The window is half open: its start is the first frame that may sound, its end the first
        // that must be silent again.
        EXPECT_EQ(peak(part, 0, window.start), 0.0F);
        EXPECT_EQ(peak(part, window.end, part.frames()), 0.0F);
        // Loud from the first tenth of a second of the window to its last beat.
        EXPECT_GT(peak(part, window.start, window.start + std::size_t(0.1 * rate)), 0.01F);
        EXPECT_GT(peak(part, window.end - std::size_t(song.plan.beatFrames()), window.end), 0.01F);
    }
}

// Besides plain prompts, the rows cover the fallbacks: no key gives C, no tempo gives 120, and 20
// bpm is raised to 40.
INSTANTIATE_TEST_SUITE_P(
    Prompts, SongTest,
    ::testing::Values(SongCase{"dark techno, F#m, 128 bpm", 128, "F#m", true, true},
                      SongCase{"warm ambient drift, Am, 60 bpm", 60, "Am", false, true},
                      SongCase{"fast jungle, instrumental, 200 bpm", 200, "C", true, false},
                      SongCase{"something nice", 120, "C", true, true},
                      SongCase{"slow, 20 bpm", 40, "C", true, true}));

struct TempoCase {
    const char* prompt;
    double drift; // the fraction the song plays off the prompt's tempo
    double bpm;   // the tempo it is played at
};

class TempoTest : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoTest, TheTempoShowsInTheDrumOnsets) {
    const auto& [prompt, drift, bpm] = GetParam();
    const SynthesisedSong song =
        Synthesizer::render(SongPlan::fromPrompt(QString::fromUtf8(prompt), 3, drift));
    // Allows the last few bits to differ, since a drifted tempo such as 128 * 1.03 has no exact
    // binary form.
    EXPECT_DOUBLE_EQ(song.plan.bpm(), bpm);
    // The logs tell the true tempo of a drifted song.
    EXPECT_EQ(song.plan.describe().contains(QString::number(bpm, 'f', 3) + QStringLiteral(" bpm")),
              drift != 0)
        << song.plan.describe().toStdString();
    const AudioData& drums = song.part(StemType::drums);
    const std::vector<std::size_t> onsets = brightOnsets(drums);
    // Half a beat in frames: 60 / bpm seconds halved. At 128 bpm and 48 kHz that is 11250.
    const double eighth = rate * 30.0 / bpm;
    // Also guards the next line, where a median of 0 would be a division by zero.
    ASSERT_GT(onsets.size(), 20U);
    // Takes the usual gap between hits to be an eighth note. Onsets fall on 96-frame blocks, so at
    // 128 bpm a gap reads as 11232 or 11328 frames, giving 128.2 or 127.1 bpm, both within the 1%.
    EXPECT_NEAR(30.0 * rate / medianInterval(onsets), bpm, bpm * 0.01);
    // Every onset sits on the eighth-note grid of the song.
    for (const std::size_t onset : onsets) {
        // The signed distance to the nearest grid line, counted from frame 0. An onset at 11232 on
        // a grid of 11250 is -18 off, where a plain modulo would call it 11232 off.
        const double offGrid = std::remainder(double(onset), eighth);
        EXPECT_LT(std::fabs(offGrid), 0.004 * rate) << "onset at " << onset / rate << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Tempos, TempoTest,
                         ::testing::Values(TempoCase{"dark techno, F#m, 128 bpm", 0, 128.0},
                                           TempoCase{"dusty hip hop, 60 bpm", 0, 60.0},
                                           TempoCase{"broken beat, 97 bpm", 0, 97.0},
                                           TempoCase{"drum and bass, 200 bpm", 0, 200.0},
                                           TempoCase{"no tempo given", 0, 120.0},
                                           TempoCase{"dark techno, 128 bpm", 0.03, 131.84},
                                           TempoCase{"broken beat, 90 bpm", -0.03, 87.3}));

TEST(SynthesizerTest, TechnoKicksOnEveryBeat) {
    for (const auto& [prompt, kicksPerBar] :
         {std::pair{"dark techno, 128 bpm", 4}, std::pair{"deep house, 124 bpm", 4},
          std::pair{"soul groove, 124 bpm", 2}}) {
        SCOPED_TRACE(prompt);
        const SongPlan plan = SongPlan::fromPrompt(QString::fromUtf8(prompt), 11);
        const SynthesisedSong song = Synthesizer::render(plan);
        const AudioData& drums = song.part(StemType::drums);
        // The low end (two low-pass stages at 80 Hz) shortly after each beat of one whole bar:
        // the kick's boom is there, the snare's tone and the hats are not.
        const int bar = (plan.firstBeat(StemType::drums) + 3) / 4 + 1;
        std::vector<double> lows;
        // A part whose first beat is 5 gives bar 3, so beats 12 to 15 are measured: one bar beyond
        // the first whole one.
        for (int beat = bar * 4; beat < bar * 4 + 4; ++beat) {
            const std::size_t start = plan.beatFrame(beat);
            // The step of a one-pole low-pass filter, about 0.0104 at 48 kHz. Two in a row fall
            // off twice as steeply as one.
            const double coefficient = 1.0 - std::exp(-2.0 * M_PI * 80.0 / rate);
            // The filters start from zero at each beat, so their memory of the beat before does
            // not count towards this one.
            double first = 0.0, second = 0.0, low = 0.0;
            for (std::size_t i = start; i < start + std::size_t(0.06 * rate); ++i) {
                first += coefficient * (drums.at(i, 0) - first);
                second += coefficient * (first - second);
                low = std::max(low, std::fabs(second));
            }
            lows.push_back(low);
        }
        const double loudest = *std::max_element(lows.begin(), lows.end());
        // Measured against the loudest beat of the bar, so the overall level of the drums does not
        // matter. If all four were silent, nothing would exceed 0 and the count would be 0.
        const auto kicks = std::count_if(lows.begin(), lows.end(),
                                         [loudest](double low) { return low > 0.5 * loudest; });
        EXPECT_EQ(kicks, kicksPerBar);
    }
}

TEST(SynthesizerTest, TheBassPlaysTheTonicOnTheFirstChordOfTheKey) {
    for (const char* key : {"F#m", "C", "A#", "Em", "G#m"}) {
        SCOPED_TRACE(key);
        const QString prompt =
            QStringLiteral("groove, ") + QString::fromUtf8(key) + QStringLiteral(", 100 bpm");
        const SongPlan plan = SongPlan::fromPrompt(prompt, 5);
        ASSERT_EQ(plan.key().rawValue(), QString::fromUtf8(key));
        const SynthesisedSong song = Synthesizer::render(plan);
        const AudioData& bass = song.part(StemType::bass);
        // Bars 0, 4, 8, ... carry the tonic chord; take the first one the bass plays whole.
        int bar = (plan.firstBeat(StemType::bass) + 3) / 4;
        // Rounds up to a multiple of four: a first whole bar of 2 becomes bar 4, and bar 4 stays
        // as it is.
        bar = (bar + 3) / 4 * 4;
        // Steps 5 ms past the note's onset and ends half a beat in. At 100 bpm that leaves about
        // 14160 frames, far more than the longest lag tried.
        const std::size_t start = plan.beatFrame(bar * 4) + std::size_t(0.005 * rate);
        const std::size_t end = plan.beatFrame(bar * 4 + 0.5);
        EXPECT_EQ(pitchClass(fundamental(bass, start, end)), plan.tonic());
    }
}

TEST(SynthesizerTest, TheSamePromptAndSeedGiveTheSameSong) {
    const QString prompt = QStringLiteral("dark techno, F#m, 128 bpm");
    const AudioData first = Synthesizer::render(SongPlan::fromPrompt(prompt, 42)).mix;
    // The same file, byte for byte: nothing time-dependent goes into the encoding.
    EXPECT_TRUE(AudioCodec::encodeWav(first) ==
                AudioCodec::encodeWav(Synthesizer::render(SongPlan::fromPrompt(prompt, 42)).mix));
    EXPECT_NE(first.samples, Synthesizer::render(SongPlan::fromPrompt(prompt, 43)).mix.samples);
    // A trailing space is enough to change the song, so the prompt's exact text counts and not
    // just the tempo and key read from it.
    EXPECT_NE(
        first.samples,
        Synthesizer::render(SongPlan::fromPrompt(prompt + QStringLiteral(" "), 42)).mix.samples);
}

TEST(BandSplitterTest, TheBandsAddUpToTheInputAndSortItsFrequencies) {
    AudioData input = AudioData::silence(48000, 2, 48000);
    for (std::size_t i = 0; i < input.frames(); ++i) {
        const double t = double(i) / 48000.0;
        // The left channel mixes a low and a high tone that must part into different bands; the
        // right carries one middle tone.
        input.at(i, 0) =
            float(0.3 * std::sin(2 * M_PI * 80 * t) + 0.3 * std::sin(2 * M_PI * 12000 * t));
        input.at(i, 1) = float(0.3 * std::sin(2 * M_PI * 1000 * t));
    }
    const auto bands = BandSplitter::split(input);
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
        float sum = 0.0F;
        for (const AudioData& band : bands)
            sum += band.samples[i];
        ASSERT_NEAR(sum, input.samples[i], 1e-5F);
    }
    // Past the first tenth of a second, the 80 Hz tone lives in "bass", 1 kHz in "vocals".
    auto level = [](const AudioData& audio, int channel) {
        double energy = 0.0;
        for (std::size_t i = 4800; i < audio.frames(); ++i)
            energy += audio.at(i, channel) * audio.at(i, channel);
        return std::sqrt(energy / double(audio.frames() - 4800));
    };
    EXPECT_GT(level(bands[StemType::bass], 0), 0.15);
    EXPECT_GT(level(bands[StemType::vocals], 1), 0.12);
    EXPECT_LT(level(bands[StemType::bass], 1), 0.05);
    EXPECT_GT(level(bands[StemType::drums], 0), 0.1);
}

} // namespace
