#include "playback/AudioPlayer.h"
#include "player/SoundPlayer.h"

namespace quorvel {

namespace {

class EngineSoundPlayer : public SoundPlayer {
public:
    explicit EngineSoundPlayer(const QString& path)
        : m_player(path) {}
    void prepareToPlay() override { m_player.prepareToPlay(); }
    double duration() const override { return m_player.duration(); }
    double currentTime() const override { return m_player.currentTime(); }
    bool isPlaying() const override { return m_player.isPlaying(); }
    void setVolume(float volume) override { m_player.setVolume(volume); }
    void setVolume(float volume, double fadeDuration) override {
        m_player.setVolume(volume, fadeDuration);
    }
    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

private:
    playback::AudioPlayer m_player;
};

} // namespace

PlayerFactory enginePlayerFactory() {
    return [](const QString& path) { return std::make_unique<EngineSoundPlayer>(path); };
}

} // namespace quorvel
