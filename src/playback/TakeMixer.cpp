/*
 * Adds the lanes of a take into one buffer, driven by a single position. `render` cuts the request
 * at the take's end, `mixSpan` places each lane within such a span, and `mixStreamed` cuts a
 * streamed lane's part at block borders. `prefetch` decodes blocks on another thread and meets the
 * render only in the lanes' `LaneStream` slots; it takes positions and looping as arguments
 * instead of reading `m_position` and `m_looping`, which belong to the renderer.
 */
#include "playback/TakeMixer.h"

#include "platform/Failure.h"
#include "playback/LaneStream.h"

#include <algorithm>
#include <array>

namespace quorvel::playback {

namespace {

// How far ahead of a position blocks are kept decoded: half a second, at most what leaves
// room in a lane's slots for two positions, each wrapping at the loop.
qint64 aheadFrames(const OutputFormat& format) {
    // A window of N blocks' length that starts inside a block touches N + 1 of them, and a wrap at
    // the loop can add one more. With N = slotCount / 2 - 3, each position stays within its half
    // of the slots.
    return std::min<qint64>(format.sampleRate / 2,
                            (LaneStream::slotCount / 2 - 3) * LaneStream::blockFrames);
}

} // namespace

TakeMixer::TakeMixer(std::shared_ptr<const TakeAudio> audio, Reading reading)
    : m_audio(std::move(audio))
    , m_reading(reading)
    , m_gains(m_audio->lanes.size())
    , m_unreadable(m_audio->lanes.size(), 0)
    , m_length(m_audio->length()) {
    // Lanes in memory get a null entry so that one index fits lanes, gains and streams alike.
    for (const TakeAudio::Lane& lane : m_audio->lanes)
        m_streams.push_back(lane.path.isEmpty() ? nullptr
                                                : std::make_unique<LaneStream>(
                                                      lane.path, m_audio->format, lane.frames));
}

// Defined here because destroying `m_streams` needs the complete `LaneStream`, which the header
// only declares.
TakeMixer::~TakeMixer() = default;

// The end itself is allowed: a render from there adds nothing, or starts again at 0 when looping.
void TakeMixer::seek(qint64 frame) {
    m_position = std::clamp<qint64>(frame, 0, m_length);
}

void TakeMixer::setGain(int lane, float gain, qint64 frames) {
    m_gains.at(size_t(lane)).rampTo(gain, frames);
}

qint64 TakeMixer::render(float* target, qint64 frames) {
    const int channels = m_audio->format.channelCount;
    qint64 done = 0;
    while (done < frames) {
        // Wrapping waits until more frames are wanted, so looping switched on at the very end
        // still takes effect. An empty take must stop here, as its spans of 0 frames would loop
        // forever. With length 1000, a looping render of 300 from 900 mixes 100 frames, then 200
        // from the start.
        if (m_position >= m_length) {
            if (!m_looping || m_length == 0)
                break;
            m_position = 0;
        }
        const qint64 count = std::min(frames - done, m_length - m_position);
        mixSpan(target + done * channels, m_position, count);
        m_position += count;
        done += count;
    }
    return done;
}

// Mixes the take's frames [start, start + count) of every lane; a lane's gain moves over the
// frames where it has no sound too, so that its ramps keep time with the others'.
void TakeMixer::mixSpan(float* target, qint64 start, qint64 count) {
    const int channels = m_audio->format.channelCount;
    const qint64 end = start + count;
    for (size_t i = 0; i < m_gains.size(); ++i) {
        const TakeAudio::Lane& lane = m_audio->lanes[i];
        GainRamp& gain = m_gains[i];
        // For a span of 512 from 1000 and a long lane at offset 1200, `from` is 1200 and `to`
        // 1512: the gain moves on 200 frames, then 312 are mixed from the lane's frame 0. A lane
        // wholly outside the span gets `from == to`.
        const qint64 from = std::clamp(lane.offset, start, end);
        const qint64 to = std::clamp(lane.offset + lane.frames, from, end);
        gain.advance(from - start);
        if (to > from) {
            // A silent lane is not read at all, so it neither decodes on demand nor counts as
            // missed.
            if (gain.isSilent())
                gain.advance(to - from);
            else if (m_streams[i])
                mixStreamed(i, target + (from - start) * channels, from - lane.offset, to - from);
            else
                gain.mixInto(lane.samples.data() + (from - lane.offset) * channels,
                             target + (from - start) * channels, to - from, channels);
        }
        gain.advance(end - to);
    }
}

// Mixes the lane's frames [from, from + count) block by block.
void TakeMixer::mixStreamed(size_t lane, float* target, qint64 from, qint64 count) {
    const int channels = m_audio->format.channelCount;
    LaneStream& stream = *m_streams[lane];
    GainRamp& gain = m_gains[lane];
    const qint64 end = from + count;
    while (from < end) {
        const qint64 block = from / LaneStream::blockFrames;
        const qint64 inBlock = from - block * LaneStream::blockFrames;
        const qint64 run = std::min(end, (block + 1) * LaneStream::blockFrames) - from;
        int slot = stream.acquire(block);
        // Only on demand may the render decode; a `FileError` from this fetch passes up through
        // `render`.
        if (slot < 0 && m_reading == Reading::onDemand) {
            stream.fetch(block, {});
            slot = stream.acquire(block);
        }
        if (slot >= 0) {
            gain.mixInto(stream.samples(slot) + inBlock * channels, target, run, channels);
            stream.release(slot);
        } else {
            // The target keeps what other lanes have added, and the gain still moves on so that
            // the ramp ends on time.
            gain.advance(run);
            m_missed.fetch_add(run, std::memory_order_relaxed);
        }
        target += run * channels;
        from += run;
    }
}

bool TakeMixer::prefetch(std::span<const qint64> positions, bool looping) {
    const qint64 ahead = aheadFrames(m_audio->format);
    bool worked = false;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (!m_streams[i] || m_unreadable[i])
            continue;
        LaneStream& stream = *m_streams[i];
        const qint64 offset = m_audio->lanes[i].offset;
        // The lane's blocks under each window, in the order they will be mixed.
        std::array<qint64, LaneStream::slotCount> keep{};
        size_t kept = 0;
        // Turns take frames into blocks of the lane: at offset 1000, the window 500 to 24500
        // covers lane frames 0 to 23500. `last` is exclusive, hence the `last - 1` when finding
        // the final block.
        const auto cover = [&](qint64 start, qint64 end) {
            const qint64 first = std::max<qint64>(start - offset, 0);
            const qint64 last = std::min(end - offset, stream.frames());
            if (last <= first)
                return;
            for (qint64 block = first / LaneStream::blockFrames;
                 block <= (last - 1) / LaneStream::blockFrames && kept < keep.size(); ++block)
                keep[kept++] = block;
        };
        for (const qint64 position : positions) {
            if (position < 0)
                continue;
            const qint64 end = position + ahead;
            cover(position, std::min(end, m_length));
            // With length 100000 and 24000 ahead, position 90000 covers 90000 to 100000 and then 0
            // to 14000.
            if (looping && end > m_length)
                cover(0, end - m_length);
        }
        const std::span<const qint64> wanted(keep.data(), kept);
        try {
            for (const qint64 block : wanted) {
                if (stream.fetch(block, wanted)) {
                    worked = true;
                    // One block per lane and call, so that no lane waits while another fills its
                    // whole window.
                    break;
                }
            }
        } catch (const platform::FileError&) {
            // Caught per lane so that the others go on; nothing clears the mark, so later calls
            // skip this lane.
            m_unreadable[i] = 1;
        }
    }
    return worked;
}

} // namespace quorvel::playback
