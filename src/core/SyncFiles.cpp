/*
 * Decides which files of the sound folder belong to a user's sync, and keeps the marks that stand
 * for audio still only in the store. A file belongs to a sound by its base name, and the sound to
 * a user by the email in its sidecar. Marks are hidden files named after their audio, so the
 * audio's path is enough to write, read or remove one.
 */
#include "core/SyncFiles.h"

#include "core/RemoteLibraryStore.h"
#include "core/SoundLibrary.h"
#include "core/SoundSidecar.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace quorvel::syncfiles {

QString baseOf(const QString& name) {
    // Only the last dot counts: "a.b.wav" gives "a.b". A name without a dot comes back whole,
    // since left() takes -1 as everything.
    return name.left(name.lastIndexOf(u'.'));
}

bool isSidecarName(const QString& name) {
    return name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}

bool isAudioName(const QString& name) {
    return name.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive);
}

QMap<QString, LocalFile> localFiles(const QString& folder, const QString& email) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QMap<QString, QFileInfo> byName;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (RemoteLibraryStore::isSafeFileName(name) && !SoundLibrary::runOfTemporaryName(name) &&
            !name.endsWith(QStringLiteral("_temp.wav")))
            byName.insert(name, entry);
    }
    // The sidecars are read first, because an audio file does not say whose it is; the second loop
    // then takes files by base name. A sidecar that is unreadable or has no email matches nobody,
    // so its audio is left out too.
    QSet<QString> ownBases;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (!isSidecarName(it.key()))
            continue;
        const auto sidecar = SoundSidecar::read(it->filePath());
        if (sidecar && sidecar->userEmail == email)
            ownBases.insert(baseOf(it.key()));
    }
    QMap<QString, LocalFile> files;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (ownBases.contains(baseOf(it.key())) &&
            (isSidecarName(it.key()) || isAudioName(it.key())))
            files.insert(it.key(),
                         {it->filePath(), it->size(), it->lastModified().toMSecsSinceEpoch()});
    }
    return files;
}

QString hashOf(const QString& path, QCryptographicHash::Algorithm algorithm) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::FileError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                                  file.errorString());
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        throw platform::FileError(QStringLiteral("Could not read ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

bool isMd5Tag(const QString& tag) {
    // Anything but the bare 32 digits fails, such as upper-case hex or digits followed by "-2";
    // SyncDownload::fetch then hashes the file itself.
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    return md5.match(tag).hasMatch();
}

QString remoteMarkPath(const QString& audioPath) {
    const QFileInfo audio(audioPath);
    // "Kick.wav" becomes ".Kick.wav.remote" in the same folder; audioOfRemoteMark undoes this, so
    // the two must change together.
    return audio.dir().filePath(u'.' + audio.fileName() + QStringLiteral(".remote"));
}

QString audioOfRemoteMark(const QString& markName) {
    const QString suffix = QStringLiteral(".remote");
    if (!markName.startsWith(u'.') || !markName.endsWith(suffix))
        return {};
    // Takes off the leading dot and the suffix: ".Kick.wav.remote" has 16 characters, and 16 - 1 -
    // 7 leaves the 8 of "Kick.wav". The bare name ".remote" gives a length of -1, which mid()
    // reads as the rest, "remote"; that is no audio name, so the result is still empty.
    const QString audio = markName.mid(1, markName.size() - 1 - suffix.size());
    return isAudioName(audio) && RemoteLibraryStore::isSafeFileName(audio) ? audio : QString();
}

void removeRemoteMark(const QString& audioPath) {
    // Each file may be missing: QFile::remove then only returns false, so this can be called for a
    // sound without a mark.
    QFile::remove(remoteMarkPath(audioPath));
    QFile::remove(RemoteLibraryStore::partialPathOf(audioPath));
    QFile::remove(RemoteLibraryStore::partialIdentityPathOf(audioPath));
}

void writeRemoteMark(const QString& audioPath, const RemoteObject& object) {
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("size"), object.size},
                                  {QStringLiteral("etag"), object.eTag},
                                  {QStringLiteral("updated_at"),
                                   object.updatedAt.toUTC().toString(Qt::ISODateWithMs)}})
            .toJson(QJsonDocument::Compact);
    // Written whole beside and moved into place, not synced to the disk: a mark lost in a
    // crash is written again by the next pass (the journal knows the audio is to come).
    const QString path = remoteMarkPath(audioPath);
    // std::rename replaces an older mark in one step, where QFile::rename refuses an existing
    // target. The flush comes before it so that a failed write is noticed while the old mark still
    // stands. The ".new" ending also keeps audioOfRemoteMark from taking the unfinished file for a
    // mark.
    QFile mark(path + QStringLiteral(".new"));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write(json) != json.size() ||
        !mark.flush() ||
        std::rename(QFile::encodeName(mark.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        mark.remove();
        throw platform::FileError(QStringLiteral("Could not write ") + path);
    }
}

std::optional<RemoteObject> readRemoteMark(const QString& audioPath) {
    const auto bytes = platform::readSmallFile(remoteMarkPath(audioPath), 4096).bytes;
    if (!bytes)
        return std::nullopt;
    // Contents that are not a JSON object give an empty one, so the result is then an object with
    // the audio's name, size 0, an empty tag and an invalid time, not an absent value.
    const QJsonObject json = QJsonDocument::fromJson(*bytes).object();
    RemoteObject object;
    object.name = QFileInfo(audioPath).fileName();
    object.size = json.value(u"size").toInteger();
    object.eTag = json.value(u"etag").toString();
    object.updatedAt =
        QDateTime::fromString(json.value(u"updated_at").toString(), Qt::ISODateWithMs);
    return object;
}

} // namespace quorvel::syncfiles
