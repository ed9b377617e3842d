#pragma once

#include "core/AudioFile.h"

#include <QString>
#include <QUrl>
#include <functional>

class QFileDialog;
class QWidget;

namespace quorvel {

// Copies a stored sound to a place the user picks. The library itself is left unchanged.
class AudioExport {
public:
    // How a save ended, for the window to show.
    struct Result {
        bool saved = false;
        // Where the copy went (saved) or was meant to go.
        QString destination;
        // Why it failed, in words for the user; empty when saved.
        QString reason;

        explicit operator bool() const { return saved; }
    };
    using ResultHandler = std::function<void(const Result&)>;

    // Opens the save panel for `record` without blocking ("Save Audio File", audio types
    // only, the stored file name in the name field, new folders allowed) in the folder saved
    // to last, else the user's Music folder. When the user confirms, the file is copied; a
    // name typed without an extension gets ".wav"; an existing file that the user agreed in
    // the panel to replace is replaced. `onResult` (when given) hears how it ended. The panel
    // deletes itself when it closes.
    static QFileDialog* saveAudioFile(const AudioFile& record, QWidget* parent,
                                      ResultHandler onResult = {});

    // The same save panel for a sound written on demand (a take's mix): `suggestedName` in the
    // name field; when the user confirms, `chosen(destination, replace)` hears where to write
    // (".wav" added to a name without extension) and whether the panel asked the user before
    // replacing a file there.
    using ChosenHandler = std::function<void(const QString& destination, bool replace)>;
    static QFileDialog* openSavePanel(const QString& suggestedName, QWidget* parent,
                                      ChosenHandler chosen);

    // Copies the file at `source` to `destination` and writes one line: "✅ File saved to: ",
    // "❌ Source file does not exist: " or "❌ Error saving file: ". A file at `destination`
    // is left alone unless `replace` is set; then the copy is written beside it and renamed
    // over it, so that a copy that fails leaves the old file whole.
    static Result copy(const QUrl& source, const QString& destination, bool replace = false);

    // The panel's start folder: the one saved to last while it still exists, else Music,
    // else the home folder.
    static QString startFolder();
    // `chosen` with ".wav" added when its name has no extension.
    static QString withExtension(const QString& chosen);

    // The next panel starts in the folder of `destination` (saved to successfully).
    static void rememberFolder(const QString& destination);
};

} // namespace quorvel
