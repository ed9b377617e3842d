/*
 * Splits a WAVE file into its chunks and decodes two kinds of chunk payload into plain fields.
 * Control starts in readRiff, which loads the whole file and gives up at the first size that does
 * not fit; a caller then takes a payload from find and passes it to parseAcid or parseSampler. The
 * functions share no state, and a failure is an empty optional.
 */
#include "support/WavChunkReader.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

namespace quorvel::test {

QStringList RiffFile::ids() const {
    QStringList names;
    for (const RiffChunk& chunk : chunks)
        names.append(QString::fromLatin1(chunk.id));
    return names;
}

// The result points into `chunks`, so it lasts only while this RiffFile lives and its list is
// unchanged. With duplicate ids the first one wins.
const RiffChunk* RiffFile::find(const QByteArray& id) const {
    for (const RiffChunk& chunk : chunks) {
        if (chunk.id == id)
            return &chunk;
    }
    return nullptr;
}

std::optional<RiffFile> readRiff(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    RiffFile riff;
    riff.riffSize = qFromLittleEndian<quint32>(bytes.constData() + 4);
    if (qint64(riff.riffSize) + 8 != bytes.size())
        return std::nullopt;
    qint64 offset = 12;
    while (offset + 8 <= bytes.size()) {
        RiffChunk chunk;
        chunk.id = bytes.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + offset + 4);
        // Widened to 64 bits so that a size near 4 GiB cannot wrap round and pass the check.
        if (offset + 8 + qint64(size) > bytes.size())
            return std::nullopt;
        if (chunk.id == "data")
            riff.dataSize = size;
        else
            chunk.payload = bytes.mid(offset + 8, size);
        riff.chunks.append(chunk);
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        offset += 8 + size + (size & 1);
    }
    // Fewer than eight stray bytes, or a missing pad byte after an odd last chunk, leave the
    // offset off the file's end.
    if (offset != bytes.size())
        return std::nullopt;
    return riff;
}

std::optional<Acid> parseAcid(const QByteArray& payload) {
    if (payload.size() != 24)
        return std::nullopt;
    const char* bytes = payload.constData();
    Acid acid;
    acid.flags = qFromLittleEndian<quint32>(bytes);
    acid.rootNote = qFromLittleEndian<quint16>(bytes + 4);
    acid.beats = qFromLittleEndian<quint32>(bytes + 12);
    acid.meterDenominator = qFromLittleEndian<quint16>(bytes + 16);
    acid.meterNumerator = qFromLittleEndian<quint16>(bytes + 18);
    const quint32 tempoBits = qFromLittleEndian<quint32>(bytes + 20);
    std::memcpy(&acid.tempo, &tempoBits, sizeof acid.tempo);
    return acid;
}

std::optional<SamplerLoop> parseSampler(const QByteArray& payload) {
    // Nine header fields, then 24 bytes a loop.
    if (payload.size() < 36)
        return std::nullopt;
    const char* bytes = payload.constData();
    SamplerLoop loop;
    loop.loopCount = qFromLittleEndian<quint32>(bytes + 28);
    // Without a complete loop record the count is still reported and the loop's own fields stay
    // zero.
    if (loop.loopCount == 0 || payload.size() < 36 + 24)
        return loop;
    const char* first = bytes + 36;
    loop.type = qFromLittleEndian<quint32>(first + 4);
    loop.start = qFromLittleEndian<quint32>(first + 8);
    loop.end = qFromLittleEndian<quint32>(first + 12);
    loop.playCount = qFromLittleEndian<quint32>(first + 20);
    return loop;
}

} // namespace quorvel::test
