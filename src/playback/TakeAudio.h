#pragma once

#include "playback/OutputFormat.h"

#include <QString>
#include <vector>

namespace quorvel::playback {

// The stems of a take decoded into memory in one output format, each placed where it sat in
// the generated sound, so that playing them together is a matter of reading one frame
// number from every lane: they cannot drift apart, and a loop wraps on the exact frame.
struct TakeAudio {
    // A file and where its first frame belongs in the take, in frames of the output format.
    struct Source {
        QString path;
        qint64 offset = 0;
    };
    struct Lane {
        std::vector<float> samples; // interleaved, the format's channels
        qint64 offset = 0;
        qint64 frames = 0;
    };

    OutputFormat format;
    std::vector<Lane> lanes;

    // Frames from the take's start to the end of its last lane.
    qint64 length() const;

    // Decodes every source into the format (channels mapped, rate converted). Throws
    // `platform::FileError` when a file cannot be read. Blocking: for a worker thread.
    static TakeAudio decode(const std::vector<Source>& sources, const OutputFormat& format);
};

} // namespace quorvel::playback
