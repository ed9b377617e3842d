#pragma once

#include "platform/SampleBuffer.h"

#include <QUrl>
#include <memory>
#include <optional>

namespace quorvel {

// What `trimSilence` kept of its input: the frames [keptStart, keptEnd) of `sourceFrames`.
struct TrimReport {
    qint64 sourceFrames = 0;
    qint64 keptStart = 0;
    qint64 keptEnd = 0;
    int sampleRate = 0;
};

// How `trimSilence` reads its input.
struct TrimOptions {
    // Frames per block when the input is scanned and copied block by block.
    qint64 blockFrames = 65536;
    // Reads the whole input into memory even when it could be read block by block, which
    // is otherwise done only for inputs that cannot seek to an exact frame.
    bool wholeFile = false;
    // Told what was kept when a file is written.
    TrimReport* report = nullptr;
    // Writes into the file at `to` as it is (the same file, its contents replaced) instead of
    // replacing it with a new one, so that the file keeps the creation time it was made with.
    bool intoExistingOutput = false;
};

// Cuts the quiet lead-in and tail off the audio file `from` and writes the rest to `to` as a
// WAV file of 32-bit floating-point samples at the input's rate and channel count, replacing
// any file there. A frame is loud when one of its samples is louder than `silenceThreshold`
// (a linear amplitude); 10 ms are kept before the first loud frame and 50 ms after the last.
// An input without any loud frame is written whole. Returns `to`, or no value (after one
// diagnostic line) when nothing was written: then the caller stores an unchanged copy. The
// input is never changed.
//
// A seekable input is never held in memory as a whole: the first loud frame is found
// scanning forward block by block, the last one scanning backward, and the kept frames are
// copied block by block. The file written is the same as reading the whole input would make.
std::optional<QUrl> trimSilence(const QUrl& from, const QUrl& to, float silenceThreshold = 0.01f);
std::optional<QUrl> trimSilence(const QUrl& from, const QUrl& to, float silenceThreshold,
                                const TrimOptions& options);

// Every frame of the audio file `path`, with its rate. Memory grows with the frames actually
// read, never with the length a header states. Throws `platform::FileError` when the file
// cannot be read; nullptr after one diagnostic line when memory runs out.
struct WholeAudio {
    std::unique_ptr<platform::SampleBuffer> samples;
    int sampleRate = 0;
};
WholeAudio readWholeAudio(const QString& path);

} // namespace quorvel
