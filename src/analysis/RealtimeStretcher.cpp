/*
 * Turns a stream of interleaved float frames into a time-stretched, pitch-shifted one through push
 * and pull calls. Rubber Band works on one array per channel, so push splits the frames into
 * per-channel blocks and pull weaves them back. Both use the same blocks as scratch space, so the
 * two calls must not overlap. The start delay is counted down across pulls, and drained turns true
 * once the last input is in and the output has been read.
 */
#include "analysis/AnalysisEntry.h"
#include "analysis/StretchOptions.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <vector>

namespace quorvel::analysis {

namespace {

using RubberBand::RubberBandStretcher;

constexpr qint64 blockFrames = 1024;

// Rubber Band's finer engine in real-time mode with its short window (the least delay before
// the first frame), channels together for the stereo image. Its start is padded with the
// silence it asks for and the same delay dropped from its output, so that the output lines
// up with the input.
class RealtimeStretcher : public platform::FrameStretcher {
public:
    // A time ratio of zero or less falls back to 1.0, which leaves the length unchanged.
    RealtimeStretcher(int sampleRate, int channels, const StretchSettings& settings)
        : m_channels(channels)
        , m_stretcher(static_cast<std::size_t>(sampleRate), static_cast<std::size_t>(channels),
                      optionsFor(settings), settings.timeRatio > 0 ? settings.timeRatio : 1.0,
                      settings.pitchScale())
        , m_planar(static_cast<std::size_t>(channels), std::vector<float>(blockFrames))
        , m_in(static_cast<std::size_t>(channels))
        , m_out(static_cast<std::size_t>(channels)) {
        // Has to precede the first process call, which start() makes; push and start() keep each
        // call within this size.
        m_stretcher.setMaxProcessSize(blockFrames);
        for (int c = 0; c < channels; ++c) {
            // These pointers stay valid because the blocks are never resized after construction.
            m_in[std::size_t(c)] = m_planar[std::size_t(c)].data();
            m_out[std::size_t(c)] = m_planar[std::size_t(c)].data();
        }
        start();
    }

    qint64 framesWanted() const override {
        return static_cast<qint64>(m_stretcher.getSamplesRequired());
    }

    void push(const float* frames, qint64 count, bool last) override {
        qint64 done = 0;
        // Runs at least once, so an empty push with `last` set still delivers the end mark. With
        // 2500 frames the blocks are 1024, 1024 and 452, and only the third can carry that mark.
        do {
            const qint64 n = std::min(blockFrames, count - done);
            for (int c = 0; c < m_channels; ++c) {
                float* planar = m_planar[std::size_t(c)].data();
                for (qint64 i = 0; i < n; ++i)
                    planar[i] = frames[(done + i) * m_channels + c];
            }
            done += n;
            m_stretcher.process(m_in.data(), static_cast<std::size_t>(n), last && done >= count);
        } while (done < count);
        if (last)
            m_lastPushed = true;
    }

    qint64 ready() const override {
        const int available = m_stretcher.available();
        // Frames still to be dropped are not counted: 1500 available with 1200 to drop gives 300.
        // The library's negative end value reads as 0.
        return available <= 0 ? 0 : std::max<qint64>(0, available - m_toDrop);
    }

    qint64 pull(float* frames, qint64 count) override {
        qint64 taken = 0;
        while (taken < count) {
            const int available = m_stretcher.available();
            if (available <= 0)
                break;
            // Dropping comes first and is sized by the delay, not by `count`. A delay of 1500 goes
            // as 1024 and then 476, so no block mixes dropped and kept frames.
            const qint64 wanted = m_toDrop > 0 ? std::min<qint64>(m_toDrop, blockFrames)
                                               : std::min<qint64>(count - taken, blockFrames);
            const auto got = static_cast<qint64>(m_stretcher.retrieve(
                m_out.data(), static_cast<std::size_t>(std::min<qint64>(wanted, available))));
            if (got == 0)
                break;
            if (m_toDrop > 0) {
                m_toDrop -= got;
                continue;
            }
            for (int c = 0; c < m_channels; ++c) {
                const float* planar = m_planar[std::size_t(c)].data();
                for (qint64 i = 0; i < got; ++i)
                    frames[(taken + i) * m_channels + c] = planar[i];
            }
            taken += got;
        }
        return taken;
    }

    // Rubber Band reports -1 once the final input is processed and all output is retrieved; 0 only
    // means nothing is ready yet.
    bool drained() const override { return m_lastPushed && m_stretcher.available() < 0; }

    void restart() override {
        m_stretcher.reset();
        start();
    }

private:
    static RubberBandStretcher::Options optionsFor(const StretchSettings& settings) {
        return stretchOptions(settings, RubberBandStretcher::OptionProcessRealTime);
    }

    // Pads the start with the silence the stretcher asks for; its delay is dropped on output.
    void start() {
        m_lastPushed = false;
        m_toDrop = static_cast<qint64>(m_stretcher.getStartDelay());
        qint64 pad = static_cast<qint64>(m_stretcher.getPreferredStartPad());
        // After a restart the shared blocks still hold old audio, which would otherwise be fed in
        // as padding.
        for (auto& planar : m_planar)
            std::fill(planar.begin(), planar.end(), 0.0F);
        while (pad > 0) {
            const qint64 n = std::min(pad, blockFrames);
            m_stretcher.process(m_in.data(), static_cast<std::size_t>(n), false);
            pad -= n;
        }
    }

    int m_channels;
    RubberBandStretcher m_stretcher;
    std::vector<std::vector<float>> m_planar; // one block per channel, in and out
    std::vector<const float*> m_in;
    std::vector<float*> m_out;
    qint64 m_toDrop = 0;
    bool m_lastPushed = false;
};

} // namespace

platform::FrameStretcher* makeFrameStretcher(int sampleRate, int channels,
                                             const StretchSettings& settings) {
    if (sampleRate <= 0 || channels <= 0)
        return nullptr;
    return new RealtimeStretcher(sampleRate, channels, settings);
}

} // namespace quorvel::analysis
