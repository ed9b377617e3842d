#include "core/PeakCache.h"

#include "platform/SmallFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>

namespace quorvel {

namespace {

// An entry, all numbers little-endian:
//   "QVPK", version (u32)
//   path length (u32), the absolute path in UTF-8
//   size (i64), modification time (i64, nanoseconds) of the sound when it was read
//   frames (i64), sample rate (i32), buckets asked for (i32), level count (u32)
//   the levels (f32 each)
//   the first 8 bytes of the SHA-1 of everything above
constexpr char magic[4] = {'Q', 'V', 'P', 'K'};
constexpr quint32 version = 1;
constexpr qsizetype checksumBytes = 8;

// What identifies the sound's contents without reading them.
struct Stamp {
    qint64 size = 0;
    qint64 modified = 0;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const QString& path) {
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return Stamp{static_cast<qint64>(size),
                 static_cast<qint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         modified.time_since_epoch())
                                         .count())};
}

// The path an entry is kept under: absolute, without "." and "..", links left as they are.
QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray checksumOf(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).left(checksumBytes);
}

class EntryWriter {
public:
    template <typename T> void put(std::type_identity_t<T> value) {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, sizeof(T));
    }
    void putBytes(QByteArrayView bytes) { m_bytes.append(bytes); }
    QByteArray finish() {
        m_bytes.append(checksumOf(m_bytes));
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
};

// Reads an entry front to back; every read past its end fails, and so does every one after.
class EntryReader {
public:
    explicit EntryReader(QByteArrayView bytes)
        : m_bytes(bytes) {}
    template <typename T> T take() {
        if (!has(sizeof(T)))
            return T{};
        const T value = qFromLittleEndian<T>(m_bytes.data() + m_at);
        m_at += sizeof(T);
        return value;
    }
    QByteArrayView takeBytes(qsizetype count) {
        if (!has(count))
            return {};
        const QByteArrayView bytes = m_bytes.sliced(m_at, count);
        m_at += count;
        return bytes;
    }
    bool ok() const { return m_ok; }
    qsizetype left() const { return m_bytes.size() - m_at; }

private:
    bool has(qsizetype count) {
        m_ok = m_ok && count >= 0 && count <= left();
        return m_ok;
    }
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

QByteArray encodeEntry(const QString& path, const Stamp& stamp, int buckets,
                       const WaveformPeaks& peaks) {
    const QByteArray name = path.toUtf8();
    EntryWriter entry;
    entry.putBytes(QByteArrayView(magic, sizeof magic));
    entry.put<quint32>(version);
    entry.put<quint32>(static_cast<quint32>(name.size()));
    entry.putBytes(name);
    entry.put<qint64>(stamp.size);
    entry.put<qint64>(stamp.modified);
    entry.put<qint64>(peaks.frames);
    entry.put<qint32>(peaks.sampleRate);
    entry.put<qint32>(buckets);
    entry.put<quint32>(static_cast<quint32>(peaks.levels.size()));
    for (const float level : peaks.levels)
        entry.put<float>(level);
    return entry.finish();
}

// The peaks of an entry made for `path` with `stamp` and `buckets`, or no value when the
// entry is of another sound or another time, or damaged.
std::optional<WaveformPeaks> decodeEntry(const QByteArray& bytes, const QString& path,
                                         const Stamp& stamp, int buckets) {
    if (bytes.size() < checksumBytes)
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(bytes).chopped(checksumBytes);
    if (checksumOf(body) != QByteArrayView(bytes).last(checksumBytes))
        return std::nullopt;
    EntryReader entry(body);
    if (entry.takeBytes(sizeof magic) != QByteArrayView(magic, sizeof magic) ||
        entry.take<quint32>() != version)
        return std::nullopt;
    const auto nameLength = entry.take<quint32>();
    if (entry.takeBytes(qsizetype(nameLength)) != path.toUtf8())
        return std::nullopt;
    Stamp stored;
    stored.size = entry.take<qint64>();
    stored.modified = entry.take<qint64>();
    WaveformPeaks peaks;
    peaks.frames = entry.take<qint64>();
    peaks.sampleRate = entry.take<qint32>();
    const auto storedBuckets = entry.take<qint32>();
    const auto count = entry.take<quint32>();
    if (!entry.ok() || stored != stamp || storedBuckets != buckets || peaks.frames < 0 ||
        count != std::min<qint64>(buckets, peaks.frames) || entry.left() != qsizetype(count) * 4)
        return std::nullopt;
    peaks.levels.resize(count);
    for (float& level : peaks.levels) {
        level = entry.take<float>();
        if (!(level >= 0 && level <= 1))
            return std::nullopt;
    }
    return peaks;
}

} // namespace

PeakCache::PeakCache(QString folder, int buckets)
    : m_folder(std::move(folder))
    , m_buckets(std::max(buckets, 1)) {
}

QString PeakCache::defaultFolder() {
    // The generic cache location is $XDG_CACHE_HOME when that is an absolute path, else
    // ~/.cache.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quorvel/peaks");
}

QString PeakCache::entryPath(const QString& path) const {
    const QByteArray name =
        QCryptographicHash::hash(absolutePath(path).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(name) + QStringLiteral(".peaks"));
}

WaveformPeaks PeakCache::peaks(const QString& path) const {
    const QString absolute = absolutePath(path);
    const QString entry = entryPath(absolute);
    // Taken before the sound is read: a sound that changes while it is read then no longer
    // matches its entry, and is read again next time.
    const std::optional<Stamp> stamp = stampOf(absolute);
    if (stamp) {
        // The path, the numbers, the levels and the checksum; anything larger is not an entry.
        const qint64 limit = 8192 + 4 * qint64(m_buckets);
        const platform::SmallFile stored = platform::readSmallFile(entry, limit);
        if (stored.bytes) {
            if (auto cached = decodeEntry(*stored.bytes, absolute, *stamp, m_buckets))
                return std::move(*cached);
        }
    }
    WaveformPeaks peaks = WaveformPeaks::compute(absolute, m_buckets);
    if (stamp && QDir().mkpath(m_folder)) {
        // Written whole under a temporary name and renamed over the old entry, so a reader
        // sees the old entry or the new one, never half of one. A failure leaves no entry.
        QSaveFile file(entry);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(encodeEntry(absolute, *stamp, m_buckets, peaks));
            file.commit();
        }
    }
    return peaks;
}

} // namespace quorvel
