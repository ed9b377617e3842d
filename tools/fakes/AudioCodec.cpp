/*
 * Turns float samples into WAV bytes and audio bytes back into samples without touching the disk.
 * Both directions give libsndfile a table of callbacks and a pointer to a MemoryFile on the stack,
 * which the callbacks receive as `data` and treat as an open file with one shared position. The
 * MemoryFile has to outlive the sound file handle, because closing a written file still calls back
 * into it.
 */
#include "fakes/AudioCodec.h"

#include "platform/Failure.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sndfile.h>

namespace quorvel::fakes {

namespace {

// A growable byte buffer that libsndfile reads and writes through its virtual I/O.
struct MemoryFile {
    QByteArray bytes;
    // May lie past the end after a seek; `read` then delivers nothing.
    sf_count_t position = 0;
};

sf_count_t length(void* data) {
    return static_cast<MemoryFile*>(data)->bytes.size();
}

// A target before the start is refused with -1 and leaves the position as it was.
sf_count_t seek(sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += file->position;
    else if (whence == SEEK_END)
        target += file->bytes.size();
    if (target < 0)
        return -1;
    file->position = target;
    return target;
}

sf_count_t read(void* destination, sf_count_t count, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    // The clamp covers a position past the end: with 100 bytes and position 120 this is 0, not
    // -20.
    const sf_count_t available = std::max<sf_count_t>(0, file->bytes.size() - file->position);
    const sf_count_t taken = std::min(count, available);
    if (taken > 0)
        std::memcpy(destination, file->bytes.constData() + file->position,
                    static_cast<std::size_t>(taken));
    file->position += taken;
    return taken;
}

sf_count_t write(const void* source, sf_count_t count, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    const sf_count_t end = file->position + count;
    // The buffer grows only when the write passes its end. With 100 bytes and position 4, writing
    // 4 bytes overwrites 4 to 7 in place, which is how a header can be updated after the samples.
    if (end > file->bytes.size())
        file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, source, static_cast<std::size_t>(count));
    file->position = end;
    return count;
}

sf_count_t tell(void* data) {
    return static_cast<MemoryFile*>(data)->position;
}

SF_VIRTUAL_IO memoryIO() {
    // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
    return {length, seek, read, write, tell};
}

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

} // namespace

QByteArray AudioCodec::encodeWav(const AudioData& audio) {
    MemoryFile memory;
    SF_VIRTUAL_IO io = memoryIO();
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Declared after `memory`, so that it is also closed first when an exception leaves the
    // function.
    SoundFile file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
    // Without a handle the reason for the failure can only be asked for with a null pointer.
    if (!file)
        throw platform::FileError(QString::fromUtf8(sf_strerror(nullptr)));
    // The peak chunk carries the time of writing; without it the same sound always encodes
    // to the same bytes.
    sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto frames = static_cast<sf_count_t>(audio.frames());
    if (sf_writef_float(file.get(), audio.samples.data(), frames) != frames)
        throw platform::FileError(QString::fromUtf8(sf_strerror(file.get())));
    // Closing writes the final chunk sizes into the header.
    file.reset();
    return memory.bytes;
}

AudioData AudioCodec::decode(const QByteArray& bytes) {
    // The bytes are shared, not copied, as QByteArray copies only on a write and decoding only
    // reads.
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io = memoryIO();
    SF_INFO info{};
    const SoundFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file)
        throw platform::FileError(QString::fromUtf8(sf_strerror(nullptr)));
    // A header may claim any length; the fakes handle songs, not hours.
    if (info.channels > 8 || info.frames > static_cast<sf_count_t>(info.samplerate) * 60 * 20)
        throw platform::FileError(QStringLiteral("The audio is longer than 20 minutes."));
    // The buffer is sized from the header's frame count, so the limit above has to come first.
    AudioData audio =
        AudioData::silence(info.samplerate, info.channels,
                           static_cast<std::size_t>(std::max<sf_count_t>(0, info.frames)));
    const sf_count_t read = sf_readf_float(file.get(), audio.samples.data(), info.frames);
    // Keeps only what was really decoded: if a stereo header promises 1000 frames and 900 arrive,
    // 2000 samples are cut to 1800.
    audio.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(0, read)) *
                         static_cast<std::size_t>(info.channels));
    return audio;
}

} // namespace quorvel::fakes
