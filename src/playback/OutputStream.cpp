#include "playback/OutputStream.h"

#include "playback/AudioOutput.h"
#include "playback/MixSource.h"
#include "playback/NullOutput.h"
#include "playback/RealOutput.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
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
// How often the feeder looks at the players' rings when nobody wakes it. The output wakes it
// as soon as a source runs low (a ring half empty), so this is only a safety net: rings hold
// half a second.
constexpr auto feedInterval = 250ms;
// How long nothing must have sounded before the device rests, and how often that is looked
// at: a pause between two clicks keeps the device running, a stream left open rests soon.
constexpr std::chrono::milliseconds restAfter = 3s;
constexpr auto restCheckInterval = 500ms;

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

// Made on the output thread: the device output when there is a device that opens, else the
// clock.
std::unique_ptr<AudioOutput> makeOutput(OutputStream& stream, const QAudioDevice& device,
                                        const QAudioFormat& format) {
    if (!device.isNull()) {
        auto real = std::make_unique<RealOutput>(device, format, stream);
        if (real->isRunning())
            return real;
        reportSilentOutput("the audio device could not be opened");
    }
    return std::make_unique<NullOutput>(stream);
}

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
    std::promise<void> started;
    m_outputThread =
        std::thread([this, &started, device, format] { runOutput(device, format, started); });
    started.get_future().wait();
    m_feeder = std::thread([this] { runFeeder(); });
}

// The output thread makes the output on itself, runs its events until asked to quit and
// destroys the output on itself again, as Qt's audio objects require.
void OutputStream::runOutput(const QAudioDevice& device, const QAudioFormat& format,
                             std::promise<void>& started) {
    if (QCoreApplication::instance() == nullptr) {
        // Qt runs no event loop without an application object: there is no output then.
        started.set_value();
        return;
    }
    QEventLoop events;
    QTimer restCheck;
    restCheck.setInterval(restCheckInterval);
    QObject::connect(&restCheck, &QTimer::timeout, &events, [this] { checkRest(); });
    std::unique_ptr<AudioOutput> output = makeOutput(*this, device, format);
    m_restCheck = &restCheck;
    m_output.store(output.get());
    m_outputEvents.store(&events);
    restCheck.start();
    // Started once the loop runs, so that the destructor's quit cannot come before it.
    QTimer::singleShot(0, &events, [&started] { started.set_value(); });
    events.exec();
    m_outputEvents.store(nullptr);
    m_output.store(nullptr);
    output.reset();
    m_restCheck = nullptr;
}

// Output thread, between pulls: rests the device once nothing has sounded for a while. The
// check itself stops while the device rests, so that a resting stream wakes nothing.
void OutputStream::checkRest() {
    if (m_quietFrames < qint64(m_format.sampleRate) * restAfter.count() / 1000)
        return;
    m_restCheck->stop();
    m_suspended.store(true, std::memory_order_release);
    m_output.load()->suspend();
}

void OutputStream::wake() {
    QEventLoop* events = m_outputEvents.load();
    if (events == nullptr)
        return;
    // Always asked, not only when the device is seen resting: a rest decided while a source
    // was being attached is undone by this, which runs after it. A running device is topped
    // up at once, so that a click does not wait for its next tick.
    QMetaObject::invokeMethod(
        events,
        [this] {
            m_quietFrames = 0;
            m_output.load()->resume();
            if (m_suspended.load(std::memory_order_relaxed)) {
                m_restCheck->start();
                m_suspended.store(false, std::memory_order_release);
                // The feeder went to sleep for as long as the device rested.
                wakeFeeder();
            }
        },
        Qt::QueuedConnection);
}

OutputStream::~OutputStream() {
    // Quitting a loop sets its flag and wakes its thread: safe from another thread, and needs
    // no event delivery, which a closing application no longer does.
    if (QEventLoop* events = m_outputEvents.load())
        events->quit();
    m_outputThread.join();
    m_stopping.store(true);
    wakeFeeder();
    m_feeder.join();
}

qint64 OutputStream::playedFrames() const {
    const AudioOutput* output = m_output.load();
    return output != nullptr ? output->playedFrames() : 0;
}

void OutputStream::attach(MixSource* voice) {
    {
        const std::lock_guard lock(m_mixMutex);
        if (std::find(m_mixing.begin(), m_mixing.end(), voice) == m_mixing.end())
            m_mixing.push_back(voice);
    }
    wake();
}

void OutputStream::detach(MixSource* voice) {
    const std::lock_guard lock(m_mixMutex);
    std::erase(m_mixing, voice);
}

void OutputStream::feed(MixSource* voice) {
    {
        const std::lock_guard lock(m_feedMutex);
        if (std::find(m_feeding.begin(), m_feeding.end(), voice) == m_feeding.end())
            m_feeding.push_back(voice);
    }
    wakeFeeder();
}

void OutputStream::unfeed(MixSource* voice) {
    const std::lock_guard lock(m_feedMutex);
    std::erase(m_feeding, voice);
}

void OutputStream::wakeFeeder() {
    // One pending signal is enough: the feeder looks at every ring when it wakes.
    if (!m_feederSignalled.exchange(true))
        m_feederSignal.release();
}

void OutputStream::render(float* target, qint64 frames) {
    std::fill(target, target + frames * m_format.channelCount, 0.0f);
    const std::lock_guard lock(m_mixMutex);
    bool sounding = false;
    bool hungry = false;
    for (MixSource* voice : m_mixing) {
        sounding = voice->mixInto(target, frames, m_renderedFrames) || sounding;
        hungry = hungry || voice->wantsFeeding();
    }
    if (hungry)
        wakeFeeder();
    m_renderedFrames += frames;
    m_quietFrames = sounding ? 0 : m_quietFrames + frames;
}

// Tops up every fed ring one block at a time, round after round while any ring has room, then
// sleeps until woken or until the next look (only until woken while the device rests: nothing
// reads the rings then). The lock is given up between rounds, so the main thread never waits
// for more than one round. (A semaphore rather than a condition variable: ThreadSanitizer
// cannot follow the timed wait of the latter in this toolchain.)
void OutputStream::runFeeder() {
    while (!m_stopping.load()) {
        bool progressed = false;
        {
            const std::lock_guard lock(m_feedMutex);
            for (MixSource* voice : m_feeding)
                progressed = voice->refill() || progressed;
        }
        if (progressed)
            continue;
        if (m_suspended.load(std::memory_order_acquire)) {
            m_feederSignal.acquire();
            m_feederSignalled.store(false);
        } else if (m_feederSignal.try_acquire_for(feedInterval)) {
            m_feederSignalled.store(false);
        }
    }
}

} // namespace quorvel::playback
