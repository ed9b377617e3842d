#pragma once

#include "core/AudioFile.h"

#include <QString>
#include <QUrl>

class QFileDialog;
class QWidget;

namespace quorvel {

// Copies a stored sound to a place the user picks. The library itself is left unchanged.
class AudioExport {
public:
    // Opens the save panel for `record` without blocking ("Save Audio File", audio types
    // only, the stored file name in the name field, new folders allowed) and copies the file
    // when the user confirms. The panel deletes itself when it closes.
    static QFileDialog* saveAudioFile(const AudioFile& record, QWidget* parent);

    // Copies the file at `source` to `destination`, never replacing a file there, and writes
    // one line: "✅ File saved to: ", "❌ Source file does not exist: " or
    // "❌ Error saving file: ". Returns whether the copy was made.
    static bool copy(const QUrl& source, const QString& destination);
};

} // namespace quorvel
