/*
 * Rewrites a WAV file so that it carries a fresh tempo chunk. The input is first scanned into a
 * list of chunk offsets and sizes, without loading payloads. The format and data chunks then give
 * the length in beats, and the total size is worked out before anything is written, because it
 * stands in the file header. Last, the chunks are streamed in order into a QSaveFile, which
 * replaces the original only on commit.
 */
#include "platform/WavChunks.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace quorvel::platform {

namespace {

struct Chunk {
    QByteArray id;
    qint64 payloadOffset = 0;
    qint64 size = 0; // payload bytes, without the pad byte of an odd size
};

constexpr qint64 headerSize = 12; // "RIFF", size, "WAVE"
constexpr qint64 chunkHeaderSize = 8;
constexpr quint32 acidOneShot = 0x01;
constexpr quint32 acidRootNoteSet = 0x02;
constexpr quint32 acidStretch = 0x04;
constexpr quint16 middleC = 60;

// Chunks start at even offsets: a payload of 5 bytes takes up 6, one of 6 stays 6.
qint64 padded(qint64 size) {
    return size + (size & 1);
}

quint32 littleEndian32(const char* bytes) {
    return qFromLittleEndian<quint32>(bytes);
}

// The chunks of a RIFF WAVE file in their order; empty when the file is not one. A data chunk
// that claims more than the file holds (a file written by a stream that never came back to
// its header) counts as running to the end of the file.
QList<Chunk> readChunks(QFile& file) {
    const qint64 fileSize = file.size();
    QByteArray header = file.read(headerSize);
    if (header.size() != headerSize || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return {};
    QList<Chunk> chunks;
    qint64 offset = headerSize;
    // Fewer than 8 bytes left cannot hold a chunk header, so such a tail is ignored.
    while (offset + chunkHeaderSize <= fileSize) {
        if (!file.seek(offset))
            return {};
        const QByteArray chunkHeader = file.read(chunkHeaderSize);
        if (chunkHeader.size() != chunkHeaderSize)
            return {};
        Chunk chunk{chunkHeader.left(4), offset + chunkHeaderSize,
                    littleEndian32(chunkHeader.constData() + 4)};
        // In a file of 1,000 bytes, a data payload starting at 44 and claiming 4 GiB is cut to 956
        // bytes.
        const qint64 left = fileSize - chunk.payloadOffset;
        if (chunk.size > left) {
            if (chunk.id != "data")
                break; // a cut-off chunk at the end: what follows the data is not needed
            chunk.size = left;
        }
        chunks.append(chunk);
        offset = chunk.payloadOffset + padded(chunk.size);
    }
    return chunks;
}

QByteArray acidPayload(const AcidChunk& acid, quint32 beats) {
    QByteArray payload(24, '\0');
    char* bytes = payload.data();
    // The conditional binds more loosely than the bit-or: a loop gets 0x04 alone, a one-shot 0x05.
    quint32 flags = acid.loop ? acidStretch : acidOneShot | acidStretch;
    quint16 rootNote = middleC;
    // A pitch class outside 0 to 11 counts as no key: the note field stays 60 and the flag stays
    // clear. A (9) gives 69.
    if (acid.rootNote && *acid.rootNote >= 0 && *acid.rootNote < 12) {
        flags |= acidRootNoteSet;
        rootNote = static_cast<quint16>(middleC + *acid.rootNote);
    }
    qToLittleEndian<quint32>(flags, bytes);
    qToLittleEndian<quint16>(rootNote, bytes + 4);
    qToLittleEndian<quint16>(0x8000, bytes + 6);
    // bytes 8..11: a float nobody reads, 0
    qToLittleEndian<quint32>(beats, bytes + 12);
    qToLittleEndian<quint16>(4, bytes + 16); // meter denominator
    qToLittleEndian<quint16>(4, bytes + 18); // meter numerator
    const float tempo = static_cast<float>(acid.tempo);
    quint32 tempoBits = 0;
    // Copying the bits into an integer lets the float be written little-endian on any host.
    std::memcpy(&tempoBits, &tempo, sizeof tempoBits);
    qToLittleEndian<quint32>(tempoBits, bytes + 20);
    return payload;
}

QByteArray chunkHeaderOf(const QByteArray& id, qint64 size) {
    QByteArray header = id;
    header.resize(chunkHeaderSize);
    qToLittleEndian<quint32>(static_cast<quint32>(size), header.data() + 4);
    return header;
}

// Copies in blocks of at most 1 MiB, so memory use does not grow with the audio. A read that ends
// early fails the copy instead of leaving a chunk shorter than its header says.
bool copyRange(QFile& from, qint64 offset, qint64 size, QSaveFile& to) {
    if (!from.seek(offset))
        return false;
    constexpr qint64 block = 1 << 20;
    while (size > 0) {
        const QByteArray bytes = from.read(std::min(block, size));
        if (bytes.isEmpty() || to.write(bytes) != bytes.size())
            return false;
        size -= bytes.size();
    }
    return true;
}

} // namespace

bool writeAcidChunk(const QString& path, const AcidChunk& acid) {
    // Written as a negation so that NaN is refused too; infinity needs the second test.
    if (!(acid.tempo > 0) || !std::isfinite(acid.tempo))
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QList<Chunk> chunks = readChunks(in);
    // Both point into `chunks`, which must therefore not change from here on. The first chunk of
    // each kind is used; later duplicates are still copied.
    const Chunk* format = nullptr;
    const Chunk* data = nullptr;
    for (const Chunk& chunk : chunks) {
        if (chunk.id == "fmt " && !format)
            format = &chunk;
        else if (chunk.id == "data" && !data)
            data = &chunk;
    }
    if (!format || !data || format->size < 16 || !in.seek(format->payloadOffset))
        return false;
    const QByteArray formatBytes = in.read(16);
    if (formatBytes.size() != 16)
        return false;
    const quint32 sampleRate = littleEndian32(formatBytes.constData() + 4);
    const quint16 blockAlign = qFromLittleEndian<quint16>(formatBytes.constData() + 12);
    if (sampleRate == 0 || blockAlign == 0)
        return false;
    // The integer division drops an incomplete last frame. For example, 1,411,200 bytes at 4 bytes
    // a frame and 44,100 Hz last 8 seconds, which at 120 beats per minute makes 16 beats.
    const double seconds = double(data->size / blockAlign) / sampleRate;
    const auto beats = static_cast<quint32>(std::max(0.0, std::round(seconds * acid.tempo / 60)));
    const QByteArray payload = acidPayload(acid, beats);

    // The RIFF size leaves out the first 8 bytes of the file but counts pad bytes and each chunk's
    // header. It must match what the loop below writes, so both skip old acid chunks.
    qint64 riffSize = 4; // "WAVE"
    for (const Chunk& chunk : chunks) {
        if (chunk.id != "acid")
            riffSize += chunkHeaderSize + padded(chunk.size);
    }
    riffSize += chunkHeaderSize + payload.size();
    if (riffSize > 0xFFFFFFFFLL)
        return false;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray header("RIFF....WAVE");
    qToLittleEndian<quint32>(static_cast<quint32>(riffSize), header.data() + 4);
    if (out.write(header) != header.size())
        return false;
    for (const Chunk& chunk : chunks) {
        if (chunk.id == "acid")
            continue;
        // Compared by address, not by id, so a second data chunk does not bring in another acid
        // chunk.
        if (&chunk == data) {
            const QByteArray acidChunk = chunkHeaderOf("acid", payload.size()) + payload;
            if (out.write(acidChunk) != acidChunk.size())
                return false;
        }
        const QByteArray chunkHeader = chunkHeaderOf(chunk.id, chunk.size);
        if (out.write(chunkHeader) != chunkHeader.size() ||
            !copyRange(in, chunk.payloadOffset, chunk.size, out))
            return false;
        if ((chunk.size & 1) && out.write("\0", 1) != 1)
            return false;
    }
    // Each earlier return leaves without a commit, and QSaveFile then discards its temporary file.
    return out.commit();
}

} // namespace quorvel::platform
