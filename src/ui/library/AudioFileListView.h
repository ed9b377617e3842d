#pragma once

#include "core/AudioFile.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/CardListView.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>

namespace quorvel {

class AudioCardDelegate;
class AudioFileListModel;
class FilterChip;
class LibraryActions;
class ListEmptyState;
class LibraryMessage;
class PeakStore;
class PlaybackController;

// The library list of the signed-in screen: every saved sound of an AudioFileListModel as a
// card, newest first, the placeholder of a running generation as an animated card, and the
// empty state when there is nothing to list. An item view: the cards are painted by
// AudioCardDelegate, which also answers the pointer over their buttons; the view keeps the
// current card (single selection) and drags a card out of the window as the model's drag data.
// What its buttons, keys and menu do is the LibraryActions' it is given (playing through the
// screen's Player, deleting, saving a copy); how that went shows in the message at the list's
// foot.
//
// Keys, while the list holds the focus (Tab): Up and Down (Page Up/Down, Home, End) move the
// current card; Space plays or stops it; Enter plays it; while a sound plays, moving to another
// card plays that one instead; T opens its take (when its run stored several stems); Delete
// deletes it; Ctrl+S saves a copy; the Menu key or Shift+F10 opens its menu (Play, Open Take,
// Save a Copy..., Show in Folder, Copy Path, Delete), which a right click opens too. The buttons on
// a card tell what they do in a tooltip.
//
// The cards stand where CardListView lays them out (the playing card taller by its progress
// bar); a card's shadow reaches over its neighbours. Only the visible cards are drawn. The
// cards' waveforms come from the PeakStore it is given, which reads the peaks of a sound when
// its card is first drawn.
class AudioFileListView : public CardListView {
    Q_OBJECT

public:
    // The list of `actions`' model; what its buttons, keys and menu do are those actions
    // (which must outlive the view). The cards' waveforms come from `peaks` (none without).
    AudioFileListView(LibraryActions& actions, PeakStore* peaks, QWidget* parent = nullptr);
    ~AudioFileListView() override;

    LibraryActions& actions() const { return m_actions; }
    // The message at the foot of the list.
    LibraryMessage* message() const { return m_message; }
    // What the tooltip over `point` (viewport coordinates) says; empty where there is none.
    QString toolTipAt(const QPointF& point) const;

    AudioFileListModel* listModel() const { return m_listModel; }
    AudioCardDelegate* cardDelegate() const { return m_delegate; }
    PeakStore* peakStore() const { return m_peakStore; }
    bool showsEmptyState() const;
    // Whether the list shows that a search matches nothing (with a button clearing it),
    // rather than the empty library's "No stems yet".
    bool showsNoMatch() const;
    FilterChip* clearSearchButton() const;
    // How many cards the last paint drew.
    int paintedCardCount() const { return m_paintedCards; }
    int hoveredRow() const;
    // Whether the animation timer runs (it does only while something animated is visible).
    bool isAnimating() const;

    // What the card of `row` shows (hover, playback, length).
    CardState cardState(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

    void updateScrollRange() override;

private:
    void relayout();
    void structureChanged();
    void updateRow(int row);
    void updateHoverFromCursor();
    void playbackChanged(const QString& path);
    void peaksArrived(const QString& path);
    void activate(const QModelIndex& index, CardPart part);
    void animate();
    void updateAnimationTimer();
    // The first row from `from` on whose card, in view, is a run in progress; -1 if none.
    int processingRowInView(int from = 0) const;
    void showContextMenu(int row, const QPoint& globalPosition);

    LibraryActions& m_actions;
    AudioFileListModel* m_listModel;
    AudioCardDelegate* m_delegate;
    PlaybackController* m_playback;
    PeakStore* m_peakStore;
    ListEmptyState* m_emptyState;
    // A sound put back: it becomes the current card when its row returns.
    QString m_restoredPath;
    LibraryMessage* m_message;

    QPersistentModelIndex m_pressedIndex;
    QPoint m_pressPosition;
    int m_paintedCards = 0;

    QTimer m_animationTimer;
};

} // namespace quorvel
