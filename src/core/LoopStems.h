#pragma once

#include "core/BeatAnalysis.h"
#include "core/LoopCutter.h"
#include "core/StemType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <stop_token>

namespace quorvel {

// `into` += `from`, over the frames and channels both have (a mono part counts for each
// channel): the stems of one mix add up to that mix.
void mixInto(platform::SampleBuffer& into, const platform::SampleBuffer& from);

// The beat grid of an audio file, or of the sum of several files of one rate (the stems of a
// mix whose own file is gone add up to that mix), at the metrical level nearest to
// `expectedBpm` when that is above 0. No value, after one diagnostic line, when a file cannot
// be read or no steady beat is found.
std::optional<BeatGrid> measureBeats(const QList<QUrl>& files, double expectedBpm);

// One stem made loop-ready: the file of its loop and what it was made from.
struct LoopStem {
    QString path;
    qint64 sourceFrames = 0;
    int sampleRate = 0;
};

struct LoopStems {
    // Set when the loops were made; every stem was cut with it.
    std::optional<LoopPlan> plan;
    QMap<StemType, LoopStem> stems;
    // Why no loops were made, when `plan` is empty.
    QString failure;
};

// Stretches the `stems` of one run to `askedBpm` and cuts them all to the same whole bars,
// from the mix's grid, planned on the shortest stem so that every loop has the same length.
// Each loop is written beside its stem as "<stem file>.loop.wav" (the caller removes them).
// The stems are stretched in parallel. Either every stem gets its loop or none does (then
// `failure` says why); a stop request ends the work with `platform::Cancelled`.
LoopStems makeLoopStems(const QMap<StemType, QUrl>& stems, const BeatGrid& mixGrid, double askedBpm,
                        const std::stop_token& stop);

} // namespace quorvel
