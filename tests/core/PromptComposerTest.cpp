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

// Whatever the text holds, the name keeps ASCII letters and digits and one '-' for every
// other character, up to the length asked for.
TEST(FileNameTextTest, LettersAndDigitsOfEveryScriptStayOneDashForEveryOtherCharacter) {
    const struct {
        const char16_t* text;
        qsizetype length;
        const char16_t* name;
    } cases[] = {
        {u"Deep house/../x", 30, u"Deep-house----x"},
        {u"a\xD83D\xDE00"
         u"b",
         30, u"a-b"}, // a surrogate pair is one character
        {u"\xD83D\xDE00\xD83D\xDE00\xD83D\xDE00"
         u"abc",
         4, u"---a"},                           // counted after replacing
        {u"../\xD800/x\xDC00", 30, u"-----x-"}, // lone surrogates: the rest is still made safe
        {u"ab\xD800", 30, u"ab-"},
        {u"abcdef", 3, u"abc"},
        {u"", 30, u""},
        // Prompts in other scripts keep their letters, digits and marks.
        {u"\u591C\u306E\u96E8", 30, u"\u591C\u306E\u96E8"},                 // 夜の雨
        {u"\u043D\u043E\u0447\u044C 2", 30, u"\u043D\u043E\u0447\u044C-2"}, // ночь 2
        {u"\u0928\u092E\u0938\u094D\u0924\u0947", 30,
         u"\u0928\u092E\u0938\u094D\u0924\u0947"}, // नमस्ते
        {u"\u0661\u0662 \u0645\u0637\u0631", 30, u"\u0661\u0662-\u0645\u0637\u0631"},
        {u"\U0002000B\U0002000B", 1, u"\U0002000B"}, // beyond U+FFFF, one character
        // Controls, format characters and look-alike separators never reach the name.
        {u"a\u202Eb\u200Dc\u2215d\uFF0Fe\u0085f", 30, u"a-b-c-d-e-f"},
        {u"\u00E9t\u00E9.wav", 30, u"\u00E9t\u00E9-wav"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(fileNameText(text, c.length), QString::fromUtf16(c.name)) << text.toStdString();
    }
}

TEST(TemporaryCopyNameTest, SanitisedPromptTimeAndSuffix) {
    const QDateTime time(QDate(2024, 5, 1), QTime(14, 3, 22));
    EXPECT_EQ(temporaryCopyName(QStringLiteral("Deep house groove, C#m, 124 bpm"), time),
              QStringLiteral("Deep-house-groove--C-m--124-bp_2024-05-01_14-03-22_temp.wav"));
    EXPECT_EQ(temporaryCopyName(QStringLiteral("90 bpm"), time),
              QStringLiteral("90-bpm_2024-05-01_14-03-22_temp.wav"));
    EXPECT_EQ(temporaryCopyName(QString::fromUtf16(u"../\xD800/etc"), time),
              QStringLiteral("-----etc_2024-05-01_14-03-22_temp.wav"));
}

} // namespace
