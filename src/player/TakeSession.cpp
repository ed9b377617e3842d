/*
 * Loads a take's stems on a worker, plays them through a TakePlayer and writes their mix to a
 * file. Until load has delivered, m_player is null: playback calls do nothing and times read 0,
 * while lane and loop settings are kept and applied to the player once it exists. Lane changes go
 * through applyGains, which stores them for the next session of the same take and sends the gains
 * on. A ticker runs during playback to report the position and notice the end.
 */
#include "player/TakeSession.h"

#include "platform/BackgroundTasks.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "platform/WavChunks.h"
#include "playback/TakeAudio.h"
#include "playback/TakeMixdown.h"
#include "playback/TakePlayer.h"
#include "player/TakeStretch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QUrl>
#include <variant>

namespace quorvel {

namespace {

constexpr int tickMilliseconds = 33;

// Lives until the process ends, so a take opened again finds its lanes as they were left. No lock
// guards it, so it must stay on one thread.
QHash<QString, QList<LaneSetting>>& remembered() {
    static QHash<QString, QList<LaneSetting>> settings;
    return settings;
}

// A mix at the project tempo says so in its acid chunk, with the key's root note.
void tellTempo(const QString& path, const ProjectFit& fit, bool loop) {
    if (!fit.changesTempo())
        return;
    // The key the mix was shifted to comes first, then the stem's own; with neither, the chunk is
    // written without a root note.
    const std::optional<MusicalKey> key = fit.targetKey ? fit.targetKey : fit.sourceKey;
    platform::writeAcidChunk(
        path, {double(fit.projectBpm), loop, key ? std::optional(key->tonic()) : std::nullopt});
}

// A decoded take, or why it could not be read.
using Decoded = std::variant<std::shared_ptr<const playback::TakeAudio>, QString>;

} // namespace

// The first stem decides the fit for the whole take, so the lanes are stretched alike. The
// initialisers of m_fit and m_lanes read m_take, which therefore has to be declared before them.
TakeSession::TakeSession(Take take, const ProjectSetting& project, QObject* parent)
    : QObject(parent)
    , m_take(std::move(take))
    , m_fit(m_take.stems.isEmpty() ? ProjectFit{} : ProjectFit::of(m_take.stems.first(), project))
    , m_lanes(rememberedLanes(m_take.id)) {
    // Nothing remembered gives an empty list, and a take whose number of stems has changed gives
    // one of the wrong size. Both start from default lanes, one for each stem.
    if (m_lanes.size() != m_take.stems.size())
        m_lanes = QList<LaneSetting>(m_take.stems.size());
    m_looping = m_take.loopReady;
    m_ticker.setInterval(tickMilliseconds);
    connect(&m_ticker, &QTimer::timeout, this, &TakeSession::tick);
    load();
}

TakeSession::~TakeSession() {
    remember();
}

QString TakeSession::mixFileName(const QDateTime& now) const {
    const QString name = m_take.mixFileName(now);
    return m_fit.changesAnything() ? m_fit.fileName(name) : name;
}

QList<LaneSetting> TakeSession::rememberedLanes(const QString& id) {
    return remembered().value(id);
}

void TakeSession::load() {
    const playback::OutputFormat format = playback::TakePlayer::outputFormat();
    std::vector<playback::TakeAudio::Source> sources;
    std::vector<TakeStretch::Lane> lanes;
    for (const AudioFile& stem : m_take.stems) {
        sources.push_back({stem.url.toLocalFile(), Take::offsetFrames(stem, format.sampleRate)});
        lanes.push_back({stem.stemType == QStringLiteral("vocals")});
    }
    const std::optional<qint64> loopBars =
        m_take.loopReady && !m_take.stems.isEmpty() ? m_take.stems.first().loopBars : std::nullopt;
    // The work gets copies of what it needs and not the session, so it shares no members with the
    // main thread. Failures come back as text in the variant.
    platform::BackgroundTasks::run(
        this,
        [sources, format, fit = m_fit, lanes, loopBars](std::stop_token) -> Decoded {
            try {
                return std::make_shared<const playback::TakeAudio>(TakeStretch::apply(
                    playback::TakeAudio::open(sources, format), fit, lanes, loopBars));
            } catch (const platform::Failure& failure) {
                return failure.description();
            } catch (const std::bad_alloc&) {
                return QStringLiteral("The take is too long to hold in memory.");
            }
        },
        [this](Decoded decoded) {
            if (auto* reason = std::get_if<QString>(&decoded)) {
                emit failed(*reason);
                return;
            }
            m_audio = std::get<0>(decoded);
            m_player = std::make_unique<playback::TakePlayer>(m_audio);
            // Looping and gains are set before ready is emitted, because a handler of ready may
            // start playback at once, as the one in togglePlayback does.
            m_player->setLooping(m_looping);
            applyGains();
            emit ready();
            emit changed();
        });
}

void TakeSession::setMuted(int lane, bool muted) {
    if (lane < 0 || lane >= m_lanes.size() || m_lanes[lane].muted == muted)
        return;
    m_lanes[lane].muted = muted;
    applyGains();
}

void TakeSession::setSoloed(int lane, bool soloed) {
    if (lane < 0 || lane >= m_lanes.size() || m_lanes[lane].soloed == soloed)
        return;
    m_lanes[lane].soloed = soloed;
    applyGains();
}

void TakeSession::setVolume(int lane, float volume) {
    if (lane < 0 || lane >= m_lanes.size())
        return;
    m_lanes[lane].volume = std::clamp(volume, 0.0f, 1.0f);
    applyGains();
}

std::vector<float> TakeSession::gains() const {
    std::vector<float> gains;
    // laneGain is given the whole list, since a solo on one lane bears on the others. That is why
    // a change to one lane sends the gains of all of them.
    for (qsizetype lane = 0; lane < m_lanes.size(); ++lane)
        gains.push_back(laneGain(m_lanes, lane));
    return gains;
}

void TakeSession::applyGains() {
    // Done even with no player, so that changes made while the take loads are kept.
    remember();
    if (m_player) {
        const std::vector<float> all = gains();
        for (size_t lane = 0; lane < all.size(); ++lane)
            m_player->setLaneGain(int(lane), all[lane]);
    }
    emit changed();
}

void TakeSession::remember() {
    remembered().insert(m_take.id, m_lanes);
}

bool TakeSession::isPlaying() const {
    return m_player && m_player->isPlaying();
}

double TakeSession::currentTime() const {
    return m_player ? m_player->currentTime() : 0.0;
}

double TakeSession::duration() const {
    return m_player ? m_player->duration() : 0.0;
}

void TakeSession::togglePlayback() {
    if (!m_player)
        return;
    if (m_player->isPlaying()) {
        m_player->pause();
        m_ticker.stop();
    } else if (m_player->play()) {
        m_ticker.start();
    } else {
        // The sound device changed since the stems were decoded: decoded again for it, the
        // take starts where it was.
        const double position = m_player->currentTime();
        // The position is read before this, while the old player exists. Dropping the audio too
        // lets its memory go before the take is decoded again, and makes mixRefusal turn exports
        // down meanwhile; an export already running holds its own reference.
        m_player.reset();
        m_audio.reset();
        // Connected before load so that ready cannot be missed, and for one shot only, so that a
        // later reload does not jump back to this position.
        connect(
            this, &TakeSession::ready, this,
            [this, position] {
                m_player->seek(position);
                togglePlayback();
            },
            Qt::SingleShotConnection);
        load();
        emit changed();
        return;
    }
    // Brings the ticker's record up to date, so that the next tick does not announce this same
    // change again.
    m_wasPlaying = m_player->isPlaying();
    emit changed();
}

void TakeSession::pause() {
    // The check means that togglePlayback can only take its pausing branch here.
    if (m_player && m_player->isPlaying())
        togglePlayback();
}

void TakeSession::seek(double seconds) {
    if (!m_player)
        return;
    m_player->seek(seconds);
    emit positionChanged();
}

void TakeSession::setLooping(bool looping) {
    m_looping = looping;
    if (m_player)
        m_player->setLooping(looping);
    emit changed();
}

// Follows the position while playing, and notices the end of a take that is not looping.
void TakeSession::tick() {
    // Sent before the check for the end, so that the final position is reported as well before the
    // ticker stops.
    emit positionChanged();
    const bool playing = isPlaying();
    if (playing != m_wasPlaying) {
        m_wasPlaying = playing;
        if (!playing)
            m_ticker.stop();
        emit changed();
    }
}

// Why there is no mix to write now, or nothing.
QString TakeSession::mixRefusal() const {
    if (!m_audio)
        return QStringLiteral("The take is not loaded.");
    if (!anyLaneAudible(m_lanes))
        return QStringLiteral("Every lane is silent: unmute or solo a lane to export the mix.");
    return {};
}

void TakeSession::exportMix(const QString& destination, bool replace) {
    if (const QString reason = mixRefusal(); !reason.isEmpty()) {
        // A refusal goes out by the same signal as a finished export, but before this method
        // returns.
        emit exported(SoundCopy::Result{false, destination, reason});
        return;
    }
    // The gains are taken now, so muting a lane during the export does not alter the file. The
    // shared audio stays alive even if the take is closed meanwhile.
    platform::BackgroundTasks::run(
        this,
        [audio = m_audio, gains = gains(), destination, replace, fit = m_fit,
         loopReady = m_take.loopReady](std::stop_token) {
            // Written whole in the process's private folder first, then copied into place by
            // the rules of every export.
            try {
                // Opening creates the file and settles its unique name; it is closed again so that
                // the mix can be written by that name. The file is deleted when this object goes
                // out of scope, so the copy has to be done before then.
                QTemporaryFile mix(QDir(platform::processDownloadFolder())
                                       .filePath(QStringLiteral("mix-XXXXXX.wav")));
                if (!mix.open())
                    return SoundCopy::Result{false, destination, mix.errorString()};
                mix.close();
                playback::TakeMixdown::write(audio, gains, mix.fileName());
                // The tempo goes in before the copy, so that the exported file carries it.
                tellTempo(mix.fileName(), fit, loopReady);
                return SoundCopy::copy(QUrl::fromLocalFile(mix.fileName()), destination, replace);
            } catch (const platform::Failure& failure) {
                return SoundCopy::Result{false, destination, failure.description()};
            }
        },
        [this](const SoundCopy::Result& result) {
            if (result.saved)
                SoundCopy::rememberFolder(result.destination);
            emit exported(result);
        });
}

// Writes the mix on the calling thread, because the path returned has to name a finished file. An
// empty path means failure, with the cause in `reason`.
QString TakeSession::writeMixForDrag(QString& reason) {
    reason = mixRefusal();
    if (!reason.isEmpty())
        return {};
    QString path;
    try {
        // The process's private folder: the file stays while a drop target may still read it.
        path = QDir(platform::processDownloadFolder())
                   .filePath(mixFileName(QDateTime::currentDateTime()));
        playback::TakeMixdown::write(m_audio, gains(), path);
        tellTempo(path, m_fit, m_take.loopReady);
    } catch (const platform::Failure& failure) {
        // The path is still empty if the folder itself could not be had; otherwise a partly
        // written mix may be there and is removed.
        if (!path.isEmpty())
            QFile::remove(path);
        reason = failure.description();
        return {};
    }
    return path;
}

} // namespace quorvel
