/*
 * Keeps the library's sounds and the open take from playing together, and derives one state from
 * the two. Commands silence one side before starting the other, holding a Change for as long as
 * they run. Signals from both sides lead to updateState, which recomputes the state from scratch
 * and announces it only if it differs and no Change is held.
 */
#include "player/Player.h"

#include "core/AnalysisModule.h"
#include "core/ProjectTempo.h"
#include "core/Take.h"
#include "platform/BackgroundTasks.h"
#include "player/TakeSession.h"

namespace quorvel {

Player::Player(PlayerFactory factory, QObject* parent)
    : QObject(parent)
    , m_project(new ProjectTempo(this))
    , m_sounds(new PlaybackController(std::move(factory), this)) {
    connect(m_sounds, &PlaybackController::stateChanged, this, &Player::updateState);
    connect(m_project, &ProjectTempo::changed, this, &Player::followProject);
}

Player::~Player() {
    // The take's players stop before the sounds' controller goes.
    delete std::exchange(m_take, nullptr);
}

void Player::followProject() {
    const ProjectSetting& setting = m_project->setting();
    m_sounds->setProject(setting);
    if (setting.on && !isAnalysisModuleLoaded()) {
        // A module that cannot be loaded is reported when a sound is played.
        platform::BackgroundTasks::run(
            this,
            [](std::stop_token) {
                try {
                    analysisModule();
                } catch (...) {
                }
                return true;
            },
            [](bool) {});
    }
}

void Player::toggleSound(const AudioFile& record) {
    const Change change(*this);
    if (m_take && m_take->isPlaying())
        m_take->pause();
    m_sounds->togglePlayback(record);
}

void Player::stopSound(const QString& path) {
    m_sounds->stop(path);
}

void Player::stopAnySound() {
    if (const QString playing = m_sounds->playingPath(); !playing.isEmpty())
        m_sounds->stop(playing);
}

TakeSession* Player::openTake(const Take& take) {
    const Change change(*this);
    closeTake();
    stopAnySound();
    // The session gets the project setting as it is now. followProject passes later changes to the
    // sounds only, so an open take keeps the fit it was opened with.
    m_take = new TakeSession(take, m_project->setting(), this);
    connect(m_take, &TakeSession::changed, this, &Player::updateState);
    return m_take;
}

void Player::closeTake() {
    if (!m_take)
        return;
    // m_take is already null while the session is destroyed, so code reached from there finds no
    // take. The session sends no changed signal as it goes, hence the direct updateState.
    delete std::exchange(m_take, nullptr);
    updateState();
}

void Player::toggleTake() {
    if (!m_take)
        return;
    const Change change(*this);
    if (!m_take->isPlaying())
        stopAnySound();
    m_take->togglePlayback();
}

Player::Change::Change(Player& player)
    : m_player(player) {
    // A count rather than a flag, so that a command started from within another does not announce
    // early.
    ++m_player.m_changing;
}

Player::Change::~Change() {
    if (--m_player.m_changing == 0)
        m_player.updateState();
}

void Player::updateState() {
    // Within one command (a take paused for a sound, say) only where it ends is announced.
    if (m_changing > 0)
        return;
    const State state = m_take && m_take->isPlaying()        ? State::playingTake
                        : !m_sounds->playingPath().isEmpty() ? State::playingSound
                                                             : State::idle;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

} // namespace quorvel
