#pragma once

#include <QString>
#include <QUrl>

namespace quorvel {

// Copies a sound's file to a place the user chose, and remembers the folder saved to last.
// The library itself is left unchanged. Qt Core only: the save panel that asks for the place
// is the window's (AudioExport), the copy is shared by the list and the take's mix.
class SoundCopy {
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

    // Copies the file at `source` to `destination` and writes one line: "✅ File saved to: ",
    // "❌ Source file does not exist: " or "❌ Error saving file: ". A file at `destination`
    // is left alone unless `replace` is set; then the copy is written beside it and renamed
    // over it, so that a copy that fails leaves the old file whole.
    static Result copy(const QUrl& source, const QString& destination, bool replace = false);

    // The save panel's start folder: the one saved to last while it still exists, else
    // Music, else the home folder.
    static QString startFolder();
    // `chosen` with "." and `extension` added unless its name ends in that extension: a name
    // typed with another format's extension ("mix.mp3") is not given a file of this format
    // under that name ("mix.mp3.wav").
    static QString withExtension(const QString& chosen,
                                 const QString& extension = QStringLiteral("wav"));

    // The next save panel starts in the folder of `destination` (saved to successfully).
    static void rememberFolder(const QString& destination);
};

} // namespace quorvel
