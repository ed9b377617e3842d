#pragma once

#include "core/RemoteLibraryStore.h"

#include <QCryptographicHash>
#include <QMap>
#include <QString>
#include <optional>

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

// The mark of a sound whose audio is in the store only: ".<audio name>.remote" beside its
// sidecar, holding the object as the store listed it (size, tag, time). With its sidecar it
// makes the sound's card show before its audio has come down; it goes when the audio lands.
QString remoteMarkPath(const QString& audioPath);
// The audio file name a mark's file name stands for; empty for any other name.
QString audioOfRemoteMark(const QString& markName);
// Removes the mark and what a download of the audio left unfinished.
void removeRemoteMark(const QString& audioPath);
// Writes the mark (`FileError` when it cannot); reads it back, none when there is none.
void writeRemoteMark(const QString& audioPath, const RemoteObject& object);
std::optional<RemoteObject> readRemoteMark(const QString& audioPath);

} // namespace quorvel::syncfiles
