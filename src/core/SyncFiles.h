#pragma once

#include <QCryptographicHash>
#include <QMap>
#include <QString>

namespace quorvel::syncfiles {

// A file of the sound folder as a sync pass sees it.
struct LocalFile {
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

// The name without its last extension: the sound a file belongs to.
QString baseOf(const QString& name);
bool isSidecarName(const QString& name);
bool isAudioName(const QString& name);

// The files of `folder` that sync for `email`, by name: each sidecar of the user's and the
// audio files of its base name. Temporary files of a store in progress, a run's temporary
// copy and names the store cannot keep are left out.
QMap<QString, LocalFile> localFiles(const QString& folder, const QString& email);

// The file's hash in lower-case hex, read as it streams; `FileError` when it cannot be read.
QString hashOf(const QString& path, QCryptographicHash::Algorithm algorithm);
// Whether a store's tag is an MD5 of the bytes (32 lower-case hex digits).
bool isMd5Tag(const QString& tag);

} // namespace quorvel::syncfiles
