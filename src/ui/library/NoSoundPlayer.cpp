// Stands in for the playback engine in a build without it: every file fails to open, so
// the list reports "Error playing audio: " and plays nothing.
#include "platform/Failure.h"
#include "ui/library/SoundPlayer.h"

namespace quorvel {

PlayerFactory enginePlayerFactory() {
    return [](const QString&) -> std::unique_ptr<SoundPlayer> {
        throw platform::FileError(QStringLiteral("This build has no audio playback"));
    };
}

} // namespace quorvel
