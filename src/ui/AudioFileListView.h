#pragma once

#include "core/AudioFile.h"
#include "ui/AudioCardPainter.h"
#include "ui/EmptyStateView.h"
#include "ui/SoundPlayer.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

class QScrollBar;

namespace quorvel {

class AudioFileListModel;
class AudioGeneratorViewModel;
class AudioLengthLoader;
class PlaybackController;

// The library list of the composer screen: every saved sound as a card, newest first, the
// placeholder of a running generation as an animated card, and the empty state when there
// is nothing to list. Cards are painted by AudioCardPainter; only the visible ones are
// drawn, and no card has widgets of its own, so the list stays quick with tens of
// thousands of sounds. It plays one sound at a time (PlaybackController), learns the
// lengths of the files on a worker, saves copies through the save panel and lets a card be
// dragged out of the window as its file. Deleting is passed up through `onDelete`.
class AudioFileListView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cardSpacing = 8;
    static constexpr qreal verticalPadding = 12;
    static constexpr qreal sidePadding = 16;

    explicit AudioFileListView(AudioGeneratorViewModel* model, QWidget* parent = nullptr);
    // The same with another source of players (tests use it).
    AudioFileListView(AudioGeneratorViewModel* model, PlayerFactory players,
                      QWidget* parent = nullptr);
    ~AudioFileListView() override;

    void setOnDelete(std::function<void(const AudioFile&)> onDelete);

    AudioFileListModel* listModel() const { return m_listModel; }
    PlaybackController* playback() const { return m_playback; }
    AudioLengthLoader* lengthLoader() const { return m_lengths; }
    QScrollBar* scrollBar() const { return m_scrollBar; }

    // Where the card of `row` stands, in widget coordinates (the scroll position applied).
    QRectF cardRect(int row) const;
    // The row of the card under `point`, or -1.
    int rowAt(const QPointF& point) const;
    bool showsEmptyState() const;
    // How many cards the last paint drew.
    int paintedCardCount() const { return m_paintedCards; }
    int hoveredRow() const { return m_hoveredRow; }
    // Whether the animation timer runs (it does only while something animated is visible).
    bool isAnimating() const { return m_animationTimer.isActive(); }

    // What the card of `row` shows (hover, playback, length).
    CardState cardState(int row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qreal contentHeight() const;
    // The top of the card of `row` in content coordinates.
    qreal cardTop(int row) const;
    qreal viewWidth() const;
    void updateScrollRange();
    void relayout();
    void updateRow(int row);
    void setHover(int row, CardPart part);
    void updateHoverFromCursor();
    void playbackChanged(const QString& path);
    void activate(int row, CardPart part);
    void startDrag(int row);
    void animate();
    void updateAnimationTimer();

    AudioGeneratorViewModel* m_model;
    AudioFileListModel* m_listModel;
    PlaybackController* m_playback;
    AudioLengthLoader* m_lengths;
    QScrollBar* m_scrollBar;
    std::function<void(const AudioFile&)> m_onDelete;

    // Rows showing the progress bar (at most a couple: the playing sound), sorted.
    QList<int> m_tallRows;
    int m_hoveredRow = -1;
    CardPart m_hoveredPart = CardPart::none;
    int m_pressedRow = -1;
    CardPart m_pressedPart = CardPart::none;
    QPoint m_pressPosition;
    bool m_shownOnce = false;
    int m_paintedCards = 0;

    EmptyStateView m_emptyState;
    QTimer m_animationTimer;
    QElapsedTimer m_emptyClock;
    QElapsedTimer m_pulseClock;
};

} // namespace quorvel
