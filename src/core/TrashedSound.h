#pragma once

#include "core/AudioFile.h"

#include <QString>

namespace quorvel {

// A stored sound whose files were moved to the desktop's trash: where each file stood and
// where it lies in the trash now, so that both can be put back. A sidecar that could not be
// moved (or did not exist) has empty paths, and so has the audio of a sound whose audio was
// still in the sync's store only (its sidecar alone went to the trash).
struct TrashedSound {
    AudioFile record;
    QString audioPath;
    QString audioInTrash;
    QString sidecarPath;
    QString sidecarInTrash;
};

} // namespace quorvel
