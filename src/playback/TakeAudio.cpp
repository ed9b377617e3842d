/*
 * Turns source files into lanes that share one sample rate, and reads a lane back whole. `open`
 * probes the sources in order: one already at the format's rate is streamed from its own file,
 * while another is first decoded and resampled into a file in the take's scratch directory. Either
 * way the lane's `frames` counts frames at the format's rate, which `length` and the lane's stream
 * rely on.
 */
#include "playback/TakeAudio.h"

#include "platform/AudioWriter.h"
#include "platform/Failure.h"
#include "platform/SampleBuffer.h"
#include "playback/FrameRing.h"
#include "playback/LaneStream.h"
#include "playback/StreamDecoder.h"

#include <QTemporaryDir>
#include <algorithm>

namespace quorvel::playback {

// The lane that ends last decides, not the last in the list: lanes at 0 + 1000 and 500 + 800 give
// 1300. Without lanes it is 0.
qint64 TakeAudio::length() const {
    qint64 end = 0;
    for (const Lane& lane : lanes)
        end = std::max(end, lane.offset + lane.frames);
    return end;
}

namespace {

// Decodes `path` into the format (rate converted) and writes it to `target`, one step at a
// time; returns the frames written.
qint64 convertFile(const QString& path, const OutputFormat& format, const QString& target) {
    StreamDecoder decoder(path);
    decoder.start(format);
    // The ring is made for one step, and a step is refused unless all of that room is free, so
    // each turn of the loop must read the ring empty.
    FrameRing ring(format.channelCount, decoder.stepFrames());
    std::vector<float> block(size_t(ring.capacity() * format.channelCount));
    platform::SampleBuffer planar(format.channelCount, ring.capacity());
    platform::AudioWriter writer(target, format.sampleRate, format.channelCount);
    qint64 written = 0;
    while (decoder.decodeStep(ring)) {
        const qint64 frames = ring.read(block.data(), ring.capacity());
        for (int c = 0; c < format.channelCount; ++c) {
            float* channel = planar.channel(c);
            // The writer takes one array per channel: in stereo, frame 3 of channel 1 comes from
            // `block[7]`.
            for (qint64 i = 0; i < frames; ++i)
                channel[i] = block[size_t(i * format.channelCount + c)];
        }
        writer.write(planar, 0, frames);
        written += frames;
    }
    writer.close();
    return written;
}

} // namespace

TakeAudio TakeAudio::open(const std::vector<Source>& sources, const OutputFormat& format) {
    TakeAudio take;
    take.format = format;
    take.lanes.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        Lane lane;
        // A negative offset is raised to 0, so no lane starts before the take.
        lane.offset = std::max<qint64>(0, source.offset);
        const StreamDecoder probe(source.path); // throws for what cannot be played
        if (probe.sampleRate() == format.sampleRate) {
            lane.path = source.path;
            lane.frames = probe.frameCount();
        } else {
            // Made for the first source that needs converting and then shared by the rest; the
            // files go when the last copy of the take lets go of the directory.
            if (!take.scratch) {
                take.scratch = std::make_shared<QTemporaryDir>();
                if (!take.scratch->isValid())
                    throw platform::FileError(
                        QStringLiteral("Cannot open the take: no room for its converted stems."));
            }
            lane.path = take.scratch->filePath(QStringLiteral("lane%1.wav").arg(i));
            // The count comes from the frames written, since resampling changes it from what the
            // source states.
            lane.frames = convertFile(source.path, format, lane.path);
        }
        take.lanes.push_back(std::move(lane));
    }
    return take;
}

std::vector<float> TakeAudio::laneSamples(size_t index) const {
    const Lane& lane = lanes.at(index);
    if (lane.path.isEmpty())
        return lane.samples;
    LaneStream stream(lane.path, format, lane.frames);
    std::vector<float> samples;
    samples.reserve(size_t(lane.frames * format.channelCount));
    for (qint64 block = 0; block < stream.blockCount(); ++block) {
        stream.fetch(block, {});
        const int slot = stream.acquire(block);
        const float* data = stream.samples(slot);
        samples.insert(samples.end(), data, data + stream.slotFrames(slot) * format.channelCount);
        stream.release(slot);
    }
    return samples;
}

} // namespace quorvel::playback
