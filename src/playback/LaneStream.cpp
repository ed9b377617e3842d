/*
 * Keeps a few decoded blocks of a file in slots shared by a decoding and a mixing thread. fetch()
 * claims a slot and fills it through the decoder and its ring; acquire() claims a filled one for
 * mixing until release() frees it. The slot's atomic state decides who may touch its samples.
 */
#include "playback/LaneStream.h"

#include "playback/FrameRing.h"
#include "playback/StreamDecoder.h"

#include <algorithm>

namespace quorvel::playback {

LaneStream::LaneStream(QString path, const OutputFormat& format, qint64 frames)
    : m_path(std::move(path))
    , m_format(format)
    , m_frames(std::max<qint64>(frames, 0)) {
    // Sized once for a full block, so neither decoding nor mixing resizes a buffer the other side
    // may point into.
    for (Slot& slot : m_slots)
        slot.samples.resize(size_t(blockFrames * format.channelCount));
}

LaneStream::~LaneStream() = default;

bool LaneStream::holds(qint64 block) const {
    return std::any_of(m_slots.begin(), m_slots.end(), [block](const Slot& slot) {
        return slot.block.load(std::memory_order_acquire) == block &&
               slot.state.load(std::memory_order_acquire) != writing;
    });
}

bool LaneStream::fetch(qint64 block, std::span<const qint64> keep) {
    if (block < 0 || block >= blockCount() || holds(block))
        return false;
    // One round over the slots, going on from where the last fetch stopped. When each slot is
    // either kept or claimed, nothing is decoded and the result is false.
    for (int tried = 0; tried < slotCount; ++tried) {
        Slot& slot = m_slots[size_t(m_nextVictim)];
        m_nextVictim = (m_nextVictim + 1) % slotCount;
        const qint64 held = slot.block.load(std::memory_order_relaxed);
        if (held >= 0 && std::find(keep.begin(), keep.end(), held) != keep.end())
            continue;
        int expected = ready;
        if (!slot.state.compare_exchange_strong(expected, writing, std::memory_order_acquire))
            continue; // being mixed
        // Cleared before decoding, so that a decode that throws leaves an empty slot, not one that
        // still names its old block.
        slot.block.store(-1, std::memory_order_relaxed);
        try {
            decodeInto(slot, block);
        } catch (...) {
            slot.state.store(ready, std::memory_order_release);
            throw;
        }
        // The block number goes in before the state is released: a reader that then claims the
        // slot sees its number, length and samples together.
        slot.block.store(block, std::memory_order_relaxed);
        slot.state.store(ready, std::memory_order_release);
        return true;
    }
    return false;
}

// Decodes the lane's frames [block × blockFrames, + blockFrames) into `slot`; what the file
// does not hold (cut short since it was opened) is silence.
void LaneStream::decodeInto(Slot& slot, qint64 block) {
    if (!m_decoder) {
        m_decoder = std::make_unique<StreamDecoder>(m_path);
        m_decoder->start(m_format);
        m_ring = std::make_unique<FrameRing>(m_format.channelCount,
                                             std::max(blockFrames, m_decoder->stepFrames()));
    }
    const qint64 start = block * blockFrames;
    // Only the last block can be short: in a lane of 10,000 frames, block 2 starts at 8,192 and
    // has 1,808.
    const qint64 frames = std::min(blockFrames, m_frames - start);
    // Blocks fetched in sequence need no seek. After a jump the ring's leftovers belong to the old
    // position and must go.
    if (m_decoderAt != start) {
        m_decoder->seek(start);
        m_ring->clear();
    }
    qint64 got = m_ring->read(slot.samples.data(), frames);
    while (got < frames && m_decoder->decodeStep(*m_ring))
        got += m_ring->read(slot.samples.data() + got * m_format.channelCount, frames - got);
    // Clears up to the end of the slot, so a short block leaves no samples of the previous one
    // behind.
    std::fill(slot.samples.begin() + got * m_format.channelCount, slot.samples.end(), 0.0f);
    slot.frames = frames;
    // What a step gave beyond the block stays in the ring for the next one.
    m_decoderAt = start + frames;
}

// `block` must not be negative, since -1 marks an empty slot and would match one.
int LaneStream::acquire(qint64 block) {
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = m_slots[size_t(i)];
        if (slot.block.load(std::memory_order_relaxed) != block)
            continue;
        int expected = ready;
        if (!slot.state.compare_exchange_strong(expected, reading, std::memory_order_acquire))
            continue;
        // The block only changes while a slot is written: held now, it is the one read.
        if (slot.block.load(std::memory_order_relaxed) == block)
            return i;
        // The slot was refilled with another block between the look and the claim, so it is handed
        // back.
        slot.state.store(ready, std::memory_order_release);
    }
    return -1;
}

// Needed once for each successful acquire(); until then fetch() cannot reuse the slot.
void LaneStream::release(int slot) {
    m_slots[size_t(slot)].state.store(ready, std::memory_order_release);
}

} // namespace quorvel::playback
