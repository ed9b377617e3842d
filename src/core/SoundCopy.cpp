/*
 * Copies a sound's file to a chosen place and keeps the folder for the next save. A copy first
 * checks the source and the destination, then streams the data into a temporary file that takes
 * the final name only on commit, so each earlier exit leaves the destination as it was. The start
 * folder and the remembered folder meet in one key of the shared store; copying does not update
 * it, so the caller does that after a successful save.
 */
#include "core/SoundCopy.h"

#include "core/SoundSidecar.h"
#include "platform/Diagnostics.h"
#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

const QString folderKey = QStringLiteral("exportFolder");
constexpr qint64 chunkBytes = 1 << 20;

SoundCopy::Result failed(const QString& destination, const QString& reason) {
    platform::diagnostic(QStringLiteral("❌ Error saving file: ") + reason);
    return {false, destination, reason};
}

} // namespace

SoundCopy::Result SoundCopy::copy(const QUrl& source, const QString& destination, bool replace) {
    const QString path = source.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        platform::diagnostic(QStringLiteral("❌ Source file does not exist: ") + path);
        return {false, destination, QStringLiteral("The sound's file is gone.")};
    }
    // The canonical paths compared below have symbolic links resolved, so a link to the source
    // counts as the source itself. This check comes before the one on `replace`, which therefore
    // cannot override it.
    const QFileInfo target(destination);
    // A sound of the library (an audio file with its sidecar), or the sound itself, is never
    // written over: its card would then describe other audio.
    if (target.exists() && (QFileInfo::exists(SoundSidecar::pathFor(target.absoluteFilePath())) ||
                            target.canonicalFilePath() == QFileInfo(path).canonicalFilePath())) {
        return failed(destination,
                      QStringLiteral("\"%1\" is a sound of your library; save the copy under "
                                     "another name or in another folder.")
                          .arg(target.fileName()));
    }
    // Even with `replace`, only a regular file may be replaced; a folder of that name is refused.
    if (target.exists() && (!replace || !target.isFile())) {
        return failed(destination,
                      QStringLiteral("A file named \"%1\" already exists.").arg(target.fileName()));
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return failed(destination, input.errorString());
    // Written under a temporary name in the destination's folder and renamed over the
    // destination only once complete.
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        return failed(destination, output.errorString());
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(chunkBytes);
        // An empty chunk alone is not a failure; the device's error state tells a failed read from
        // the end of the data.
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            output.cancelWriting();
            return failed(destination, input.errorString());
        }
        if (output.write(chunk) != chunk.size()) {
            // Taken before cancelWriting, which sets an error text of its own.
            const QString reason = output.errorString();
            output.cancelWriting();
            return failed(destination, reason);
        }
    }
    // Commit renames over whatever holds the name, so without `replace` the name is checked again
    // after the last write.
    if (!replace && QFileInfo::exists(destination)) {
        // Something took the name while the copy was written.
        output.cancelWriting();
        return failed(destination,
                      QStringLiteral("A file named \"%1\" already exists.").arg(target.fileName()));
    }
    if (!output.commit())
        return failed(destination, output.errorString());
    platform::diagnostic(QStringLiteral("✅ File saved to: ") + destination);
    return {true, destination, {}};
}

QString SoundCopy::withExtension(const QString& chosen, const QString& extension) {
    const QFileInfo info(chosen);
    // Only the part after the last dot counts: "mix.WAV" stays as it is, while "take.1" becomes
    // "take.1.wav". A path ending in a slash has no file name and is returned unchanged.
    if (info.fileName().isEmpty() || info.suffix().compare(extension, Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + u'.' + extension;
}

QString SoundCopy::startFolder() {
    const platform::KeyValueStore store(platform::KeyValueStore::standardFilePath());
    if (const std::optional<QByteArray> saved = store.value(folderKey)) {
        const QString folder = QString::fromUtf8(*saved);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

void SoundCopy::rememberFolder(const QString& destination) {
    platform::KeyValueStore store(platform::KeyValueStore::standardFilePath());
    // Stored as an absolute path, so that it still names the same folder when a later program
    // starts in another working directory.
    store.setValue(folderKey, QFileInfo(destination).absolutePath().toUtf8());
}

} // namespace quorvel
