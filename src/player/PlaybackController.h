#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"
#include "player/SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace quorvel {

// The playback of the library's sounds, for the Player: one sound plays at a time, each start
// fades in and each stop fades out over `fadeDuration`, and a timer follows the playing
// sound's position 20 times a second. A sound is known by its file's path, because record ids are
// made afresh whenever the library is read again and the state has to survive that.
//
// States of a sound: idle (no entry); playing (`playingPath`, a player, the timer); fading
// out (only its player, until the delayed stop `fadeDuration` later). Lives on the main
// thread; the timer and the delayed stops run on its event loop.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    static constexpr double fadeDuration = 0.1;
    static constexpr int tickMilliseconds = 50;

    explicit PlaybackController(PlayerFactory factory = enginePlayerFactory(),
                                QObject* parent = nullptr);
    ~PlaybackController() override;

    // Stops the record's sound when it is the one playing, otherwise starts it (fading out
    // the one that played). A file that cannot be opened writes "Error playing audio: ".
    // While the project setting is on, a sound starts stretched to its tempo and shifted to a
    // key that mixes with its key (ProjectFit), a vocal stem with its formants kept.
    void togglePlayback(const AudioFile& record);

    // The project tempo and key the sounds play in. The sound that plays goes on in the new
    // setting from the same place in its file (the old player fading out as the new one fades
    // in) when the change touches it.
    void setProject(const ProjectSetting& project);
    const ProjectSetting& project() const { return m_project; }

    // Stops the sound at `path` with its fade when it is the one playing (its file is going).
    void stop(const QString& path);

    // The path of the playing sound, empty when none plays.
    const QString& playingPath() const { return m_playingPath; }
    bool isPlaying(const QString& path) const;
    // The last known position of the sound at `path`, 0 when it has none.
    double currentTime(const QString& path) const;
    // Whether a player is open for `path` (playing or fading out).
    bool hasPlayer(const QString& path) const { return m_players.contains(path); }
    int playerCount() const { return static_cast<int>(m_players.size()); }
    bool isTicking() const { return m_timer.isActive(); }
    // The length the playing sound plays for (stretched while the project setting is on); 0
    // while none plays.
    double playingLength() const { return m_timerPath.isEmpty() ? 0.0 : m_timerLength; }

signals:
    // What a card of `path` shows has changed: playing or not, position, progress bar.
    void stateChanged(const QString& path);
    // A player opened on `path` reported the file's length (its own, however it is stretched).
    void durationLearnt(const QString& path, double seconds);

private:
    // Starts the sound of `record` in the current setting, `fileSeconds` into its file.
    void start(const AudioFile& record, double fileSeconds = 0);
    // Removes the sound's position and timer, fades its player out and stops and drops it
    // `fadeDuration` later (unless a new player took its place meanwhile).
    void fadeOut(const QString& path);
    void tick();
    void stopTimer();

    PlayerFactory m_factory;
    ProjectSetting m_project;
    QString m_playingPath;
    // The record of the playing sound and how it plays.
    AudioFile m_playingRecord;
    StretchSettings m_playingStretch;
    QHash<QString, std::shared_ptr<SoundPlayer>> m_players;
    QHash<QString, double> m_currentTimes;
    // The progress timer of the playing sound, with the sound it follows and its length.
    QTimer m_timer;
    QString m_timerPath;
    double m_timerLength = 0;
};

} // namespace quorvel
