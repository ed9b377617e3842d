#pragma once

#include "core/AudioFile.h"
#include "player/PlaybackController.h"
#include "player/SoundPlayer.h"

#include <QObject>
#include <QString>

namespace quorvel {

class ProjectTempo;
struct Take;
class TakeSession;

// What the signed-in screen plays: one sound of the library at a time (PlaybackController)
// or the one open take (TakeSession), never both. The list, the take view and the window's
// keys are its clients; starting the take stops the sound and starting a sound pauses the
// take, here and nowhere else. Every change of what plays is pushed as `stateChanged`, once
// per command (not the steps within it). Lives on the main thread.
class Player : public QObject {
    Q_OBJECT

public:
    enum class State {
        idle,         // nothing plays (a take may be open, paused)
        playingSound, // a sound of the library plays
        playingTake,  // the open take plays
    };
    Q_ENUM(State)

    explicit Player(PlayerFactory factory = enginePlayerFactory(), QObject* parent = nullptr);
    ~Player() override;

    State state() const { return m_state; }

    // The project tempo and key the sounds play in while it is on (the user's; the screen
    // tells it who is signed in). Turning it on loads the stretcher's module on a worker, so
    // that the first stretched sound starts at once.
    ProjectTempo& project() const { return *m_project; }

    // The library's sounds: which plays, their positions and lengths.
    PlaybackController& sounds() { return *m_sounds; }
    const PlaybackController& sounds() const { return *m_sounds; }
    // Stops the record's sound when it is the one playing, otherwise starts it (pausing the
    // take when it plays).
    void toggleSound(const AudioFile& record);
    // Stops the sound at `path` when it plays (its file is going).
    void stopSound(const QString& path);

    // Opens `take` in place of the one open, stopping the sound that plays; the take's stems
    // load on a worker (`TakeSession::ready`).
    TakeSession* openTake(const Take& take);
    void closeTake();
    // The open take, or null.
    TakeSession* take() const { return m_take; }
    // Plays or pauses the open take (stopping the sound that plays first).
    void toggleTake();

signals:
    void stateChanged(quorvel::Player::State state);

private:
    // Holds the announcement of a new state back until the outermost command is done.
    class Change {
    public:
        explicit Change(Player& player);
        ~Change();

    private:
        Player& m_player;
    };

    void stopAnySound();
    void updateState();
    void followProject();

    ProjectTempo* m_project;
    PlaybackController* m_sounds;
    TakeSession* m_take = nullptr;
    State m_state = State::idle;
    int m_changing = 0;
};

} // namespace quorvel
