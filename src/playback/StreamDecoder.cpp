#include "playback/StreamDecoder.h"

#include "platform/Failure.h"
#include "playback/FrameRing.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <soxr.h>

namespace quorvel::playback {

namespace {

// File frames read from disk per step: about 85 ms at 48 kHz.
constexpr qint64 blockFrames = 4096;

QString cannotPlay(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot play \u201c%1\u201d: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

platform::AudioReader openReader(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw platform::FileError(cannotPlay(path, QStringLiteral("the file does not exist")));
    try {
        return platform::AudioReader(path);
    } catch (const platform::FileError& error) {
        throw platform::FileError(cannotPlay(path, error.description()));
    }
}

} // namespace

StreamDecoder::StreamDecoder(const QString& path)
    : m_reader(openReader(path))
    , m_block(std::max(m_reader.channelCount(), 1), blockFrames) {
    if (m_reader.sampleRate() <= 0 || m_reader.channelCount() <= 0)
        throw platform::FileError(cannotPlay(path, QStringLiteral("unsupported audio format")));
    if (m_reader.frameCount() <= 0)
        throw platform::FileError(cannotPlay(path, QStringLiteral("the file holds no audio")));
}

void StreamDecoder::start(const OutputFormat& output) {
    m_output = output;
    m_mapped.resize(static_cast<size_t>(blockFrames * output.channelCount));
    if (m_reader.sampleRate() == output.sampleRate) {
        m_stepFrames = blockFrames;
        return;
    }
    soxr_error_t error = nullptr;
    m_resampler = soxr_create(m_reader.sampleRate(), output.sampleRate,
                              unsigned(output.channelCount), &error, nullptr, nullptr, nullptr);
    if (error != nullptr) {
        // Not expected for any positive rates; the file then simply plays nothing.
        m_resampler = nullptr;
        m_ended = true;
        return;
    }
    const double ratio = double(output.sampleRate) / m_reader.sampleRate();
    // Room for a block's frames and for what the converter held back from earlier blocks.
    m_stepFrames = 2 * (qint64(std::ceil(blockFrames * ratio)) + 64);
    m_converted.resize(static_cast<size_t>(m_stepFrames * output.channelCount));
}

StreamDecoder::~StreamDecoder() {
    if (m_resampler != nullptr)
        soxr_delete(m_resampler);
}

bool StreamDecoder::decodeStep(FrameRing& ring) {
    if (m_ended || m_stepFrames == 0 || ring.writable() < m_stepFrames)
        return false;
    const qint64 frames = readBlock();
    if (m_resampler == nullptr) {
        ring.write(m_mapped.data(), frames);
        return true;
    }
    ring.write(m_converted.data(), convert(frames));
    return true;
}

void StreamDecoder::seek(qint64 frame) {
    m_reader.seek(std::clamp<qint64>(frame, 0, m_reader.frameCount()));
    if (m_resampler != nullptr)
        soxr_clear(m_resampler);
    m_ended = false;
    m_flushed = false;
}

// Reads the next block into `m_mapped` and returns its frame count. A short or failed read
// is the end of the file: a file cut off while it plays ends early instead of failing.
qint64 StreamDecoder::readBlock() {
    if (m_flushed)
        return 0;
    qint64 frames = 0;
    try {
        frames = m_reader.read(m_block, 0, blockFrames);
    } catch (const platform::FileError&) {
        frames = 0;
    }
    if (frames < blockFrames)
        m_flushed = true;
    const int in = m_block.channelCount();
    const int out = m_output.channelCount;
    for (int c = 0; c < out; ++c) {
        float* target = m_mapped.data() + c;
        if (out == 1 && in > 1) {
            for (qint64 i = 0; i < frames; ++i) {
                float sum = 0;
                for (int k = 0; k < in; ++k)
                    sum += m_block.channel(k)[i];
                target[i] = sum / float(in);
            }
        } else if (c < in || in == 1) {
            const float* source = m_block.channel(c < in ? c : 0);
            for (qint64 i = 0; i < frames; ++i)
                target[i * out] = source[i];
        } else {
            for (qint64 i = 0; i < frames; ++i)
                target[i * out] = 0.0f;
        }
    }
    if (m_flushed && m_resampler == nullptr)
        m_ended = true;
    return frames;
}

// Converts `frames` mapped frames into `m_converted` and returns the frames it produced. After
// the last block the converter is drained of what it still holds.
qint64 StreamDecoder::convert(qint64 frames) {
    const int channels = m_output.channelCount;
    size_t produced = 0;
    if (frames > 0 || !m_flushed) {
        size_t used = 0;
        while (used < size_t(frames) && produced < size_t(m_stepFrames)) {
            size_t consumed = 0;
            size_t made = 0;
            soxr_process(m_resampler, m_mapped.data() + used * size_t(channels),
                         size_t(frames) - used, &consumed,
                         m_converted.data() + produced * size_t(channels),
                         size_t(m_stepFrames) - produced, &made);
            used += consumed;
            produced += made;
            if (consumed == 0 && made == 0)
                break;
        }
        return qint64(produced);
    }
    soxr_process(m_resampler, nullptr, 0, nullptr, m_converted.data(), size_t(m_stepFrames),
                 &produced);
    if (produced == 0)
        m_ended = true;
    return qint64(produced);
}

} // namespace quorvel::playback
