#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"
#include "core/SoundCopy.h"

#include <QString>
#include <QUrl>
#include <functional>

class QFileDialog;
class QWidget;

namespace quorvel {

// The save panel: asks where a copy of a stored sound (or a take's mix) goes, then has it
// written there (SoundCopy).
class AudioExport {
public:
    using Result = SoundCopy::Result;
    using ResultHandler = std::function<void(const Result&)>;

    // Opens the save panel for `record` without blocking ("Save Audio File", the stored
    // file name in the name field, new folders allowed) in the folder saved to last, else the
    // user's Music folder. The copy is the stored file itself, so the panel offers its format
    // only (WAV, or MP3 for a sound stored as one). When the user confirms, the file is copied;
    // a name that does not end in the format's extension gets it; an existing file that the
    // user agreed in the panel to replace is replaced. `onResult` (when given) hears how it
    // ended. The panel deletes itself when it closes. While `project` is on, the copy is the
    // sound at the project's tempo and key (ProjectRenderCache, rendered on a worker, always
    // WAV), named for them ("<name>_124bpm_Am.wav"); `onResult` then hears from `parent`'s
    // event loop, and not at all once `parent` is gone.
    static QFileDialog* saveAudioFile(const AudioFile& record, QWidget* parent,
                                      ResultHandler onResult = {},
                                      const ProjectSetting& project = {});

    // The same save panel for a sound written on demand as WAV (a take's mix): `suggestedName`
    // in the name field; when the user confirms, `chosen(destination, replace)` hears where to
    // write (".wav" added to a name that does not end in it) and whether the panel asked the
    // user before replacing a file there.
    using ChosenHandler = std::function<void(const QString& destination, bool replace)>;
    static QFileDialog* openSavePanel(const QString& suggestedName, QWidget* parent,
                                      ChosenHandler chosen,
                                      const QString& extension = QStringLiteral("wav"));

    // The panel's one filter for files of `extension` ("WAV audio (*.wav)").
    static QString nameFilter(const QString& extension);
};

} // namespace quorvel
