#pragma once

#include "core/AudioFile.h"
#include "core/RunCard.h"
#include "core/TrashedSound.h"
#include "ui/library/AudioCardPainter.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QFileDialog;
class QKeyEvent;
class QMenu;
class QMimeData;
class QWidget;

namespace quorvel {

class AudioFileListModel;
class Player;

// What can be done to the sounds of the library list, by row of its model: play or stop,
// delete and undo, save a copy, open the take, show in the folder, copy the path. The list's
// buttons and keys, its card menu, the window's Ctrl+Z and the screen reader's actions all
// come here, so each does the same thing. Playing goes through the screen's Player; deleting
// and putting back through the handlers the screen sets (the library moves the files); how
// a delete or a save went is announced as a `notice` for the list to show. Not a widget;
// lives on the main thread.
class LibraryActions : public QObject {
    Q_OBJECT

public:
    // A short message for the foot of the list, with an optional action ("Undo").
    struct Notice {
        bool failure = false;
        QString text;
        QString actionLabel;
        std::function<void()> action;
    };

    // Deletes a sound; returns what can be put back (nothing when the files were removed).
    using DeleteHandler = std::function<std::optional<TrashedSound>(const AudioFile&)>;
    // Puts a deleted sound back; false when it could not be.
    using RestoreHandler = std::function<bool(const TrashedSound&)>;
    // Starts bringing the audio of a sound that is only in the library's remote store here
    // (the screen's sync); `fetched` or `fetchFailed` tell how it ended.
    using FetchHandler = std::function<void(const AudioFile&)>;
    // Adds the composer's entries (making the sound again, its seed) to a card's menu.
    using MenuExtras = std::function<void(QMenu&, const AudioFile&)>;

    // Deletes this close to each other are undone together.
    static constexpr qint64 burstMilliseconds = 10000;
    // How many bursts Undo can go back through; older ones stay in the desktop's trash.
    static constexpr qsizetype keptBursts = 20;

    // `list` and `player` are the caller's and must outlive the actions.
    LibraryActions(AudioFileListModel* list, Player& player, QObject* parent = nullptr);
    ~LibraryActions() override;

    AudioFileListModel* listModel() const { return m_list; }
    Player& player() const { return m_player; }

    // What a run's card asks of the runs: stop one, stop every waiting one, dismiss the card
    // of one that failed.
    struct RunHandlers {
        std::function<void(const QUuid&)> stop;
        std::function<void()> stopWaiting;
        std::function<void(const QUuid&)> dismiss;
    };
    void setRunHandlers(RunHandlers handlers) { m_runs = std::move(handlers); }

    void setOnDelete(DeleteHandler onDelete) { m_onDelete = std::move(onDelete); }
    void setOnRestore(RestoreHandler onRestore) { m_onRestore = std::move(onRestore); }
    void setMenuExtras(MenuExtras extras) { m_menuExtras = std::move(extras); }
    void setOnFetch(FetchHandler onFetch) { m_onFetch = std::move(onFetch); }
    const MenuExtras& menuExtras() const { return m_menuExtras; }

    // The record of `row` (an empty one for a row that is not there).
    AudioFile recordAt(int row) const;
    // Whether `row` is a stored sound (not the placeholder of a run in progress).
    bool isStoredSound(int row) const;
    // Whether the sound of `row` belongs to a take of more than one stem.
    bool hasTake(int row) const;
    bool isPlaying(int row) const;
    // Whether `row` is the card of a run (in progress, waiting, or failed), and what it says.
    bool isRunCard(int row) const;
    RunCard runCardAt(int row) const;
    // Whether any run's card says "Waiting".
    bool hasWaitingRuns() const;
    // Whether the card of `row` has a menu (a stored sound's, or a run's).
    bool hasMenu(int row) const { return isStoredSound(row) || isRunCard(row); }
    // Stops the run of the card of `row` (it stores nothing half-made); on the card of a run
    // that failed, dismisses the card.
    void stopRun(int row);
    // Stops every run that waits for its turn; the runs at work go on.
    void stopWaitingRuns();

    // Playing a sound whose audio is not on this computer yet asks for it (the card says how
    // the download goes) and plays it once it has come.
    void togglePlayback(int row);
    // Plays the sound of `row` unless it already plays.
    void play(int row);
    void deleteSound(int row);
    // Puts back the sounds deleted last: every sound of the last burst of deletes (each within
    // `burstMilliseconds` of the one before), so that a few quick deletes are one undo. Each
    // further undo puts back the burst before. False when there is none or a sound of it
    // could not be put back.
    bool undoDelete();
    bool canUndoDelete() const { return !m_deleted.isEmpty(); }
    // Opens the save panel for a copy of the sound of `row` (over `panelParent`).
    QFileDialog* saveCopy(int row, QWidget* panelParent);
    // Asks for the take of the sound of `row` (`takeRequested`) when its run stored several
    // stems.
    void openTake(int row);
    // Opens the sound's folder in the file manager; says so when there is none to open it.
    void showInFolder(int row);
    // Does what `key` asks of the sound of `row` when it is one of the list's keys: Space plays
    // or stops (on a run's card, its full mix once it can be played; Delete stops the run),
    // Enter plays, T opens the take, Delete deletes, Ctrl+Z undoes the last deletes
    // (the window's shortcut reaches the list when no window is active, after a dialog),
    // Ctrl+S saves a copy (over `panelParent`). False for any other key.
    bool runKey(const QKeyEvent& key, int row, QWidget* panelParent);
    // What a drag of the card of `row` carries: its stored file, or while the project
    // setting is on, its rendering at the project's tempo and key (made now when a press on
    // the card has not had it made already); null for a card that cannot be dragged.
    QMimeData* dragData(int row) const;
    // The card of `row` was pressed and may be dragged next: while the project setting is on,
    // its rendering is made on a worker.
    void prepareDrag(int row);
    // Does what the button `part` of the card of `row` does when pressed (a save panel opens
    // over `panelParent`).
    void press(int row, CardPart part, QWidget* panelParent);
    // What the button `part` of the card of `row` does, for its tooltip.
    QString toolTip(int row, CardPart part) const;
    void copyPath(int row) const;

    // The audio of the sound at `path` has come: it plays when playing it asked for it.
    void fetched(const QString& path);
    // It could not be brought here: a notice says why.
    void fetchFailed(const QString& path, const QString& reason);

signals:
    void notice(const quorvel::LibraryActions::Notice& notice);
    void takeRequested(const quorvel::AudioFile& record);
    // A deleted sound was put back at `path`; its card returns when the library lists it.
    void restored(const QString& path);

private:
    // Asks for the audio of the sound of `row` when it is not here; whether it did.
    bool fetchInstead(int row);
    void showSaveResult(const QString& fileName, bool saved, const QString& destination,
                        const QString& reason);

    AudioFileListModel* m_list;
    Player& m_player;
    // The full mix of the run card of `row`, as a sound to play.
    AudioFile previewOf(int row) const;

    RunHandlers m_runs;
    DeleteHandler m_onDelete;
    RestoreHandler m_onRestore;
    MenuExtras m_menuExtras;
    FetchHandler m_onFetch;
    // The sound whose download a play asked for: it plays when it has come.
    QString m_playWhenFetched;
    // Sounds being rendered for a drag.
    QSet<QString> m_preparing;
    // The bursts of deletes that can be put back, the last one last.
    QList<QList<TrashedSound>> m_deleted;
    QElapsedTimer m_sinceDelete;
};

} // namespace quorvel
