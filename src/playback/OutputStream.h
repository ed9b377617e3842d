#pragma once

#include "playback/OutputFormat.h"

#include <QtGlobal>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

class QAudioDevice;
class QAudioFormat;
class QEventLoop;
class QTimer;

namespace quorvel::playback {

class AudioOutput;
class MixSource;

// The one output stream of the process. Every open player mixes into it, so a player that
// starts while another fades out does not open a device stream of its own. It owns two
// threads: the output thread, where the device (or the clock that stands in for it) pulls
// mixed frames, and the feeder, which decodes each player's next blocks from disk ahead of
// the pull so the callback never waits on a file. After a few seconds in which no source has
// had sound to give, the device rests (a paused stream costs neither this process nor the
// sound server anything) until a source is attached again.
class OutputStream {
public:
    // The stream the players share; made by the first player and kept while any player (or,
    // for a few seconds after the last one, a short linger) holds it. Main thread.
    static std::shared_ptr<OutputStream> shared();

    OutputStream();
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    const OutputFormat& format() const { return m_format; }
    // Frames the device has played since the stream started.
    qint64 playedFrames() const;

    // Whether the device rests; any thread.
    bool isSuspended() const { return m_suspended.load(std::memory_order_acquire); }

    // Mixing starts with the next pull (and a resting device wakes for it).
    void attach(MixSource* voice);
    // Returns once no pull touches `voice` any more.
    void detach(MixSource* voice);
    // The feeder keeps `voice`'s ring filled from the next round on, until `unfeed`.
    void feed(MixSource* voice);
    // Returns once the feeder no longer touches `voice`.
    void unfeed(MixSource* voice);
    void wakeFeeder();
    // Wakes a resting device: an attached source has sound to give again. Any thread.
    void wake();

    // Output thread: mixes the next `frames` frames of every attached source into `target`
    // (interleaved, the stream's format).
    void render(float* target, qint64 frames);

private:
    void runOutput(const QAudioDevice& device, const QAudioFormat& format,
                   std::promise<void>& started);
    void checkRest();
    void runFeeder();

    OutputFormat m_format;
    std::thread m_outputThread;
    std::atomic<QEventLoop*> m_outputEvents{nullptr};
    std::atomic<AudioOutput*> m_output{nullptr};
    QTimer* m_restCheck = nullptr; // output thread
    qint64 m_quietFrames = 0;      // output thread: frames pulled since a source last sounded
    std::atomic<bool> m_suspended{false};

    std::mutex m_mixMutex; // held by the pull for one mix, by the main thread for one change
    std::vector<MixSource*> m_mixing;
    qint64 m_renderedFrames = 0;

    std::mutex m_feedMutex;
    std::vector<MixSource*> m_feeding;
    std::binary_semaphore m_feederSignal{0};
    std::atomic<bool> m_feederSignalled{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_feeder;
};

} // namespace quorvel::playback
