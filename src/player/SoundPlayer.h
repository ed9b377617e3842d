#pragma once

#include "core/SoundStretch.h"

#include <QString>
#include <functional>
#include <memory>

namespace quorvel {

// What the sounds' playback needs of an audio player: the calls of the playback engine's
// AudioPlayer, behind an interface so that its rules (fades, one at a time) do not depend on how
// sound reaches the speakers. All calls on the main thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void prepareToPlay() = 0;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setVolume(float volume, double fadeDuration) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Where a player that is not playing starts next.
    virtual void setCurrentTime(double seconds) = 0;
};

// Opens a player on a file, stretched and shifted as `stretch` says (as it is when that
// changes nothing); throws `platform::FileError` when the file cannot be played, or cannot be
// stretched because the analysis module cannot be loaded.
using PlayerFactory = std::function<std::unique_ptr<SoundPlayer>(const QString& path,
                                                                 const StretchSettings& stretch)>;

// Players of the playback engine, on the process's shared output stream.
PlayerFactory enginePlayerFactory();

} // namespace quorvel
