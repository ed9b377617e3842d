#pragma once

#include "playback/FrameRing.h"
#include "playback/GainRamp.h"
#include "playback/MixSource.h"
#include "playback/StreamDecoder.h"
#include "playback/StretchStage.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel::playback {

class OutputStream;

// One open file on the shared output stream, seen from three threads:
// - the main thread opens, plays, stops and asks for the position and the volume;
// - the feeder decodes the next blocks into the ring (under the decode lock, which the main
//   thread also takes to prime or rewind);
// - the output thread mixes the ring into the stream with the gain ramp (no lock: the main
//   thread talks to it through atomics only).
// A stretched voice puts a StretchStage between its decoder and its ring; its times and length
// are those of the stretched sound.
class PlayerVoice : public MixSource {
public:
    explicit PlayerVoice(const QString& path, Stretch stretch = {});
    ~PlayerVoice() override;
    PlayerVoice(const PlayerVoice&) = delete;
    PlayerVoice& operator=(const PlayerVoice&) = delete;

    // Main thread.
    void prepare();
    double duration() const;
    double currentTime() const;
    bool isPlaying() const;
    float volume() const;
    void setVolume(float volume, double fadeDuration);
    void play();
    void stop();
    // Moves a voice that is not playing to `seconds` (of the sound as it plays), where the next
    // `prepare` and `play` start.
    void seek(double seconds);

    // Feeder thread: decodes one block when the ring has room. Returns whether it did.
    bool refill() override;
    // Output thread: the ring is less than half full and the file has more.
    bool wantsFeeding() const override;
    // Output thread: adds the next `frames` frames, scaled by the gain, to `target`, whose
    // first frame is the stream's frame `streamFrame`. False once every frame has been mixed.
    bool mixInto(float* target, qint64 frames, qint64 streamFrame) override;

private:
    void connectToOutput();
    qint64 playedFrames() const;
    bool finished() const;
    void detach();
    void rewind(double seconds);
    // One round of decoding (through the stretch stage when there is one), under the lock.
    bool decodeStep();

    // Set up by the first `prepare`, `play` or fade, so that a player opened only to read a
    // length neither opens the output nor holds buffers.
    std::shared_ptr<OutputStream> m_stream;
    int m_channels = 0;
    int m_rate = 0;

    std::mutex m_decodeMutex;
    StreamDecoder m_decoder;
    Stretch m_stretch;
    std::unique_ptr<StretchStage> m_stage;
    std::unique_ptr<FrameRing> m_ring;
    std::atomic<bool> m_decodeEnded{false};

    // Main thread only.
    bool m_attached = false;
    double m_startSeconds = 0.0; // file time of the first frame mixed after `play`

    // Owned by the output thread while attached, by the main thread otherwise.
    GainRamp m_gain;
    std::vector<float> m_scratch;

    // A gain change from the main thread for the output thread.
    GainRequest m_gainRequest;
    std::atomic<float> m_volume{1.0f};

    // Written by the output thread since the last `play`.
    std::atomic<qint64> m_firstStreamFrame{-1}; // stream frame of the first mixed frame
    std::atomic<qint64> m_mixedFrames{0};       // file frames mixed, at the output's rate
    std::atomic<qint64> m_gapFrames{0};         // silence mixed while the feeder lagged
    std::atomic<bool> m_drained{false};         // every frame of the file mixed
};

} // namespace quorvel::playback
