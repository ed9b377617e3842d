#include "playback/OutputStream.h"

#include "playback/AudioOutput.h"
#include "playback/NullOutput.h"
#include "playback/PlayerVoice.h"
#include "playback/RealOutput.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

namespace quorvel::playback {

namespace {

using namespace std::chrono_literals;

// How long the stream stays open after the last player lets go, so that the next click does
// not pay for opening the device again.
constexpr auto lingerTime = 10s;
// How often the feeder looks at the players' rings when nobody wakes it: rings hold half a
// second, so this leaves ample margin.
constexpr auto feedInterval = 100ms;

// Says once per process that sound goes nowhere, and why.
void reportSilentOutput(const char* why) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true))
        return;
    std::fprintf(stderr, "Quorvel: %s; playback runs on a silent clock instead.\n", why);
    std::fflush(stderr);
}

bool nullOutputForced() {
    return qgetenv("QUORVEL_AUDIO_OUTPUT") == "null";
}

// The device format closest to the mixer's favourite: 48 kHz stereo floating point.
QAudioFormat deviceFormat(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format))
        return format;
    format = device.preferredFormat();
    if (format.channelCount() > 2) {
        QAudioFormat stereo = format;
        stereo.setChannelCount(2);
        if (device.isFormatSupported(stereo))
            return stereo;
    }
    return format;
}

// The output thread: makes the output on itself, runs its events until asked to quit, and
// destroys the output on itself again, as Qt's audio objects require.
class OutputThread : public QThread {
public:
    OutputThread(OutputStream& stream, QAudioDevice device, QAudioFormat format,
                 std::atomic<AudioOutput*>& output)
        : m_stream(stream)
        , m_device(std::move(device))
        , m_format(format)
        , m_output(output) {}

    std::future<void> started() { return m_started.get_future(); }

protected:
    void run() override {
        std::unique_ptr<AudioOutput> output;
        if (!m_device.isNull()) {
            auto real = std::make_unique<RealOutput>(m_device, m_format, m_stream);
            if (real->isRunning())
                output = std::move(real);
            else
                reportSilentOutput("the audio device could not be opened");
        }
        if (!output)
            output = std::make_unique<NullOutput>(m_stream);
        m_output.store(output.get());
        m_started.set_value();
        exec();
        m_output.store(nullptr);
    }

private:
    OutputStream& m_stream;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::atomic<AudioOutput*>& m_output;
    std::promise<void> m_started;
};

} // namespace

std::shared_ptr<OutputStream> OutputStream::shared() {
    static std::weak_ptr<OutputStream> current;
    std::shared_ptr<OutputStream> stream = current.lock();
    if (!stream) {
        stream = std::make_shared<OutputStream>();
        current = stream;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // A copy held for a while after its last use; released early when the program quits.
        auto* linger = new QTimer(app);
        linger->setSingleShot(true);
        QObject::connect(linger, &QTimer::timeout, linger, [linger, hold = stream]() mutable {
            hold.reset();
            linger->deleteLater();
        });
        linger->start(lingerTime);
    }
    return stream;
}

OutputStream::OutputStream() {
    QAudioDevice device;
    QAudioFormat format;
    if (!nullOutputForced()) {
        device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            reportSilentOutput("no audio output device was found");
        else
            format = deviceFormat(device);
    }
    if (!device.isNull())
        m_format = OutputFormat{format.sampleRate(), format.channelCount()};
    auto thread = std::make_unique<OutputThread>(*this, device, format, m_output);
    auto started = thread->started();
    thread->setObjectName(QStringLiteral("Audio output"));
    thread->start(QThread::TimeCriticalPriority);
    started.wait();
    m_outputThread = std::move(thread);
    m_feeder = std::thread([this] { runFeeder(); });
}

OutputStream::~OutputStream() {
    m_outputThread->quit();
    m_outputThread->wait();
    {
        const std::lock_guard lock(m_feedMutex);
        m_stopping = true;
    }
    m_feedWake.notify_all();
    m_feeder.join();
}

qint64 OutputStream::playedFrames() const {
    const AudioOutput* output = m_output.load();
    return output != nullptr ? output->playedFrames() : 0;
}

void OutputStream::attach(PlayerVoice* voice) {
    const std::lock_guard lock(m_mixMutex);
    if (std::find(m_mixing.begin(), m_mixing.end(), voice) == m_mixing.end())
        m_mixing.push_back(voice);
}

void OutputStream::detach(PlayerVoice* voice) {
    const std::lock_guard lock(m_mixMutex);
    std::erase(m_mixing, voice);
}

void OutputStream::feed(PlayerVoice* voice) {
    {
        const std::lock_guard lock(m_feedMutex);
        if (std::find(m_feeding.begin(), m_feeding.end(), voice) == m_feeding.end())
            m_feeding.push_back(voice);
        m_feedWoken = true;
    }
    m_feedWake.notify_one();
}

void OutputStream::unfeed(PlayerVoice* voice) {
    const std::lock_guard lock(m_feedMutex);
    std::erase(m_feeding, voice);
}

void OutputStream::wakeFeeder() {
    {
        const std::lock_guard lock(m_feedMutex);
        m_feedWoken = true;
    }
    m_feedWake.notify_one();
}

void OutputStream::render(float* target, qint64 frames) {
    std::fill(target, target + frames * m_format.channelCount, 0.0f);
    const std::lock_guard lock(m_mixMutex);
    for (PlayerVoice* voice : m_mixing)
        voice->mixInto(target, frames, m_renderedFrames);
    m_renderedFrames += frames;
}

// Tops up every fed ring one block at a time, round after round while any ring has room, then
// sleeps until woken or until the next look. The lock is given up between rounds, so the
// main thread never waits for more than one round.
void OutputStream::runFeeder() {
    std::unique_lock lock(m_feedMutex);
    while (!m_stopping) {
        bool progressed = false;
        for (PlayerVoice* voice : m_feeding)
            progressed = voice->refill() || progressed;
        if (progressed) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        m_feedWake.wait_for(lock, feedInterval, [this] { return m_stopping || m_feedWoken; });
        m_feedWoken = false;
    }
}

} // namespace quorvel::playback
