// A loop-ready take at the project tempo: every lane is the same whole bars long at the new
// tempo, so the take loops on the bar, and a lane that starts later in the take keeps its
// beats on the other lanes' beats.
#include "player/TakeStretch.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace quorvel;

namespace {

constexpr int rate = 48000;

// Stereo, `frames` long: a short decaying 1 kHz click on every beat of `bpm`, counted from
// take frame `start` (the lane's own first frame is take frame `offset`).
playback::TakeAudio::Lane clicks(double bpm, qint64 offset, qint64 frames) {
    playback::TakeAudio::Lane lane;
    lane.offset = offset;
    lane.frames = frames;
    lane.samples.assign(std::size_t(frames * 2), 0.0F);
    const double beat = 60.0 / bpm * rate;
    for (qint64 i = 0; i < frames; ++i) {
        const double since = std::fmod(double(offset + i), beat);
        const float s = since < 2400 ? float(std::exp(-since / 300) *
                                             std::sin(2 * std::numbers::pi * 1000 * since / rate))
                                     : 0.0F;
        lane.samples[std::size_t(2 * i)] = s;
        lane.samples[std::size_t(2 * i + 1)] = s;
    }
    return lane;
}

// The take frames where a lane's clicks begin.
std::vector<qint64> onsets(const playback::TakeAudio::Lane& lane) {
    std::vector<qint64> found;
    qint64 quietSince = -lane.frames;
    for (qint64 i = 0; i < lane.frames; ++i) {
        if (std::abs(lane.samples[std::size_t(2 * i)]) > 0.2F) {
            if (i - quietSince > 4000)
                found.push_back(lane.offset + i);
            quietSince = i;
        }
    }
    return found;
}

} // namespace

TEST(TakeStretchTest, ALoopReadyTakeStaysLockedAndLoopsOnWholeBars) {
    const qint64 twoBars = 2 * 4 * 60 * rate / 120; // at 120 bpm
    playback::TakeAudio take;
    take.format = {rate, 2};
    take.lanes = {clicks(120, 0, twoBars), clicks(120, 0, twoBars),
                  clicks(120, twoBars / 4, twoBars - twoBars / 4)};
    AudioFile stem;
    stem.bpm = 120;
    stem.loopBars = 2;
    const ProjectFit fit = ProjectFit::of(stem, {true, 100, std::nullopt});

    const playback::TakeAudio stretched =
        TakeStretch::apply(take, fit, {{false}, {true}, {false}}, 2);

    const qint64 barsAt100 = std::llround(2 * 4 * 60.0 / 100 * rate);
    EXPECT_EQ(stretched.length(), barsAt100) << "the loop is two whole bars at 100 bpm";
    ASSERT_EQ(stretched.lanes.size(), 3u);
    for (const auto& lane : stretched.lanes)
        EXPECT_EQ(lane.offset + lane.frames, barsAt100) << "every lane ends on the last bar";
    EXPECT_EQ(stretched.lanes[2].offset, std::llround(double(twoBars / 4) * 1.2));
    const std::vector<qint64> first = onsets(stretched.lanes[0]);
    ASSERT_EQ(first.size(), 8u);
    const double beat = 60.0 / 100 * rate;
    for (std::size_t k = 0; k < first.size(); ++k)
        EXPECT_NEAR(double(first[k]), k * beat, 0.003 * rate) << "beat " << k;
    EXPECT_EQ(onsets(stretched.lanes[1]), first) << "the same lane, formants kept or not";
    const std::vector<qint64> later = onsets(stretched.lanes[2]);
    ASSERT_EQ(later.size(), 6u);
    for (std::size_t k = 0; k < later.size(); ++k)
        EXPECT_NEAR(double(later[k]), double(first[k + 2]), 0.002 * rate) << "beat " << k + 2;
}
