#pragma once

#include "playback/OutputFormat.h"
#include "playback/TakeAudio.h"

#include <memory>

namespace quorvel::playback {

class OutputStream;
class TakeVoice;

// Plays a take's lanes together on the process's shared output stream, locked to the sample,
// each lane at its own gain. Gain changes while it plays ramp over `gainRampSeconds` so that
// muting, soloing and moving a volume never click. It holds the stream only while it plays:
// a paused take left open costs no output. Every member is called on the main thread.
class TakePlayer {
public:
    static constexpr double gainRampSeconds = 0.005;

    // The format takes are opened in to be played: the shared output stream's. Opens the
    // stream (as a player does when it first plays).
    static OutputFormat outputFormat();

    // `audio` must be in `outputFormat()`.
    explicit TakePlayer(std::shared_ptr<const TakeAudio> audio);
    ~TakePlayer();
    TakePlayer(const TakePlayer&) = delete;
    TakePlayer& operator=(const TakePlayer&) = delete;

    const TakeAudio& audio() const { return *m_audio; }
    double duration() const;
    // Seconds into the take of the frames the output device has played.
    double currentTime() const;
    bool isPlaying() const;
    // Starts or resumes from the current position; a take that played to its end starts
    // again from the beginning. False (and nothing plays) when the output's format is no
    // longer the one the take was opened in (another device since): open it again.
    bool play();
    // Stops where the sound has got to; `play` resumes there.
    void pause();
    void seek(double seconds);
    bool isLooping() const;
    void setLooping(bool looping);
    // The gain of `lane` (0 ... 1): ramped while playing, at once otherwise.
    void setLaneGain(int lane, float gain);

private:
    qint64 heardFrame() const;
    bool finished() const;

    std::shared_ptr<const TakeAudio> m_audio;
    std::shared_ptr<OutputStream> m_stream;
    std::unique_ptr<TakeVoice> m_voice;
    bool m_attached = false;
    qint64 m_pausedAt = 0; // the take frame play resumes at
};

} // namespace quorvel::playback
