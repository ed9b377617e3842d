#include "core/AnalysisModule.h"
#include "playback/AudioPlayer.h"
#include "player/SoundPlayer.h"

namespace quorvel {

namespace {

// The playback engine's stretch for `settings`: none when they change nothing. The analysis
// module is loaded here, where a failure can still be reported, rather than when the player
// first makes its stretcher.
playback::Stretch stretchFor(const StretchSettings& settings) {
    if (settings.timeRatio == 1 && settings.semitones == 0)
        return {};
    analysisModule();
    return {settings.timeRatio, [settings](int sampleRate, int channels) {
                return makeFrameStretcher(sampleRate, channels, settings);
            }};
}

class EngineSoundPlayer : public SoundPlayer {
public:
    EngineSoundPlayer(const QString& path, const StretchSettings& stretch)
        : m_player(path, stretchFor(stretch)) {}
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
    void setCurrentTime(double seconds) override { m_player.setCurrentTime(seconds); }

private:
    playback::AudioPlayer m_player;
};

} // namespace

PlayerFactory enginePlayerFactory() {
    return [](const QString& path, const StretchSettings& stretch) {
        return std::make_unique<EngineSoundPlayer>(path, stretch);
    };
}

} // namespace quorvel
