#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace quorvel::test {

// An independent reading of a RIFF WAVE file's chunks, to check what the application writes
// into stored sounds without going through the code that writes it.
struct RiffChunk {
    QByteArray id;
    QByteArray payload;
};

// The chunks in file order (the data chunk's payload left empty, its size in `dataSize`); no
// value when the file is not RIFF WAVE or its sizes do not add up to the file.
struct RiffFile {
    QList<RiffChunk> chunks;
    quint32 riffSize = 0;
    quint32 dataSize = 0;
    QStringList ids() const;
    const RiffChunk* find(const QByteArray& id) const;
};
std::optional<RiffFile> readRiff(const QString& path);

// The fields of an "acid" chunk.
struct Acid {
    quint32 flags = 0;
    quint16 rootNote = 0;
    quint32 beats = 0;
    quint16 meterDenominator = 0;
    quint16 meterNumerator = 0;
    float tempo = 0;
    bool oneShot() const { return flags & 0x01; }
};
std::optional<Acid> parseAcid(const QByteArray& payload);

// The first loop of a "smpl" chunk and the chunk's loop count.
struct SamplerLoop {
    quint32 loopCount = 0;
    quint32 type = 0;
    quint32 start = 0;
    quint32 end = 0; // inclusive, as the chunk states it
    quint32 playCount = 0;
};
std::optional<SamplerLoop> parseSampler(const QByteArray& payload);

} // namespace quorvel::test
