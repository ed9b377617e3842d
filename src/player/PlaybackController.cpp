/*
 * Starts, fades and follows sounds through players made by the factory, keyed by file path.
 * togglePlayback and setProject both fade the old player out and hand over to start, which opens
 * the next one, records it as playing and sets the timer on it. fadeOut leaves the player in
 * m_players until a delayed stop, so several can be open while m_playingPath names at most one.
 * tick copies the position for currentTime and clears the state when the sound ends by itself.
 */
#include "player/PlaybackController.h"

#include "core/ProjectFit.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"

#include <chrono>
#include <utility>

namespace quorvel {

namespace {

// The same length as fadeDuration, as the type the single-shot timer takes. The two must stay
// equal: a shorter delay would stop the player before its fade reaches silence.
constexpr auto fadeInterval = std::chrono::milliseconds(100);

// How `record` plays in `project`: stretched and shifted as ProjectFit says, a vocal stem with
// its formants kept.
StretchSettings stretchFor(const AudioFile& record, const ProjectSetting& project) {
    const ProjectFit fit = ProjectFit::of(record, project);
    return {fit.timeRatio, fit.semitones, record.stemType == QStringLiteral("vocals")};
}

} // namespace

PlaybackController::PlaybackController(PlayerFactory factory, QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory)) {
    m_timer.setInterval(tickMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PlaybackController::tick);
}

PlaybackController::~PlaybackController() {
    // Players still fading out are in this table too. Their delayed stops are bound to this object
    // and will not run once it is gone, so they are stopped here without waiting.
    for (const auto& player : std::as_const(m_players))
        player->stop();
}

bool PlaybackController::isPlaying(const QString& path) const {
    return !path.isEmpty() && path == m_playingPath;
}

double PlaybackController::currentTime(const QString& path) const {
    return m_currentTimes.value(path, 0.0);
}

void PlaybackController::togglePlayback(const AudioFile& record) {
    const QString path = record.url.toLocalFile();
    if (!m_playingPath.isEmpty() && m_playingPath == path) {
        m_playingPath.clear();
        fadeOut(path);
        emit stateChanged(path);
        return;
    }
    if (!m_playingPath.isEmpty()) {
        // The old sound fades out; it stays the playing one until the new one has opened.
        const QString previous = m_playingPath;
        fadeOut(previous);
        emit stateChanged(previous);
    }
    start(record);
}

void PlaybackController::setProject(const ProjectSetting& project) {
    if (project == m_project)
        return;
    m_project = project;
    if (m_playingPath.isEmpty())
        return;
    const StretchSettings stretch = stretchFor(m_playingRecord, m_project);
    if (stretch == m_playingStretch)
        return;
    const QString path = m_playingPath;
    const auto player = m_players.constFind(path);
    // A player counts time as stretched, so dividing by its ratio gives the place in the file. At
    // ratio 1.25, 10 s played is 8 s of file; if the new ratio is 0.5, start resumes at 4 s.
    const double fileSeconds =
        player == m_players.cend() ? 0.0 : (*player)->currentTime() / m_playingStretch.timeRatio;
    fadeOut(path);
    start(m_playingRecord, fileSeconds);
}

void PlaybackController::stop(const QString& path) {
    if (m_playingPath.isEmpty() || m_playingPath != path)
        return;
    m_playingPath.clear();
    fadeOut(path);
    emit stateChanged(path);
}

void PlaybackController::start(const AudioFile& record, double fileSeconds) {
    const QString path = record.url.toLocalFile();
    const StretchSettings stretch = stretchFor(record, m_project);
    std::shared_ptr<SoundPlayer> player;
    try {
        player = m_factory(path, stretch);
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error playing audio: ") + failure.description());
        // The sound that played has already faded out, so nothing is playing any more.
        if (!m_playingPath.isEmpty()) {
            const QString previous = std::exchange(m_playingPath, QString());
            emit stateChanged(previous);
        }
        return;
    }
    // Set before play, because setCurrentTime says where a player that is not playing starts.
    if (fileSeconds > 0)
        player->setCurrentTime(fileSeconds * stretch.timeRatio);
    player->prepareToPlay();
    // The length it plays for; the file's own is what the list learns.
    const double length = player->duration();
    m_currentTimes.insert(path, player->currentTime());
    // When a sound is restarted within its own fade, this replaces the fading player in the table.
    // The delayed stop holds its own reference to the old one and still stops it.
    m_players.insert(path, player);
    m_playingPath = path;
    m_playingRecord = record;
    m_playingStretch = stretch;
    emit durationLearnt(path, length / stretch.timeRatio);

    // Silent before play, so that the fade in starts from nothing and no full-volume sound slips
    // out first.
    player->setVolume(0.0f);
    player->play();
    player->setVolume(1.0f, fadeDuration);

    m_timerPath = path;
    m_timerLength = length;
    m_timer.start();
    emit stateChanged(path);
}

void PlaybackController::fadeOut(const QString& path) {
    m_currentTimes.remove(path);
    if (m_timerPath == path)
        stopTimer();
    const auto found = m_players.constFind(path);
    if (found == m_players.cend())
        return;
    std::shared_ptr<SoundPlayer> player = *found;
    player->setVolume(0.0f, fadeDuration);
    QTimer::singleShot(fadeInterval, this, [this, path, player] {
        player->stop();
        // A player put there since, by restarting the sound within the fade, stays.
        const auto current = m_players.constFind(path);
        if (current != m_players.cend() && *current == player)
            m_players.erase(current);
    });
}

void PlaybackController::tick() {
    // A copy, since stopTimer clears m_timerPath and the path is still needed for the signal at
    // the end.
    const QString path = m_timerPath;
    const auto found = m_players.constFind(path);
    if (found == m_players.cend() || m_playingPath != path) {
        stopTimer();
        return;
    }
    const std::shared_ptr<SoundPlayer> player = *found;
    const double time = player->currentTime();
    m_currentTimes.insert(path, time);

    // One fade-out on the tick that falls within the last fade before the end.
    const double remaining = m_timerLength - player->currentTime();
    // The window is 50 ms wide, one tick: with 0.12, 0.07 and 0.02 s remaining on successive
    // ticks, only the one at 0.07 starts the fade.
    if (remaining <= fadeDuration && remaining > fadeDuration - 0.05)
        player->setVolume(0.0f, fadeDuration);

    // A player that is not playing counts as finished only within the last 0.1 s, from 3.9 s on
    // for a length of 4 s. The sound is over, so its entries go at once, with no fade.
    if (!player->isPlaying() && time >= m_timerLength - 0.1) {
        m_playingPath.clear();
        m_players.remove(path);
        m_currentTimes.remove(path);
        stopTimer();
    }
    emit stateChanged(path);
}

void PlaybackController::stopTimer() {
    m_timer.stop();
    // The empty path is what makes playingLength() return 0; m_timerLength keeps its old value.
    m_timerPath.clear();
}

} // namespace quorvel
