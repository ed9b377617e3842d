// Takes: which stored sounds form one, in what order, where each stem starts, the mix's file
// name, and what mute and solo let through.
#include "core/Take.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

AudioFile stem(const QString& stemType, const std::optional<QString>& run, qint64 trimStart = 0) {
    AudioFile record;
    record.id = QUuid::createUuid();
    record.fileName = QStringLiteral("dark techno_%1_2026-12-14_10-20-30.wav").arg(stemType);
    record.url = QUrl::fromLocalFile(QStringLiteral("/sounds/") + record.fileName);
    record.prompt = QStringLiteral("dark techno - ") + stemType.at(0).toUpper() + stemType.mid(1);
    record.createdAt = QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30));
    record.bpm = 128;
    record.stemType = stemType;
    record.generationId = run;
    record.trimStartFrames = trimStart;
    record.sourceRate = 44100;
    return record;
}

} // namespace

TEST(TakeTest, StemsOfOneRunInThePartsOrder) {
    const AudioFile bass = stem(QStringLiteral("bass"), QStringLiteral("run-1"), 44100);
    const AudioFile vocals = stem(QStringLiteral("vocals"), QStringLiteral("run-1"));
    const AudioFile otherRun = stem(QStringLiteral("drums"), QStringLiteral("run-2"));
    const AudioFile older = stem(QStringLiteral("drums"), std::nullopt);
    const QList<AudioFile> records{otherRun, bass, older, vocals};

    const Take take = Take::of(bass, records);
    EXPECT_EQ(take.id, QStringLiteral("run-1"));
    ASSERT_EQ(take.stems.size(), 2);
    EXPECT_EQ(take.stems.at(0).url, vocals.url);
    EXPECT_EQ(take.stems.at(1).url, bass.url);
    EXPECT_EQ(take.title, QStringLiteral("dark techno"));
    EXPECT_EQ(take.bpm, 128);
    EXPECT_FALSE(take.loopReady);

    // Before runs were recorded, a sound is a take of one; so is a sound not in the list.
    EXPECT_EQ(Take::of(older, records).stems.size(), 1);
    EXPECT_EQ(Take::of(older, records).id, older.url.toLocalFile());
    EXPECT_EQ(Take::of(otherRun, {}).stems.size(), 1);

    // The kept first frame at the stem's rate, converted to the player's.
    EXPECT_EQ(Take::offsetFrames(bass, 48000), 48000);
    EXPECT_EQ(Take::offsetFrames(vocals, 48000), 0);
    AudioFile noRate = bass;
    noRate.sourceRate.reset();
    EXPECT_EQ(Take::offsetFrames(noRate, 48000), 0);

    EXPECT_EQ(take.mixFileName(QDateTime(QDate(2026, 12, 15), QTime(8, 9, 10))),
              QStringLiteral("dark techno_mix_2026-12-15_08-09-10.wav"));
}

// Mute and solo as on a mixing desk, step by step over four lanes: which lanes sound, and the
// mutes as they were once every solo is released.
TEST(TakeTest, MuteAndSolo) {
    struct Step {
        const char* what;
        int lane;
        bool mute; // else solo
        bool on;
        std::vector<int> heard;
    };
    const std::vector<Step> steps{
        {"mute bass", 2, true, true, {0, 1, 3}},
        {"solo drums", 1, false, true, {1}},
        {"solo vocals too", 0, false, true, {0, 1}},
        {"release the drums' solo", 1, false, false, {0}},
        {"mute other under the solo", 3, true, true, {0}},
        {"mute a soloed lane", 0, true, true, {}},
        {"unmute it", 0, true, false, {0}},
        {"release every solo: the mutes are back", 0, false, false, {0, 1}},
        {"unmute bass", 2, true, false, {0, 1, 2}},
    };
    QList<LaneSetting> lanes(4);
    lanes[1].volume = 0.5f;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        (step.mute ? lanes[step.lane].muted : lanes[step.lane].soloed) = step.on;
        std::vector<int> heard;
        for (int lane = 0; lane < 4; ++lane) {
            if (laneGain(lanes, lane) > 0)
                heard.push_back(lane);
        }
        EXPECT_EQ(heard, step.heard);
        EXPECT_EQ(anyLaneAudible(lanes), !step.heard.empty());
    }
    EXPECT_EQ(laneGain(lanes, 1), 0.5f);
    EXPECT_EQ(laneGain(lanes, 9), 0.0f);
}
