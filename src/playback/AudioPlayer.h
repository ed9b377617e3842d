#pragma once

#include "playback/StretchStage.h"

#include <QString>
#include <memory>

namespace quorvel::playback {

class PlayerVoice;

// Plays one audio file through the process's shared output stream, with sample-accurate
// volume fades. Every member is called on the main thread; the audio callback reads the
// player's state without locks it could wait on.
//
// Opening decodes nothing but the header: the file streams from disk in blocks while it
// plays. A player that reaches the end of its file stops by itself (`isPlaying` turns false).
class AudioPlayer {
public:
    // Opens `path` for playback. Throws `platform::FileError` with a readable text when the
    // file is missing, is not audio or is in a format that cannot be played. With a
    // `stretch`, the file plays through its stretcher, which a worker runs ahead of the output
    // as it decodes (the output thread never waits on it); the times and the length are then
    // those of the stretched sound.
    explicit AudioPlayer(const QString& path, Stretch stretch = {});
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Fills the first block ahead of time, so that `play` starts at once.
    void prepareToPlay();
    // Length of the file in seconds.
    double duration() const;
    // Time in seconds of the frames the output device has actually played.
    double currentTime() const;
    bool isPlaying() const;
    float volume() const;
    // Sets the volume at once (0 ... 1), ending any fade in progress.
    void setVolume(float volume);
    // Ramps the volume linearly to `volume` over `fadeDuration` seconds while playback goes
    // on, starting from the current gain (also in the middle of another fade).
    void setVolume(float volume, double fadeDuration);
    // Starts or resumes playback from the current position.
    void play();
    // Stops at once; safe from any state.
    void stop();
    // Moves a player that is not playing to `seconds`, where `prepareToPlay` and `play` then
    // start; ignored while it plays.
    void setCurrentTime(double seconds);

private:
    std::shared_ptr<PlayerVoice> m_voice;
};

} // namespace quorvel::playback
