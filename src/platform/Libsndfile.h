#pragma once

// What the audio reader and writer share about libsndfile. Private to the platform layer.
//
// libsndfile is loaded the first time a sound file is opened: it and the codecs it pulls in
// (FLAC, Vorbis, Opus, MPEG) would otherwise be mapped and relocated before the window's first
// frame, which never reads a sound. The functions used, each with its member below; they keep
// their own types, taken from libsndfile's header.

#include <QString>
#include <algorithm>
#include <sndfile.h>

namespace quorvel::platform::libsndfile {

#define QUORVEL_LIBSNDFILE_FUNCTIONS(F)                                                            \
    F(sf_open, open)                                                                               \
    F(sf_close, close)                                                                             \
    F(sf_seek, seek)                                                                               \
    F(sf_readf_float, readfFloat)                                                                  \
    F(sf_writef_float, writefFloat)                                                                \
    F(sf_error, error)                                                                             \
    F(sf_strerror, strerror)                                                                       \
    F(sf_error_number, errorNumber)                                                                \
    F(sf_format_check, formatCheck)                                                                \
    F(sf_command, command)

struct Functions {
#define QUORVEL_LIBSNDFILE_MEMBER(name, member) decltype(&::name) member = nullptr;
    QUORVEL_LIBSNDFILE_FUNCTIONS(QUORVEL_LIBSNDFILE_MEMBER)
#undef QUORVEL_LIBSNDFILE_MEMBER
    // Every function was found.
    bool complete = false;
};

// libsndfile's functions, loaded on the first call (from any thread); throws `FileError` when
// it cannot be loaded.
const Functions& api();

// Samples converted per libsndfile call when channels are interleaved or separated, and per
// read into a mono buffer: 128 KiB of scratch whatever the channel count (16,384 stereo
// frames), so a header claiming hundreds of channels asks for no more.
constexpr qint64 chunkSamples = 32768;

// The frames of one such call for `channels` channels.
inline qint64 chunkFrames(int channels) {
    return std::max<qint64>(chunkSamples / std::max(channels, 1), 1);
}

// libsndfile's own text for the last failure on `file` (or of the last open, for null).
inline QString errorText(SNDFILE* file) {
    return QString::fromUtf8(api().strerror(file));
}

} // namespace quorvel::platform::libsndfile
