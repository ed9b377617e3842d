#include "platform/DownloadFolder.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

QString downloadFolder() {
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("Quorvel-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw FileError(QStringLiteral("Could not create the folder ") + folder +
                        QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw FileError(QStringLiteral("The download folder ") + folder +
                        QStringLiteral(" is not a private folder of this user"));
    }
    return folder;
}

} // namespace quorvel::platform
