#pragma once

#include "playback/OutputFormat.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

class QEventLoop;

namespace quorvel::playback {

class AudioOutput;
class MixSource;

// The one output stream of the process. Every open player mixes into it, so a player that
// starts while another fades out does not open a device stream of its own. It owns two
// threads: the output thread, where the device (or the clock that stands in for it) pulls
// mixed frames, and the feeder, which decodes each player's next blocks from disk ahead of
// the pull so the callback never waits on a file.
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

    // Mixing starts with the next pull.
    void attach(MixSource* voice);
    // Returns once no pull touches `voice` any more.
    void detach(MixSource* voice);
    // The feeder keeps `voice`'s ring filled from the next round on, until `unfeed`.
    void feed(MixSource* voice);
    // Returns once the feeder no longer touches `voice`.
    void unfeed(MixSource* voice);
    void wakeFeeder();

    // Output thread: mixes the next `frames` frames of every attached source into `target`
    // (interleaved, the stream's format).
    void render(float* target, qint64 frames);

private:
    void runFeeder();

    OutputFormat m_format;
    std::thread m_outputThread;
    std::atomic<QEventLoop*> m_outputEvents{nullptr};
    std::atomic<AudioOutput*> m_output{nullptr};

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
