/*
 * Maps a sound and a project setting to a path derived from a hash, so the file system itself is
 * the index and no state is held in memory. Both public methods first ask ProjectFit whether
 * anything changes, then look for that path; only fileFor goes on to render.
 */
#include "core/ProjectRenderCache.h"

#include "core/ProjectFit.h"
#include "core/ProjectRender.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace quorvel {

// One folder per sound file (as it is now) and setting, holding the file under the name it
// leaves with.
QString ProjectRenderCache::renderedPath(const AudioFile& record, const ProjectSetting& project) {
    const QFileInfo source(record.url.toLocalFile());
    const ProjectFit fit = ProjectFit::of(record, project);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(source.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(source.size()));
    hash.addData(QByteArray::number(source.lastModified().toMSecsSinceEpoch()));
    // Seventeen significant digits identify a double exactly, so two nearly equal ratios get
    // separate folders.
    hash.addData(QByteArray::number(fit.timeRatio, 'g', 17));
    hash.addData(QByteArray::number(fit.semitones));
    // The stem type matters because vocals are stretched with a different setting.
    hash.addData(record.stemType.value_or(QString()).toUtf8());
    const QString folder = platform::processDownloadFolder() + QStringLiteral("/project/") +
                           QString::fromLatin1(hash.result().toHex().left(16));
    return folder + u'/' + fit.fileName(record.fileName);
}

bool ProjectRenderCache::isReady(const AudioFile& record, const ProjectSetting& project) {
    if (!ProjectFit::of(record, project).changesAnything())
        return true;
    return QFileInfo(renderedPath(record, project)).isFile();
}

QString ProjectRenderCache::fileFor(const AudioFile& record, const ProjectSetting& project) {
    if (!ProjectFit::of(record, project).changesAnything())
        return record.url.toLocalFile();
    const QString path = renderedPath(record, project);
    // ProjectRender renames its output into place only when complete, so a file found here is
    // never half written.
    if (QFileInfo(path).isFile())
        return path;
    // The folder must exist before rendering, as the temporary file is created in it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw platform::FileError(QStringLiteral("could not make a folder for ") + path);
    ProjectRender::render(record, project, path);
    return path;
}

} // namespace quorvel
