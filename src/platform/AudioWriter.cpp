/*
 * Creates a float WAV file and appends frames to it from a buffer that holds each channel
 * separately. The constructor opens the file, `setLoop` may then store loop points, `write`
 * interleaves and appends, and `close` finishes the file and reports a failure that the destructor
 * would drop. Each write continues after the previous one, since the position lives in the
 * libsndfile handle.
 */
#include "platform/AudioWriter.h"

#include "platform/Failure.h"
#include "platform/Libsndfile.h"

#include <QFile>
#include <algorithm>
#include <sndfile.h>
#include <utility>

namespace quorvel::platform {

AudioWriter::AudioWriter(const QString& path, int sampleRate, int channelCount)
    : m_channelCount(channelCount) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Checked before opening, because opening for writing empties an existing file: an unsupported
    // rate or channel count leaves it untouched.
    if (libsndfile::api().formatCheck(&info) == SF_FALSE)
        throw FileError(QStringLiteral("Unsupported audio format: %1 Hz, %2 channels")
                            .arg(sampleRate)
                            .arg(channelCount));
    m_file = libsndfile::api().open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (m_file == nullptr)
        throw FileError(libsndfile::errorText(nullptr));
    // The PEAK chunk carries the time of writing; without it the same samples always make
    // the same bytes.
    libsndfile::api().command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
    if (m_file != nullptr)
        libsndfile::api().close(m_file);
}

void AudioWriter::setLoop(qint64 start, qint64 end) {
    // Zeroed first, so the key and velocity ranges start at 0 and, with the upper bounds below,
    // cover 0 to 127.
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.key_hi = 127;
    instrument.velocity_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = static_cast<unsigned int>(start);
    instrument.loops[0].end = static_cast<unsigned int>(end);
    instrument.loops[0].count = 0;
    if (libsndfile::api().command(m_file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument) !=
        SF_TRUE)
        throw FileError(QStringLiteral("The loop points could not be set: ") +
                        libsndfile::errorText(m_file));
}

void AudioWriter::write(const SampleBuffer& buffer, qint64 offset, qint64 frames) {
    if (m_channelCount == 1) {
        if (libsndfile::api().writefFloat(m_file, buffer.channel(0) + offset, frames) != frames)
            throw FileError(libsndfile::errorText(m_file));
        return;
    }
    // With a chunk of 1000, for example, 2500 frames go out as 1000, 1000 and 500, the last
    // filling only the front of the scratch.
    const qint64 chunk = std::min(frames, libsndfile::chunkFrames(m_channelCount));
    m_interleaved.resize(static_cast<size_t>(chunk * m_channelCount));
    for (qint64 done = 0; done < frames;) {
        const qint64 count = std::min(chunk, frames - done);
        for (int c = 0; c < m_channelCount; ++c) {
            const float* source = buffer.channel(c) + offset + done;
            float* target = m_interleaved.data() + c;
            for (qint64 i = 0; i < count; ++i)
                target[i * m_channelCount] = source[i];
        }
        if (libsndfile::api().writefFloat(m_file, m_interleaved.data(), count) != count)
            throw FileError(libsndfile::errorText(m_file));
        done += count;
    }
}

void AudioWriter::close() {
    // The member is cleared before closing, so the destructor does not close the handle again when
    // this throws. The handle is gone by then, so the text comes from the error number.
    SNDFILE* file = std::exchange(m_file, nullptr);
    if (const int error = libsndfile::api().close(file); error != SF_ERR_NO_ERROR)
        throw FileError(QString::fromUtf8(libsndfile::api().errorNumber(error)));
}

} // namespace quorvel::platform
