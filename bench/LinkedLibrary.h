#pragma once

#include "core/SoundLibraryModel.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace quorvel::bench {

// The user every benchmark library belongs to.
inline const QString libraryUser = QStringLiteral("ana@example.com");

// A scratch folder template in memory (/dev/shm) where there is one, else in the temporary
// directory: the figures measure the code, not the disk.
QString scratchTemplate();

// CPU time of the calling thread in milliseconds: the work done, whatever else the machine's
// cores are busy with.
double threadCpuMs();

// A sound folder of `count` sounds of one user as the application writes them: every audio
// file a link to one stem that `writeStem` writes (each sound still has a path of its own),
// and a sidecar with the six keys, some of them with a measured tempo and loop bars.
struct LinkedLibrary {
    QTemporaryDir dir{scratchTemplate()};
    QString folder = dir.filePath(QStringLiteral("Quorvel"));
    qint64 sidecarBytes = 0;

    LinkedLibrary(int count, const std::function<void(const QString& path)>& writeStem);
};

// The library as the application shares it between its windows, listed for the user; the
// listing's milliseconds in `loadMs` when given.
std::unique_ptr<SoundLibraryModel> listedModel(const LinkedLibrary& library,
                                               double* loadMs = nullptr);

} // namespace quorvel::bench
