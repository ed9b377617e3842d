#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"

#include <QString>

namespace quorvel {

// The rendered files of sounds at the project tempo and key that leave the application (a
// drag hands one out; a saved copy is copied from one), kept in this process's download
// folder under the name they leave with ("<name>_124bpm_Am.wav"), so that the same sound at
// the same setting is rendered once. The process's folder goes when the process does.
class ProjectRenderCache {
public:
    // The file to hand out for `record` at `project`: the sound's own file when the setting
    // changes nothing for it, else its rendering (ProjectRender), made now when it is not
    // there yet (or the sound's file has changed since). Safe from any thread; renderings of
    // the same sound at the same time may both work, and one wins. Throws
    // `platform::FileError` when the sound cannot be rendered.
    static QString fileFor(const AudioFile& record, const ProjectSetting& project);
    // Whether `fileFor` would return at once.
    static bool isReady(const AudioFile& record, const ProjectSetting& project);

private:
    static QString renderedPath(const AudioFile& record, const ProjectSetting& project);
};

} // namespace quorvel
