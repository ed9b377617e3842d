#pragma once

#include "core/AudioFile.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace quorvel {

class AudioFileListModel;
class AudioFileListView;
class AudioGeneratorViewModel;
class LibraryActions;
class LibraryHeader;
class LibrarySyncController;
class PeakStore;
class Player;
class TakeView;

// The library column of the signed-in screen: its header (count, search, part chips, order)
// over the list of the user's sounds, or the take view in their place while a take is open.
// It owns the list's model, the actions on its sounds (which the list, its menu, the screen
// reader and Ctrl+Z share) and the waveforms' store; what plays is the screen's Player.
// Deleting and putting back go through the composer model's library. It paints its own
// surface: white, with the header's shadow falling onto the list.
class LibraryPane : public QWidget {
    Q_OBJECT

public:
    // `model` and `player` are the caller's and must outlive the pane.
    LibraryPane(AudioGeneratorViewModel& model, Player& player, QWidget* parent = nullptr);
    ~LibraryPane() override;

    LibraryHeader* header() const { return m_header; }
    AudioFileListView* list() const { return m_list; }
    AudioFileListModel* listModel() const { return m_listModel; }
    LibraryActions& actions() const { return *m_actions; }
    // The take view open in place of the list, or null.
    TakeView* takeView() const { return m_takeView; }

    // Opens the take of `sound` in place of the list (the list comes back with `closeTake`).
    void openTake(const AudioFile& sound);
    void closeTake();

    // Shows where the library's sync stands in the header and works its switch; null shows
    // nothing (no sync). The controller is the application's and may go first.
    void setSync(LibrarySyncController* sync);

    // The sound of the current card, else the newest sound listed (whatever the order); none
    // when nothing is stored.
    std::optional<AudioFile> currentOrNewestSound() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Player& m_player;
    AudioFileListModel* m_listModel;
    LibraryActions* m_actions;
    PeakStore* m_peaks;
    LibraryHeader* m_header;
    AudioFileListView* m_list;
    TakeView* m_takeView = nullptr;
    QPointer<LibrarySyncController> m_sync;
    QList<QMetaObject::Connection> m_syncConnections;
};

} // namespace quorvel
