#pragma once

#include "core/ProjectFit.h"
#include "core/SoundCopy.h"
#include "core/Take.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace quorvel {

namespace playback {
struct TakeAudio;
class TakePlayer;
} // namespace playback

// One open take: its stems opened on a worker (streamed from their files as they play;
// stretched there in memory when the project setting is on), played together, and what each
// lane lets through (mute, solo, volume). The lanes' settings of every take opened are kept by the
// take's id while the application runs, so a take opened again sounds as it was left.
// Opened while the project setting is on, every lane plays (and the mix is written) at the
// project's tempo and key, still locked to the sample (TakeStretch). Lives on the main thread.
class TakeSession : public QObject {
    Q_OBJECT

public:
    explicit TakeSession(Take take, const ProjectSetting& project = {}, QObject* parent = nullptr);
    ~TakeSession() override;

    const Take& take() const { return m_take; }
    // How the take is brought to the project setting it was opened with.
    const ProjectFit& fit() const { return m_fit; }
    // The name of its mix written at `now`: Take::mixFileName, with the project tempo and key
    // when they apply ("<name>_mix_<time>_124bpm_Am.wav").
    QString mixFileName(const QDateTime& now) const;
    // Whether the stems are open and the take can play (else it is loading or failed).
    bool isReady() const { return m_player != nullptr; }

    // The opened stems (only once ready).
    const playback::TakeAudio& audio() const { return *m_audio; }
    const QList<LaneSetting>& lanes() const { return m_lanes; }
    void setMuted(int lane, bool muted);
    void setSoloed(int lane, bool soloed);
    void setVolume(int lane, float volume);
    // The gain each lane plays at now.
    std::vector<float> gains() const;

    bool isPlaying() const;
    double currentTime() const;
    double duration() const;
    void togglePlayback();
    void pause();
    void seek(double seconds);
    bool isLooping() const { return m_looping; }
    void setLooping(bool looping);

    // Writes the mix the lanes let through now to `destination` on a worker and then reports
    // how it went with `exported`. Refused at once (reported the same way) when every lane is
    // silent.
    void exportMix(const QString& destination, bool replace);
    // Writes the mix into a file of its own in the process's private temporary folder, for a
    // drag out of the window; empty (with `reason` set) when it could not be written or every
    // lane is silent.
    QString writeMixForDrag(QString& reason);

    // Lane settings kept for the take `id`, if it was opened before in this run.
    static QList<LaneSetting> rememberedLanes(const QString& id);

signals:
    void ready();
    void failed(const QString& reason);
    // Playing, the lanes or looping changed.
    void changed();
    // The position moved while playing (about 30 times a second).
    void positionChanged();
    void exported(const SoundCopy::Result& result);

private:
    void load();
    QString mixRefusal() const;
    void applyGains();
    void remember();
    void tick();

    Take m_take;
    ProjectFit m_fit;
    QList<LaneSetting> m_lanes;
    bool m_looping = false;
    std::shared_ptr<const playback::TakeAudio> m_audio;
    std::unique_ptr<playback::TakePlayer> m_player;
    QTimer m_ticker;
    bool m_wasPlaying = false;
};

} // namespace quorvel
