/*
 * Opens an audio file through libsndfile and hands out its frames as floats, one array per
 * channel. The constructor records rate, channel count and length; `read` then decodes in chunks,
 * mono straight into the caller's buffer and more channels through an interleaved scratch block.
 * The read position lives in the libsndfile handle, so successive reads carry on where the last
 * one ended until `seek` moves it.
 */
#include "platform/AudioReader.h"

#include "platform/Failure.h"
#include "platform/Libsndfile.h"

#include <QFile>
#include <algorithm>
#include <sndfile.h>

namespace quorvel::platform {

AudioReader::AudioReader(const QString& path) {
    SF_INFO info{};
    m_file = libsndfile::api().open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // The destructor does not run after this throw, so it never gets a null handle to close.
    if (m_file == nullptr)
        throw FileError(libsndfile::errorText(nullptr));
    m_sampleRate = info.samplerate;
    m_channelCount = info.channels;
    // libsndfile reports SF_COUNT_MAX when it cannot tell the length. That becomes 0, so a count
    // of 0 does not prove the file empty.
    const bool lengthKnown = info.frames >= 0 && info.frames < SF_COUNT_MAX;
    m_frameCount = lengthKnown ? info.frames : 0;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    m_seeksExactly =
        info.seekable != 0 && lengthKnown && major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
}

AudioReader::~AudioReader() {
    libsndfile::api().close(m_file);
}

void AudioReader::seek(qint64 frame) {
    if (libsndfile::api().seek(m_file, frame, SEEK_SET) < 0)
        throw FileError(libsndfile::errorText(m_file));
}

qint64 AudioReader::read(SampleBuffer& buffer, qint64 offset, qint64 frames) {
    // Chunk by chunk even straight into a mono buffer: libsndfile writes zeros over the rest
    // of what it was asked for at the end of the file, so one call for a large buffer would
    // touch all of it however short the file is.
    if (m_channelCount == 1) {
        qint64 total = 0;
        while (total < frames) {
            const qint64 wanted = std::min(libsndfile::chunkFrames(1), frames - total);
            const sf_count_t got =
                libsndfile::api().readfFloat(m_file, buffer.channel(0) + offset + total, wanted);
            total += got;
            // A short read means the end of the file or a failed decode; only the error state
            // tells them apart.
            if (got < wanted) {
                if (libsndfile::api().error(m_file) != SF_ERR_NO_ERROR)
                    throw FileError(libsndfile::errorText(m_file));
                break;
            }
        }
        return total;
    }
    const qint64 chunk = std::min(frames, libsndfile::chunkFrames(m_channelCount));
    if (const qint64 needed = chunk * m_channelCount; needed > m_interleavedSize) {
        m_interleaved.reset(new float[static_cast<size_t>(needed)]);
        m_interleavedSize = needed;
    }
    qint64 total = 0;
    while (total < frames) {
        const qint64 wanted = std::min(chunk, frames - total);
        const sf_count_t got = libsndfile::api().readfFloat(m_file, m_interleaved.get(), wanted);
        for (int c = 0; c < m_channelCount; ++c) {
            float* target = buffer.channel(c) + offset + total;
            // Sample i of channel c sits at i * channels + c: in stereo, frame 3 of channel 1 is
            // element 7.
            const float* source = m_interleaved.get() + c;
            for (sf_count_t i = 0; i < got; ++i)
                target[i] = source[i * m_channelCount];
        }
        total += got;
        if (got < wanted) {
            if (libsndfile::api().error(m_file) != SF_ERR_NO_ERROR)
                throw FileError(libsndfile::errorText(m_file));
            break;
        }
    }
    return total;
}

} // namespace quorvel::platform
