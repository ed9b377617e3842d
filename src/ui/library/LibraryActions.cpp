/*
 * Carries out what a card can be asked to do: play, open its take, delete and undo, save, drag,
 * stop a run. Keys come in through runKey and buttons through press; both lead to the same
 * methods, which check the row's kind themselves. Records are read from the list model on each
 * call, while storage, downloads and runs are reached through callbacks that may be unset.
 * Outcomes go out as notice signals, whose first value is true for a failure. Deletes are kept in
 * bursts for undoDelete.
 */
#include "ui/library/LibraryActions.h"

#include "core/AudioDragMimeData.h"
#include "core/AudioFileListModel.h"
#include "core/ProjectRenderCache.h"
#include "core/ProjectTempo.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"
#include "player/Player.h"
#include "ui/library/AudioExport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace quorvel {

LibraryActions::LibraryActions(AudioFileListModel* list, Player& player, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_player(player) {
    // A sound deleted anywhere (this window, another, another process) stops playing.
    connect(m_list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // The signal comes before the rows go, so the model can still be asked about each
                // of them.
                for (int row = first; row <= last; ++row) {
                    // A run's full mix gives way to its stems.
                    if (isRunCard(row))
                        m_player.stopSound(runCardAt(row).preview.toLocalFile());
                    else
                        m_player.stopSound(m_list->record(row).url.toLocalFile());
                }
            });
    // The cards' tags and lengths (and what a screen reader hears of them) say the project
    // tempo and key while it is on.
    m_list->setProject(m_player.project().setting());
    connect(&m_player.project(), &ProjectTempo::changed, this,
            [this] { m_list->setProject(m_player.project().setting()); });
}

LibraryActions::~LibraryActions() = default;

// A row outside the list gives an empty QVariant and so a default AudioFile, not an error; callers
// check the kind of row first.
AudioFile LibraryActions::recordAt(int row) const {
    return m_list->index(row).data(AudioFileListModel::RecordRole).value<AudioFile>();
}

bool LibraryActions::isStoredSound(int row) const {
    const QModelIndex index = m_list->index(row);
    return index.isValid() && !index.data(AudioFileListModel::IsProcessingRole).toBool();
}

bool LibraryActions::hasTake(int row) const {
    return isStoredSound(row) &&
           m_list->index(row).data(AudioFileListModel::TakeSizeRole).toInt() > 1;
}

bool LibraryActions::isPlaying(int row) const {
    if (isRunCard(row)) {
        const RunCard card = runCardAt(row);
        return card.hasPreview() && m_player.sounds().isPlaying(card.preview.toLocalFile());
    }
    return isStoredSound(row) &&
           m_player.sounds().isPlaying(
               m_list->index(row).data(AudioFileListModel::PathRole).toString());
}

bool LibraryActions::isRunCard(int row) const {
    const QModelIndex index = m_list->index(row);
    return index.isValid() && index.data(AudioFileListModel::RunCardRole).isValid();
}

RunCard LibraryActions::runCardAt(int row) const {
    return m_list->index(row).data(AudioFileListModel::RunCardRole).value<RunCard>();
}

// Stops at the first row that is no run card: with two runs above a thousand sounds, at most three
// rows are looked at.
bool LibraryActions::hasWaitingRuns() const {
    // The cards of runs stand on top of the list.
    for (int row = 0; row < m_list->rowCount() && isRunCard(row); ++row) {
        if (runCardAt(row).isWaiting())
            return true;
    }
    return false;
}

// The card's record pointed at the preview file, so that the player can take it like a stored
// sound. It is meant for a card that has a preview; isPlaying looks for the same path.
AudioFile LibraryActions::previewOf(int row) const {
    AudioFile sound = recordAt(row);
    const RunCard card = runCardAt(row);
    sound.url = card.preview;
    sound.fileName = card.preview.fileName();
    return sound;
}

void LibraryActions::stopRun(int row) {
    if (!isRunCard(row))
        return;
    // Read before the callback runs, which is given the id and not the row, as rows shift when
    // cards come and go.
    const QUuid id = m_list->index(row).data(AudioFileListModel::IdRole).toUuid();
    const auto& act = runCardAt(row).hasEnded() ? m_runs.dismiss : m_runs.stop;
    if (act)
        act(id);
}

void LibraryActions::stopWaitingRuns() {
    if (m_runs.stopWaiting)
        m_runs.stopWaiting();
}

// fetchInstead is more than a test: for a sound whose audio is not here it asks for the download
// and returns true, and the playing is left to fetched. It is reached only for stored sounds.
void LibraryActions::togglePlayback(int row) {
    if (isStoredSound(row) && !fetchInstead(row))
        m_player.toggleSound(recordAt(row));
    else if (isRunCard(row) && runCardAt(row).hasPreview())
        m_player.toggleSound(previewOf(row));
}

// Never stops a sound, which is what sets Enter apart from Space in runKey.
void LibraryActions::play(int row) {
    if (!isPlaying(row))
        togglePlayback(row);
}

bool LibraryActions::fetchInstead(int row) {
    const AudioFile record = recordAt(row);
    if (!record.remoteOnly)
        return false;
    // Set before the callback, so that an answer given within the call finds it. Only one path is
    // held: a second request replaces the first.
    m_playWhenFetched = record.url.toLocalFile();
    if (m_onFetch)
        m_onFetch(record);
    else
        fetchFailed(m_playWhenFetched, QStringLiteral("sync is not set up in this window"));
    return true;
}

void LibraryActions::fetched(const QString& path) {
    if (path != std::exchange(m_playWhenFetched, QString()))
        return;
    // Looked up by path, as rows may have moved during the download; a sound that has left the
    // list meanwhile is not played.
    const int row = m_list->rowOf(path);
    if (row < 0 || !isStoredSound(row))
        return;
    // The list learns that the audio is here with its next look at the folder; it plays now.
    AudioFile record = recordAt(row);
    // Only this copy is changed. togglePlayback would read the list's record, which may still be
    // marked remoteOnly, and ask for the download again.
    record.remoteOnly = false;
    // Toggling a sound that already plays would stop it.
    if (!m_player.sounds().isPlaying(path))
        m_player.toggleSound(record);
}

void LibraryActions::fetchFailed(const QString& path, const QString& reason) {
    if (path == m_playWhenFetched)
        m_playWhenFetched.clear();
    emit notice({true,
                 QStringLiteral("Could not download %1: %2")
                     .arg(QFileInfo(path).completeBaseName(), reason),
                 {},
                 {}});
}

void LibraryActions::openTake(int row) {
    if (hasTake(row))
        emit takeRequested(recordAt(row));
}

void LibraryActions::deleteSound(int row) {
    if (!isStoredSound(row) || !m_onDelete)
        return;
    // Copied before m_onDelete, after which the row may stand for another sound or for none.
    const AudioFile record = recordAt(row);
    const std::optional<TrashedSound> trashed = m_onDelete(record);
    const QString title = AudioFileListModel::title(record);
    // There is nothing to restore from, so the notice has no Undo and the bursts stay as they are.
    if (!trashed) {
        emit notice({false, QStringLiteral("Deleted \u201c%1\u201d").arg(title), {}, {}});
        return;
    }
    // Each delete restarts the clock, so the gap between two deletes counts, not the length of the
    // burst: three in quick succession make one entry of three, and one Undo takes them all. The
    // clock is invalid before the first delete and after an undo, hence the isValid test.
    const bool joinsBurst = !m_deleted.isEmpty() && m_sinceDelete.isValid() &&
                            m_sinceDelete.elapsed() < burstMilliseconds;
    if (!joinsBurst) {
        m_deleted.append(QList<TrashedSound>());
        if (m_deleted.size() > keptBursts)
            m_deleted.removeFirst();
    }
    m_deleted.last().append(*trashed);
    m_sinceDelete.start();
    const qsizetype count = m_deleted.last().size();
    const QString text = count == 1 ? QStringLiteral("Moved \u201c%1\u201d to the trash").arg(title)
                                    : QStringLiteral("Moved %1 sounds to the trash").arg(count);
    // Held weakly, as the notice with its button may outlive this object.
    emit notice({false, text, QStringLiteral("Undo"), [self = QPointer(this)] {
                     if (self)
                         self->undoDelete();
                 }});
}

bool LibraryActions::undoDelete() {
    if (m_deleted.isEmpty() || !m_onRestore)
        return false;
    // Taken off the list whatever comes of it: sounds that can't be restored are named in the
    // notice, and the next Undo goes to the burst before. The result is true only if the whole
    // burst came back.
    const QList<TrashedSound> burst = m_deleted.takeLast();
    // The next delete starts a burst of its own.
    m_sinceDelete.invalidate();
    QStringList failed;
    for (const TrashedSound& trashed : burst) {
        if (m_onRestore(trashed))
            emit restored(trashed.audioPath);
        else
            failed.append(AudioFileListModel::title(trashed.record));
    }
    if (!failed.isEmpty()) {
        // The join closes one quote and opens the next, so A and B become “A”, “B”.
        const QString names =
            QStringLiteral("\u201c%1\u201d").arg(failed.join(QStringLiteral("\u201d, \u201c")));
        emit notice({true,
                     QStringLiteral("Couldn't put %1 back: a file of its name is in the way or "
                                    "it has left the trash.")
                         .arg(names),
                     {},
                     {}});
        return false;
    }
    const QString text = burst.size() == 1 ? QStringLiteral("Put \u201c%1\u201d back")
                                                 .arg(AudioFileListModel::title(burst[0].record))
                                           : QStringLiteral("Put %1 sounds back").arg(burst.size());
    emit notice({false, text, {}, {}});
    return true;
}

QFileDialog* LibraryActions::saveCopy(int row, QWidget* panelParent) {
    if (!isStoredSound(row))
        return nullptr;
    // The result arrives through a callback that may run after this object is gone.
    QPointer<LibraryActions> self(this);
    return AudioExport::saveAudioFile(
        recordAt(row), panelParent,
        [self](const AudioExport::Result& result) {
            if (self)
                self->showSaveResult(QFileInfo(result.destination).fileName(), result.saved,
                                     result.destination, result.reason);
        },
        m_player.project().setting());
}

void LibraryActions::showSaveResult(const QString& fileName, bool saved, const QString& destination,
                                    const QString& reason) {
    if (saved) {
        emit notice(
            {false,
             QStringLiteral("Saved \u201c%1\u201d in %2")
                 .arg(fileName, QDir::toNativeSeparators(QFileInfo(destination).absolutePath())),
             {},
             {}});
    } else {
        emit notice({true,
                     QStringLiteral("Couldn't save \u201c%1\u201d: %2").arg(fileName, reason),
                     {},
                     {}});
    }
}

// The caller gets an object without a parent and takes charge of it. It carries the file rendered
// for the project setting; prepareDrag has it made ahead, so that fileFor can find it ready here.
QMimeData* LibraryActions::dragData(int row) const {
    if (!isStoredSound(row))
        return nullptr;
    const AudioFile record = recordAt(row);
    const ProjectSetting& project = m_player.project().setting();
    QUrl file = record.url;
    try {
        file = QUrl::fromLocalFile(ProjectRenderCache::fileFor(record, project));
    } catch (const platform::FileError& failure) {
        // The sound as it is, rather than no drag at all.
        platform::diagnostic(QStringLiteral("Rendering for the project tempo: ") +
                             failure.description());
    }
    return new AudioDragMimeData(file);
}

void LibraryActions::prepareDrag(int row) {
    if (!isStoredSound(row))
        return;
    const AudioFile record = recordAt(row);
    // A copy, where dragData takes a reference: the setting may change while the background work
    // runs.
    const ProjectSetting project = m_player.project().setting();
    const QString path = record.url.toLocalFile();
    // One job per file at a time; asked again while the file is being rendered, this does nothing.
    if (ProjectRenderCache::isReady(record, project) || m_preparing.contains(path))
        return;
    m_preparing.insert(path);
    platform::BackgroundTasks::run(
        this,
        [record, project](std::stop_token) {
            try {
                ProjectRenderCache::fileFor(record, project);
            } catch (const platform::FileError&) {
                // The drag itself tries again and says why.
            }
            // Returned after a failed render too, and the completion ignores it: the path leaves
            // m_preparing either way, so a later call can try again.
            return true;
        },
        [this, path](bool) { m_preparing.remove(path); });
}

void LibraryActions::showInFolder(int row) {
    if (!isStoredSound(row))
        return;
    const QString folder = QFileInfo(recordAt(row).url.toLocalFile()).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        emit notice({true,
                     QStringLiteral("Couldn't show the folder: no file manager opened %1")
                         .arg(QDir::toNativeSeparators(folder)),
                     {},
                     {}});
    }
}

// True means that the key is one the list answers, even where the row let nothing happen, such as
// T on a sound without a take.
bool LibraryActions::runKey(const QKeyEvent& key, int row, QWidget* panelParent) {
    // The keypad's Enter carries KeypadModifier and would otherwise fail the test for no modifiers
    // below.
    const Qt::KeyboardModifiers modifiers =
        key.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // Undo and Save come before that test, since their usual shortcuts hold a modifier. Undo
    // doesn't depend on the row.
    if (key.matches(QKeySequence::Undo)) {
        undoDelete();
        return true;
    }
    if (key.matches(QKeySequence::Save)) {
        saveCopy(row, panelParent);
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Space:
        togglePlayback(row);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        play(row);
        return true;
    case Qt::Key_T:
        openTake(row);
        return true;
    case Qt::Key_Delete:
        if (isRunCard(row))
            stopRun(row);
        else
            deleteSound(row);
        return true;
    default:
        return false;
    }
}

void LibraryActions::press(int row, CardPart part, QWidget* panelParent) {
    switch (part) {
    case CardPart::playButton:
        togglePlayback(row);
        break;
    case CardPart::deleteButton:
        deleteSound(row);
        break;
    case CardPart::saveButton:
        saveCopy(row, panelParent);
        break;
    case CardPart::takeButton:
        openTake(row);
        break;
    case CardPart::stopButton:
        stopRun(row);
        break;
    // A press on the grip does nothing by itself; what a drag carries comes from dragData.
    case CardPart::dragGrip:
    case CardPart::none:
        break;
    }
}

QString LibraryActions::toolTip(int row, CardPart part) const {
    // Run cards come first, as the same part has other words there. Until there is a preview, the
    // play button has no tip.
    if (isRunCard(row)) {
        const RunCard card = runCardAt(row);
        if (part == CardPart::stopButton)
            return card.hasEnded()
                       ? QStringLiteral("Dismiss")
                       : QStringLiteral("Stop this run (Delete): nothing of it is kept");
        if (part == CardPart::playButton && card.hasPreview())
            return isPlaying(row) ? QStringLiteral("Stop")
                                  : QStringLiteral("Play the full mix while its parts are made");
        return {};
    }
    if (!isStoredSound(row))
        return {};
    // The key named in a tip has to match the one runKey answers, as T does for the take.
    switch (part) {
    case CardPart::playButton:
        return isPlaying(row) ? QStringLiteral("Stop") : QStringLiteral("Play");
    case CardPart::takeButton:
        return QStringLiteral("Open Take (T): hear the run's stems together");
    case CardPart::deleteButton:
        return QStringLiteral("Delete (Undo brings it back)");
    case CardPart::saveButton:
        return QStringLiteral("Save a Copy\u2026");
    case CardPart::dragGrip:
        return QStringLiteral("Drag into another application");
    case CardPart::stopButton:
    case CardPart::none:
        break;
    }
    return {};
}

// Puts the plain path on the clipboard as text, not as a file URL.
void LibraryActions::copyPath(int row) const {
    if (isStoredSound(row))
        QGuiApplication::clipboard()->setText(recordAt(row).url.toLocalFile());
}

} // namespace quorvel
