#include "playback/GainRamp.h"

#include <gtest/gtest.h>
#include <vector>

using quorvel::playback::GainRamp;

namespace {

// Mixes `frames` frames of 1.0 through `ramp` in pieces of `piece` frames and returns the
// gain each frame got (left channel; the right one must match it).
std::vector<float> gains(GainRamp& ramp, qint64 frames, qint64 piece) {
    std::vector<float> ones(size_t(frames * 2), 1.0f);
    std::vector<float> out(size_t(frames * 2), 0.0f);
    for (qint64 at = 0; at < frames; at += piece)
        ramp.mixInto(ones.data() + at * 2, out.data() + at * 2, std::min(piece, frames - at), 2);
    std::vector<float> left;
    for (qint64 i = 0; i < frames; ++i) {
        EXPECT_EQ(out[size_t(i * 2)], out[size_t(i * 2 + 1)]) << "frame " << i;
        left.push_back(out[size_t(i * 2)]);
    }
    return left;
}

} // namespace

// Every frame of a ramp steps by the same amount, however the callback cuts the frames, and
// the ramp lands exactly on its target and stays there.
TEST(GainRampTest, RampsLinearlyFrameByFrame) {
    struct Case {
        float from, to;
        qint64 rampFrames, piece;
    };
    for (const Case c : {Case{0.0f, 1.0f, 480, 480}, Case{1.0f, 0.0f, 1000, 97},
                         Case{0.25f, 0.75f, 7, 1}, Case{0.5f, 0.5f, 100, 33}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.rampFrames);
        GainRamp ramp;
        ramp.set(c.from);
        ramp.rampTo(c.to, c.rampFrames);
        const std::vector<float> got = gains(ramp, c.rampFrames + 50, c.piece);
        const double step = (double(c.to) - c.from) / double(c.rampFrames);
        for (qint64 i = 0; i < c.rampFrames; ++i)
            ASSERT_NEAR(got[size_t(i)], c.from + step * double(i + 1), 1e-5) << "frame " << i;
        for (qint64 i = c.rampFrames - 1; i < qint64(got.size()); ++i)
            ASSERT_EQ(got[size_t(i)], c.to) << "frame " << i;
        EXPECT_EQ(ramp.current(), c.to);
    }
}

// A new ramp (or an immediate change) starts from the gain reached so far, without a jump.
TEST(GainRampTest, NewRampStartsFromTheCurrentGain) {
    GainRamp ramp;
    ramp.set(0.0f);
    ramp.rampTo(1.0f, 1000);
    const std::vector<float> first = gains(ramp, 400, 128);
    EXPECT_NEAR(ramp.current(), 0.4f, 1e-5);
    ramp.rampTo(0.0f, 200);
    const std::vector<float> second = gains(ramp, 300, 64);
    EXPECT_NEAR(second.front(), 0.4f - 0.4f / 200, 1e-5);
    EXPECT_NEAR(second[99], 0.2f, 1e-5);
    EXPECT_EQ(second.back(), 0.0f);

    ramp.rampTo(1.0f, 100);
    gains(ramp, 10, 10);
    ramp.set(0.3f);
    const std::vector<float> held = gains(ramp, 200, 50);
    EXPECT_EQ(held.front(), 0.3f);
    EXPECT_EQ(held.back(), 0.3f);
}
