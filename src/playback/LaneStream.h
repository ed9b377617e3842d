#pragma once

#include "playback/OutputFormat.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace quorvel::playback {

class FrameRing;
class StreamDecoder;

// One lane of a take read from its file in blocks rather than held whole: a handful of
// decoded blocks kept in slots, filled by whoever decodes (the feeder ahead of the mix, or the
// thread that renders a mix offline) and read by the mixer without a lock. A slot is claimed
// for writing or for reading with one atomic exchange of its state, so a block is never
// replaced while it is being mixed, and the mixer never waits: a block not at hand reads as
// silence. The file's rate must be the output's (the take converts other files beforehand).
class LaneStream {
public:
    // Frames per block; a block starts at a multiple of it in the lane.
    static constexpr qint64 blockFrames = 4096;
    // Blocks kept: half a second ahead of the mix, of a seek's target and of a loop's start
    // at 48 kHz, with room to spare.
    static constexpr int slotCount = 24;

    // `frames` is the lane's length at the output's rate. The file is opened by the first
    // fetch.
    LaneStream(QString path, const OutputFormat& format, qint64 frames);
    ~LaneStream();
    LaneStream(const LaneStream&) = delete;
    LaneStream& operator=(const LaneStream&) = delete;

    qint64 frames() const { return m_frames; }
    qint64 blockCount() const { return (m_frames + blockFrames - 1) / blockFrames; }

    // Decoding side, one thread at a time: decodes block `block` into a slot unless it is
    // there already, reusing a slot whose block is not in `keep`. Returns whether it decoded.
    // Throws `platform::FileError` when the file cannot be opened.
    bool fetch(qint64 block, std::span<const qint64> keep);
    // Whether block `block` is at hand.
    bool holds(qint64 block) const;

    // Reading side: the slot holding block `block`, claimed until `release`, or -1.
    int acquire(qint64 block);
    const float* samples(int slot) const { return m_slots[size_t(slot)].samples.data(); }
    // Frames of the block in the slot (the lane's last block may be short).
    qint64 slotFrames(int slot) const { return m_slots[size_t(slot)].frames; }
    void release(int slot);

private:
    enum State : int { ready, writing, reading };
    struct Slot {
        std::atomic<int> state{ready};
        std::atomic<qint64> block{-1};
        qint64 frames = 0;
        std::vector<float> samples;
    };

    void decodeInto(Slot& slot, qint64 block);

    QString m_path;
    OutputFormat m_format;
    qint64 m_frames;
    std::array<Slot, slotCount> m_slots;
    int m_nextVictim = 0;
    // Decoding side only.
    std::unique_ptr<StreamDecoder> m_decoder;
    std::unique_ptr<FrameRing> m_ring;
    qint64 m_decoderAt = -1; // the lane frame the decoder reads next
};

} // namespace quorvel::playback
