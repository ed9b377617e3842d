#include "core/PromptComposer.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct CompositionCase {
    const char* typed;
    std::optional<MusicalKey> key;
    double bpm;
    const char* expected;
};

class PromptComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(PromptComposition, JoinsCleanedTextKeyAndTempo) {
    const auto& [typed, key, bpm, expected] = GetParam();
    EXPECT_EQ(composePrompt(QString::fromUtf8(typed), key, bpm), QString::fromUtf8(expected))
        << typed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptComposition,
    ::testing::Values(
        CompositionCase{"deep house", std::nullopt, 124.0, "deep house, 124 bpm"},
        CompositionCase{"deep house", MusicalKey::fSharpMinor, 124.7, "deep house, F#m, 124 bpm"},
        CompositionCase{"  ", std::nullopt, 90, "90 bpm"},
        CompositionCase{"", std::nullopt, 120, "120 bpm"},
        CompositionCase{"deep house, 100 BPM, C#", std::nullopt, 124, "deep house, 124 bpm"},
        CompositionCase{"Chill groove", MusicalKey::cMajor, 120, "Chill groove, C, 120 bpm"},
        // several old tempos, any letter case, with and without a space
        CompositionCase{"house 120bpm, 95 BPM, 130 Bpm", std::nullopt, 100, "house, 100 bpm"},
        // a key already in the text gives way to the chosen one
        CompositionCase{"techno, C#m", MusicalKey::aMinor, 128, "techno, Am, 128 bpm"},
        CompositionCase{"x, Am ,y", std::nullopt, 90, "x ,y, 90 bpm"},
        CompositionCase{"Am groove", std::nullopt, 100, "groove, 100 bpm"},
        CompositionCase{"groove in G#", std::nullopt, 100, "groove in, 100 bpm"},
        // capitals at the end of words are not key names
        CompositionCase{"R&B groove", std::nullopt, 100, "R&B groove, 100 bpm"},
        CompositionCase{"DUB techno", std::nullopt, 120, "DUB techno, 120 bpm"},
        CompositionCase{"BAD house", std::nullopt, 120, "BAD house, 120 bpm"},
        CompositionCase{"FAB C", std::nullopt, 120, "FAB, 120 bpm"},
        CompositionCase{"EDM banger", std::nullopt, 128, "EDM banger, 128 bpm"},
        // a key name inside a word stays
        CompositionCase{"Cmaj7 chords", std::nullopt, 90, "Cmaj7 chords, 90 bpm"},
        CompositionCase{"C#m7 pads", MusicalKey::cMajor, 124, "C#m7 pads, C, 124 bpm"},
        CompositionCase{"A#7 stabs", std::nullopt, 124, "A#7 stabs, 124 bpm"},
        // trailing commas stay; line breaks at the ends go
        CompositionCase{"lofi,\n", std::nullopt, 80, "lofi,, 80 bpm"},
        CompositionCase{"\n dark techno \n", MusicalKey::dMinor, 200, "dark techno, Dm, 200 bpm"}));

TEST(TemporaryCopyNameTest, SanitisedPromptTimeAndSuffix) {
    const QDateTime time(QDate(2024, 5, 1), QTime(14, 3, 22));
    EXPECT_EQ(temporaryCopyName(QStringLiteral("Deep house groove, C#m, 124 bpm"), time),
              QStringLiteral("Deep-house-groove--C-m--124-bp_2024-05-01_14-03-22_temp.wav"));
    EXPECT_EQ(temporaryCopyName(QStringLiteral("90 bpm"), time),
              QStringLiteral("90-bpm_2024-05-01_14-03-22_temp.wav"));
}

} // namespace
