// How a sound is brought to the project's tempo and key: the stretch ratio from its tempos,
// the semitone shift for every pair of keys against the rule the search uses, and the words
// and file name that say so.
#include "core/ProjectFit.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

using namespace quorvel;

namespace {

// One row per call of stretchRatio. An empty optional means that tempo is unknown, and an empty
// expected value means no ratio can be given.
struct RatioCase {
    std::optional<qint64> stored;
    std::optional<double> measured;
    int project;
    std::optional<double> expected;
};

// The ratio is the sound's tempo divided by the project's, so it is a factor on length: 90 in a
// project of 180 gives 0.5, half as long and twice as fast. Zero, negative and NaN tempos count as
// missing, and a project tempo of 0 gives no ratio even when the sound's tempo is known.
TEST(ProjectFitTest, StretchRatioFollowsTheMeasuredTempoElseTheStoredOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RatioCase cases[] = {
        {128, std::nullopt, 124, 128.0 / 124},
        {128, 131.84, 124, 131.84 / 124}, // the measured tempo wins
        {std::nullopt, 100.0, 120, 100.0 / 120},
        {120, 0.0, 100, 1.2}, // a measured tempo of 0 is no tempo
        {120, nan, 100, 1.2},
        {124, std::nullopt, 124, 1.0},
        {90, std::nullopt, 180, 0.5},
        {std::nullopt, std::nullopt, 120, std::nullopt},
        {0, std::nullopt, 120, std::nullopt},
        {-5, -3.0, 120, std::nullopt},
        {120, std::nullopt, 0, std::nullopt},
    };
    for (const RatioCase& row : cases) {
        const auto ratio = ProjectFit::stretchRatio(row.stored, row.measured, row.project);
        // Both sides must agree on having a value before either is dereferenced below, hence
        // ASSERT and not EXPECT.
        ASSERT_EQ(ratio.has_value(), row.expected.has_value())
            << row.stored.value_or(-1) << " " << row.measured.value_or(-1) << " " << row.project;
        if (ratio) {
            EXPECT_DOUBLE_EQ(*ratio, *row.expected) << row.stored.value_or(-1);
        }
    }
}

// The list is asked of the project's key, not the sound's, so the order of the arguments matters.
bool mixes(MusicalKey key, MusicalKey project) {
    const auto keys = project.compatibleKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(ProjectFitTest, EveryKeyShiftsToTheNearestKeyThatMixesWithTheProject) {
    for (const MusicalKey sound : MusicalKey::allCases()) {
        for (const MusicalKey project : MusicalKey::allCases()) {
            const std::string pair = (sound.rawValue() + u'→' + project.rawValue()).toStdString();
            const int shift = ProjectFit::semitoneShift(sound, project);
            // Six semitones either way reach all twelve tonics, so a longer shift is never needed.
            ASSERT_LE(std::abs(shift), 6) << pair;
            const MusicalKey target = ProjectFit::transposed(sound, shift);
            EXPECT_EQ(target.isMinor(), sound.isMinor()) << pair;
            // Tonics wrap at the octave, so only a multiple of 12 may remain. Counting C as 0, A
            // major shifted by 3 lands on C: 0 - 9 - 3 = -12.
            EXPECT_EQ((target.tonic() - sound.tonic() - shift) % 12, 0) << pair;
            EXPECT_TRUE(mixes(target, project))
                << pair << " lands on " << target.rawValue().toStdString();
            // This holds in both directions: a sound that mixes already is left alone, and one
            // that doesn't must move.
            EXPECT_EQ(shift == 0, mixes(sound, project)) << pair;
            // Tries each smaller shift in both directions, 0 included: for a shift of -3 these are
            // -2 to 2. For a shift of 0 the loop has no rounds.
            for (int nearer = -std::abs(shift) + 1; nearer < std::abs(shift); ++nearer) {
                EXPECT_FALSE(mixes(ProjectFit::transposed(sound, nearer), project))
                    << pair << ": " << nearer << " semitones would do";
            }
            // On a tie the downward shift wins, so an upward one is right only if the same
            // distance down doesn't mix. This also rules out +6, which lands on the same key as
            // -6.
            if (shift > 0) {
                EXPECT_FALSE(mixes(ProjectFit::transposed(sound, -shift), project))
                    << pair << ": down is taken before up";
            }
        }
    }
}

// The test above takes its rule from compatibleKeys, so a change there would move both sides
// together. These rows pin the results to fixed numbers.
TEST(ProjectFitTest, KnownShifts) {
    struct Row {
        MusicalKey sound, project;
        int shift;
    };
    const Row rows[] = {
        {MusicalKey::eMinor, MusicalKey::aMinor, 0},       // a fifth up mixes already
        {MusicalKey::fMinor, MusicalKey::aMinor, -1},      // to Em
        {MusicalKey::aMajor, MusicalKey::aMinor, 3},       // to C, the relative major
        {MusicalKey::cMajor, MusicalKey::fSharpMajor, -1}, // B and C# equally near: down
        {MusicalKey::fSharpMinor, MusicalKey::cMinor, -1}, // Fm before Gm
        {MusicalKey::dMajor, MusicalKey::gSharpMajor, -1}, // C# before D#
        {MusicalKey::cSharpMinor, MusicalKey::gMajor, 3},  // Em, the relative minor
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProjectFit::semitoneShift(row.sound, row.project), row.shift)
            << row.sound.rawValue().toStdString() << "→" << row.project.rawValue().toStdString();
}

// The file name is the same for every record, so the names expected below differ only in the
// suffix put before the extension.
AudioFile sound(std::optional<qint64> bpm, std::optional<QString> key,
                std::optional<double> measured = {}, std::optional<qint64> loopBars = {}) {
    AudioFile record;
    record.fileName = QStringLiteral("dark_techno_drums.wav");
    record.url = QUrl::fromLocalFile(QStringLiteral("/sounds/dark_techno_drums.wav"));
    record.bpm = bpm;
    record.key = key;
    record.detectedBpm = measured;
    record.loopBars = loopBars;
    return record;
}

// The text left of the arrow is what the sound is brought to, the text right of it what it was;
// without a change there is no arrow. A tempo or key that is unknown, or a project without a key,
// adds nothing to the file name.
TEST(ProjectFitTest, CardsAndCopiesSayTheTempoAndKeyTheSoundIsBroughtTo) {
    struct Row {
        AudioFile record;
        ProjectSetting project;
        const char* tempo;
        const char* key;
        const char* name;
    };
    const ProjectSetting am124{true, 124, MusicalKey::aMinor};
    const Row rows[] = {
        {sound(128, QStringLiteral("Fm")), am124, "124 BPM ← 128", "Em ← Fm",
         "dark_techno_drums_124bpm_Em.wav"},
        {sound(128, QStringLiteral("Em")), am124, "124 BPM ← 128", "Em",
         "dark_techno_drums_124bpm_Em.wav"},
        {sound(128, QStringLiteral("C#m"), 131.84), am124, "124 BPM ← 131.8", "Dm ← C#m",
         "dark_techno_drums_124bpm_Dm.wav"},
        // a loop-ready stem is at its stored tempo already, whatever the generated sound was
        {sound(128, std::nullopt, 131.84, 4), am124, "124 BPM ← 128", "",
         "dark_techno_drums_124bpm.wav"},
        {sound(124, QStringLiteral("Am")), am124, "124 BPM", "Am",
         "dark_techno_drums_124bpm_Am.wav"},
        {sound(std::nullopt, QStringLiteral("G")), am124, "— BPM · plays as is", "C ← G",
         "dark_techno_drums_C.wav"},
        {sound(128, QStringLiteral("Fm")),
         {true, 124, std::nullopt},
         "124 BPM ← 128",
         "Fm",
         "dark_techno_drums_124bpm.wav"},
    };
    for (const Row& row : rows) {
        const ProjectFit fit = ProjectFit::of(row.record, row.project);
        EXPECT_EQ(fit.tempoText().toStdString(), row.tempo) << row.name;
        EXPECT_EQ(fit.keyText().toStdString(), row.key) << row.name;
        EXPECT_EQ(fit.fileName(row.record.fileName).toStdString(), row.name);
        // This is expected even of the 124 BPM sound in Am, whose tempo and key both match the
        // project's.
        EXPECT_TRUE(fit.changesAnything()) << row.name;
    }
}

TEST(ProjectFitTest, ASettingThatIsOffLeavesEverySoundAsItIs) {
    // The tempos differ on purpose: with the setting on, 131 against 90 would give a ratio of
    // about 1.46, so the 1.0 below can only come from the setting being off.
    const ProjectFit fit =
        ProjectFit::of(sound(128, QStringLiteral("Fm"), 131.0), {false, 90, MusicalKey::dMajor});
    EXPECT_FALSE(fit.changesAnything());
    EXPECT_FALSE(fit.inProject);
    EXPECT_EQ(fit.timeRatio, 1.0);
    EXPECT_EQ(fit.semitones, 0);
    EXPECT_EQ(fit.fileName(QStringLiteral("dark_techno_drums.wav")),
              QStringLiteral("dark_techno_drums.wav"));
}

} // namespace
