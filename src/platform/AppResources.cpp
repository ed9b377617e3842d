/*
 * Nothing is cached: a lookup by name works out the folder again, so a changed environment
 * variable takes effect at the next call.
 */
#include "platform/AppResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorvel::platform {

QString resourcesDirectory() {
    // An empty value would name the working directory, whatever folder that happens to be.
    if (!qEnvironmentVariableIsEmpty("QUORVEL_RESOURCES"))
        return qEnvironmentVariable("QUORVEL_RESOURCES");
    // applicationDirPath needs an application object, so a call made before one exists skips the
    // installed folder and ends at the source tree.
    if (QCoreApplication::instance() != nullptr) {
        const QDir programDir(QCoreApplication::applicationDirPath());
        const QString installed = programDir.absoluteFilePath(QStringLiteral("../share/quorvel"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
    }
    return QStringLiteral(QUORVEL_SOURCE_RESOURCES_DIR);
}

QString resourcePath(const QString& name, const QString& extension) {
    const QString path = QDir(resourcesDirectory()).filePath(name + u'.' + extension);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace quorvel::platform
