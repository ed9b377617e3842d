#pragma once

#include "playback/OutputFormat.h"

#include <QString>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace quorvel::playback {

// The stems of a take in one output format, each placed where it sat in the generated sound,
// so that playing them together is a matter of reading one frame number from every lane: they
// cannot drift apart, and a loop wraps on the exact frame. A lane is read from its file block
// by block while it plays (see LaneStream), or held in memory (a lane made by processing, such
// as a stretch).
struct TakeAudio {
    // A file and where its first frame belongs in the take, in frames of the output format.
    struct Source {
        QString path;
        qint64 offset = 0;
    };
    struct Lane {
        // The file the lane streams from, at the format's rate; empty: `samples` holds it.
        QString path;
        std::vector<float> samples; // interleaved, the format's channels
        qint64 offset = 0;
        qint64 frames = 0;
    };

    OutputFormat format;
    std::vector<Lane> lanes;
    // Where files converted to the format's rate are kept for as long as the take is open.
    std::shared_ptr<QTemporaryDir> scratch;

    // Frames from the take's start to the end of its last lane.
    qint64 length() const;

    // Opens every source for streaming in the format (channels mapped as it plays). A file at
    // another rate is converted once, block by block, into a file of the take's own. Throws
    // `platform::FileError` when a file cannot be read. Blocking: for a worker thread.
    static TakeAudio open(const std::vector<Source>& sources, const OutputFormat& format);
    // Every frame of lane `lane`, interleaved (decoded whole when it streams). Blocking.
    std::vector<float> laneSamples(size_t lane) const;
};

} // namespace quorvel::playback
