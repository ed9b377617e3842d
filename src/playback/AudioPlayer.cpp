/*
 * Forwards the player's calls to one PlayerVoice, which holds all the playback state; nothing is
 * cached here.
 */
#include "playback/AudioPlayer.h"

#include "playback/PlayerVoice.h"

namespace quorvel::playback {

AudioPlayer::AudioPlayer(const QString& path, Stretch stretch)
    : m_voice(std::make_shared<PlayerVoice>(path, std::move(stretch))) {
}

// Gives up only this object's share of the voice, which lives on while another holder keeps a
// reference.
AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::prepareToPlay() {
    m_voice->prepare();
}

double AudioPlayer::duration() const {
    return m_voice->duration();
}

double AudioPlayer::currentTime() const {
    return m_voice->currentTime();
}

bool AudioPlayer::isPlaying() const {
    return m_voice->isPlaying();
}

float AudioPlayer::volume() const {
    return m_voice->volume();
}

void AudioPlayer::setVolume(float volume) {
    // A fade of 0 seconds stands for an immediate change, so both overloads take the same path.
    m_voice->setVolume(volume, 0.0);
}

void AudioPlayer::setVolume(float volume, double fadeDuration) {
    m_voice->setVolume(volume, fadeDuration);
}

void AudioPlayer::play() {
    m_voice->play();
}

void AudioPlayer::stop() {
    m_voice->stop();
}

void AudioPlayer::setCurrentTime(double seconds) {
    m_voice->seek(seconds);
}

} // namespace quorvel::playback
