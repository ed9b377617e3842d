#include "playback/TakeAudio.h"

#include "playback/FrameRing.h"
#include "playback/StreamDecoder.h"

#include <algorithm>

namespace quorvel::playback {

qint64 TakeAudio::length() const {
    qint64 end = 0;
    for (const Lane& lane : lanes)
        end = std::max(end, lane.offset + lane.frames);
    return end;
}

namespace {

TakeAudio::Lane decodeLane(const TakeAudio::Source& source, const OutputFormat& format) {
    StreamDecoder decoder(source.path);
    decoder.start(format);
    FrameRing ring(format.channelCount, 4 * decoder.stepFrames());
    TakeAudio::Lane lane;
    lane.offset = std::max<qint64>(0, source.offset);
    // The stated length at the output's rate, with room for the converter's rounding.
    const qint64 expected =
        decoder.frameCount() * format.sampleRate / std::max(1, decoder.sampleRate()) + 64;
    lane.samples.reserve(size_t(expected * format.channelCount));
    std::vector<float> block(size_t(ring.capacity() * format.channelCount));
    // The ring is emptied after every step, so a step stops only at the end of the file.
    while (decoder.decodeStep(ring)) {
        while (const qint64 frames = ring.read(block.data(), ring.capacity()))
            lane.samples.insert(lane.samples.end(), block.begin(),
                                block.begin() + frames * format.channelCount);
    }
    lane.samples.shrink_to_fit();
    lane.frames = qint64(lane.samples.size()) / format.channelCount;
    return lane;
}

} // namespace

TakeAudio TakeAudio::decode(const std::vector<Source>& sources, const OutputFormat& format) {
    TakeAudio take;
    take.format = format;
    take.lanes.reserve(sources.size());
    for (const Source& source : sources)
        take.lanes.push_back(decodeLane(source, format));
    return take;
}

} // namespace quorvel::playback
