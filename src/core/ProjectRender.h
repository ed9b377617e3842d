#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"

#include <QString>

namespace quorvel {

// Writes a sound brought to the project's tempo and key as a new file, for what leaves the
// application (a saved copy, a drag, a take's mix, the companion's render).
class ProjectRender {
public:
    // The sound of `record` stretched and shifted as ProjectFit::of(record, project) says, at
    // the stretcher's best quality, written to `destination` as a 32-bit float WAV (replacing
    // a file there; written under a temporary name beside it and renamed into place). Its acid
    // chunk says the new tempo and the key's root note; a loop-ready stem stays a loop (its
    // sampler chunk spans the whole file). A vocal stem keeps its formants. Throws
    // `platform::FileError` when the sound cannot be read or written, or the analysis module
    // cannot be loaded.
    static void render(const AudioFile& record, const ProjectSetting& project,
                       const QString& destination);
};

} // namespace quorvel
