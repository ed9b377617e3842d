/*
 * Checks how a tempo and a key are read out of prompt text, and the fixed lists of keys and stems.
 * Prompts go through detectTempo and detectKey directly, or through an audio record whose
 * extractedBPM and extractedKey prefer a stored value and otherwise read the prompt. The
 * table-driven cases leave the stored values empty so that the prompt alone decides. The later
 * tests cover stored values, the effect of the search order on key detection, and the order and
 * spelling of the lists.
 */
#include "core/AudioFile.h"
#include "core/MusicalKey.h"
#include "core/PromptReading.h"
#include "core/StemType.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The values are positional, with bpm and key seventh and eighth of nine, so a new or moved
// AudioFile member must be matched here. Leaving both out makes the record fall back to its
// prompt.
AudioFile record(const QString& prompt, std::optional<qint64> bpm = {},
                 std::optional<QString> key = {}) {
    return AudioFile{QUuid::createUuid(), QUrl(),       prompt, QDateTime::currentDateTime(),
                     QString(),           std::nullopt, bpm,    key,
                     std::nullopt};
}

struct TempoCase {
    const char* prompt;
    std::optional<qint64> expected;
};

class TempoDetection : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoDetection, ReadsTheTempoOfThePrompt) {
    const auto& [prompt, expected] = GetParam();
    // The free function and a record without a stored tempo must agree on every prompt.
    EXPECT_EQ(detectTempo(QString::fromUtf8(prompt)), expected) << prompt;
    EXPECT_EQ(record(QString::fromUtf8(prompt)).extractedBPM(), expected) << prompt;
}

// The two 19-digit cases sit on either side of the largest qint64: the first is still read, while
// one more gives no tempo instead of a wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempoDetection,
    ::testing::Values(
        TempoCase{"deep house, C#m, 124 bpm", 124},
        TempoCase{"deep house, 124BPM", 124}, // only the fourth pattern
        TempoCase{"deep house, 124 Bpm", std::nullopt},
        TempoCase{"x120bpmy", 120}, // word boundaries fail, the third pattern finds it
        TempoCase{"from 90 bpm up to 120 bpm", 90},
        TempoCase{"1234567890123456789012345 bpm", std::nullopt}, // overflow everywhere
        TempoCase{"9223372036854775807 bpm", 9223372036854775807LL},
        TempoCase{"9223372036854775808 bpm", std::nullopt}, TempoCase{"techno 128 bpm\n", 128},
        TempoCase{"128\tbpm", 128}, TempoCase{"bpm 128", std::nullopt},
        // the first pattern wins over a leftmost number that only a later pattern sees
        TempoCase{"70BPM then 95 bpm", 95}, TempoCase{"x120bpmy, 99 bpm", 99},
        TempoCase{"no tempo at all", std::nullopt}, TempoCase{"", std::nullopt}));

struct KeyCase {
    const char* prompt;
    std::optional<QString> expected;
};

class KeyDetection : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDetection, ReadsTheKeyOfThePromptInDetectionOrder) {
    const auto& [prompt, expected] = GetParam();
    EXPECT_EQ(record(QString::fromUtf8(prompt)).extractedKey(), expected) << prompt;
}

// A key counts only with something before it and a separator or the end of the text after it. In
// "A groove in B" the opening "A" therefore fails and "B" is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDetection,
    ::testing::Values(KeyCase{"deep house, C#m, 124 bpm", QStringLiteral("C#m")},
                      KeyCase{"lofi, C, Am", QStringLiteral("Am")}, // "Am" comes before "C"
                      KeyCase{"C major groove", std::nullopt},      // nothing stands before the "C"
                      KeyCase{"groove in C", QStringLiteral("C")},
                      KeyCase{"groove in C\n", QStringLiteral("C")},
                      KeyCase{"groove, am", std::nullopt},           // case-sensitive
                      KeyCase{"groove, F#m", QStringLiteral("F#m")}, // not read as "F#" or "F"
                      KeyCase{"groove, F# , 90 bpm", QStringLiteral("F#")},
                      KeyCase{"groove,Dm,120 bpm", QStringLiteral("Dm")},
                      KeyCase{"Chill groove", std::nullopt}, KeyCase{"groove, Cmaj", std::nullopt},
                      KeyCase{"A groove in B", QStringLiteral("B")}, KeyCase{"", std::nullopt}));

TEST(AudioFileTest, StoredValuesWinOverThePrompt) {
    EXPECT_EQ(record(QStringLiteral("techno, 130 bpm"), 95).extractedBPM(), 95);
    EXPECT_EQ(
        record(QStringLiteral("techno, Am, 130 bpm"), {}, QStringLiteral("Gm")).extractedKey(),
        QStringLiteral("Gm"));
    // Text read from a sidecar is taken unchanged, even when it is no key name.
    EXPECT_EQ(record(QStringLiteral("x"), {}, QStringLiteral("H")).extractedKey(),
              QStringLiteral("H"));
}

// The order of the list decides, not the position in the text: with "C#" and "Dm" both present,
// each order returns the one it lists first.
TEST(KeyDetectionTest, UsesTheOrderItIsGiven) {
    const QString text = QStringLiteral("groove, C#, C#m");
    EXPECT_EQ(detectKey(text, MusicalKey::detectionOrder()), QStringLiteral("C#m"));
    EXPECT_EQ(detectKey(text, MusicalKey::longestFirstOrder()), QStringLiteral("C#m"));
    EXPECT_EQ(detectKey(QStringLiteral("groove, C#, Dm"), MusicalKey::longestFirstOrder()),
              QStringLiteral("C#"));
    EXPECT_EQ(detectKey(QStringLiteral("groove, C#, Dm"), MusicalKey::detectionOrder()),
              QStringLiteral("Dm"));
}

TEST(MusicalKeyTest, CasesListsAndOrders) {
    const auto all = MusicalKey::allCases();
    // Stops the test before the indexing below could run past the end. The twelve major keys come
    // first, so index 13 is the second minor key, C#m.
    ASSERT_EQ(all.size(), 24U);
    EXPECT_EQ(all[0].rawValue(), QStringLiteral("C"));
    EXPECT_EQ(all[13].rawValue(), QStringLiteral("C#m"));
    EXPECT_EQ(all[23].rawValue(), QStringLiteral("Bm"));
    EXPECT_EQ(MusicalKey::majorKeys()[11], MusicalKey::bMajor);
    EXPECT_EQ(MusicalKey::minorKeys()[0], MusicalKey::cMinor);
    EXPECT_EQ(MusicalKey::fromRawValue(QStringLiteral("C#m")), MusicalKey::cSharpMinor);
    EXPECT_EQ(MusicalKey::fromRawValue(QStringLiteral("c#m")), std::nullopt);
    EXPECT_EQ(MusicalKey::fromRawValue(QStringLiteral("Db")), std::nullopt);
    // Names of three characters come first, then two, then one. Within the two-character names,
    // the sharps precede the minor keys.
    EXPECT_EQ(MusicalKey::longestFirstOrder().join(u' '),
              QStringLiteral("C#m D#m F#m G#m A#m C# D# F# G# A# Cm Dm Em Fm Gm Am Bm "
                             "C D E F G A B"));
    EXPECT_EQ(MusicalKey::detectionOrder().size(), 24);
}

TEST(StemTypeTest, RawValuesLabelsAndConstruction) {
    QStringList raw, labels;
    for (const StemType stem : StemType::allCases()) {
        raw.append(stem.rawValue());
        labels.append(stem.label());
    }
    // Joining the names checks their order as well as their spelling.
    EXPECT_EQ(raw.join(u','), QStringLiteral("vocals,drums,bass,other"));
    EXPECT_EQ(labels.join(u','), QStringLiteral("Vocals,Drums,Bass,Other"));
    EXPECT_EQ(StemType::fromRawValue(QStringLiteral("bass")), StemType::bass);
    // Lookup is case-sensitive, so a label does not convert back to its stem.
    EXPECT_EQ(StemType::fromRawValue(QStringLiteral("Bass")), std::nullopt);
}

} // namespace
