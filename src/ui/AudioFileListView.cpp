/*
 * Shows the audio files as a scrolling column of cards that one widget paints itself, without a
 * child widget for each card. Model and playback signals lead to a new layout or to the repaint of
 * single cards, while pointer events are resolved to a row and a card part, which is then hovered,
 * activated or dragged. Positions are computed on demand from the scroll bar's value and
 * m_tallRows, the rows showing a progress bar, so m_tallRows must be up to date before anything
 * measures or hit-tests. updateAnimationTimer decides whether the repaint timer runs.
 */
#include "ui/AudioFileListView.h"

#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "ui/AudioDragMimeData.h"
#include "ui/AudioExport.h"
#include "ui/AudioLengthLoader.h"
#include "ui/PlaybackController.h"
#include "ui/ProgressBarView.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace quorvel {

namespace {

// How often visible animations are drawn.
constexpr int animationMilliseconds = 16;
// The distance one step of a mouse wheel scrolls, in points.
constexpr int wheelStep = 20;

} // namespace

AudioFileListView::AudioFileListView(AudioGeneratorViewModel* model, QWidget* parent)
    : AudioFileListView(model, enginePlayerFactory(), parent) {
}

// The player factory comes from the caller here; the shorter constructor passes the engine's own.
AudioFileListView::AudioFileListView(AudioGeneratorViewModel* model, PlayerFactory players,
                                     QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_listModel(new AudioFileListModel(model, this))
    , m_playback(new PlaybackController(std::move(players), this))
    , m_lengths(new AudioLengthLoader(m_listModel, this))
    , m_scrollBar(new QScrollBar(Qt::Vertical, this)) {
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    // Hover is kept per card by setHover, so Qt's repaint of the whole widget on enter and leave
    // is not wanted.
    setAttribute(Qt::WA_Hover, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scrollBar->setSingleStep(wheelStep);
    m_scrollBar->hide();
    // The scroll value is part of every card's position, so a scroll repaints the view, may put
    // another card under a resting pointer, and may bring processing cards into sight or out of
    // it.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] {
        update();
        updateHoverFromCursor();
        updateAnimationTimer();
    });

    // The layout comes first, because finding the card under the pointer reads the tall rows and
    // the scroll value that relayout settles.
    const auto structureChanged = [this] {
        relayout();
        updateHoverFromCursor();
        update();
    };
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, structureChanged);
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, structureChanged);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this, structureChanged] {
        structureChanged();
        // A new listing brings files whose lengths are not known yet.
        if (m_shownOnce)
            m_lengths->loadMissing();
    });
    connect(m_listModel, &AudioFileListModel::isGeneratingChanged, this, structureChanged);
    connect(m_listModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                for (int row = first.row(); row <= last.row(); ++row)
                    updateRow(row);
            });
    connect(m_playback, &PlaybackController::stateChanged, this,
            &AudioFileListView::playbackChanged);
    // The model is also given the row of the card with the progress bar, or -1 when there is none.
    connect(m_playback, &PlaybackController::durationLearnt, this,
            [this](const QString& path, double seconds) {
                m_listModel->setDuration(path, seconds,
                                         m_tallRows.isEmpty() ? -1 : m_tallRows.first());
            });

    m_animationTimer.setInterval(animationMilliseconds);
    connect(&m_animationTimer, &QTimer::timeout, this, &AudioFileListView::animate);
    // The model may hold rows already, for which no signal will come, so the first layout is made
    // here.
    relayout();
}

AudioFileListView::~AudioFileListView() = default;

void AudioFileListView::setOnDelete(std::function<void(const AudioFile&)> onDelete) {
    m_onDelete = std::move(onDelete);
}

QSize AudioFileListView::sizeHint() const {
    return {480, 600};
}

bool AudioFileListView::showsEmptyState() const {
    return m_listModel->rowCount() == 0 && !m_listModel->isGenerating();
}

// The full width: the scroll bar lies over the view's right edge and takes nothing off the cards.
qreal AudioFileListView::viewWidth() const {
    return width();
}

// Cards stand one pitch apart; a card showing its progress bar pushes the ones below it
// down by the bar's height. Only the playing sound shows one, so the positions of
// thousands of cards need no table.
qreal AudioFileListView::cardTop(int row) const {
    const qreal pitch = AudioCardPainter::rowHeight + cardSpacing;
    // Counts the tall rows strictly above this one; the search needs m_tallRows in ascending
    // order. With row 3 tall, row 3 itself is not moved, while row 4 and those after it stand one
    // bar height lower.
    const auto tallAbove = std::lower_bound(m_tallRows.cbegin(), m_tallRows.cend(), row);
    return verticalPadding + row * pitch +
           static_cast<qreal>(tallAbove - m_tallRows.cbegin()) * ProgressBarView::height();
}

qreal AudioFileListView::contentHeight() const {
    const int rows = m_listModel->rowCount();
    if (rows == 0)
        return 0;
    // cardTop counts only the bars above a card, so the last card's own bar has to be added
    // through its height.
    const bool lastTall = !m_tallRows.isEmpty() && m_tallRows.last() == rows - 1;
    return cardTop(rows - 1) + AudioCardPainter::height(lastTall) + verticalPadding;
}

// The result is in widget coordinates, with the scrolling already taken off, so a card scrolled
// out above has a negative top.
QRectF AudioFileListView::cardRect(int row) const {
    const bool tall = std::binary_search(m_tallRows.cbegin(), m_tallRows.cend(), row);
    return {sidePadding, cardTop(row) - m_scrollBar->value(),
            std::max<qreal>(0, viewWidth() - 2 * sidePadding), AudioCardPainter::height(tall)};
}

int AudioFileListView::rowAt(const QPointF& point) const {
    const int rows = m_listModel->rowCount();
    if (rows == 0)
        return -1;
    const qreal y = point.y() + m_scrollBar->value();
    const qreal pitch = AudioCardPainter::rowHeight + cardSpacing;
    // The guess ignores progress bars. Since bars only push cards down, it can be too far down the
    // list but never too far up, so stepping back is enough to correct it.
    int row = std::clamp(static_cast<int>(std::floor((y - verticalPadding) / pitch)), 0, rows - 1);
    while (row > 0 && cardTop(row) > y)
        --row;
    // The clamped row is merely the nearest candidate: a point in a gap, in the side padding or
    // beyond either end of the list fails this test and gives -1.
    return cardRect(row).contains(point) ? row : -1;
}

CardState AudioFileListView::cardState(int row) const {
    const AudioFile& record = m_listModel->record(row);
    const QString path = record.url.toLocalFile();
    CardState state;
    state.isPlaying = m_playback->isPlaying(path);
    state.isHovered = row == m_hoveredRow;
    state.currentTime = m_playback->currentTime(path);
    // A length not known yet is passed to the painter as 0.
    state.duration = m_listModel->duration(record.url).value_or(0);
    state.hoveredPart = row == m_hoveredRow ? m_hoveredPart : CardPart::none;
    // Seconds on one clock shared by all cards, so processing cards pulse in step; 0 while the
    // clock is stopped.
    state.animationTime = m_pulseClock.isValid() ? m_pulseClock.elapsed() / 1000.0 : 0;
    return state;
}

// Rebuilds the tall rows from the playing path, because inserted or removed rows change its row
// number. A playing file that is not in the list leaves no tall row. The scroll range and the
// animation check both measure cards, so they follow.
void AudioFileListView::relayout() {
    m_tallRows.clear();
    const QString& playing = m_playback->playingPath();
    if (!playing.isEmpty()) {
        const int row = m_listModel->rowOf(playing);
        if (row >= 0)
            m_tallRows.append(row);
    }
    updateScrollRange();
    updateAnimationTimer();
}

void AudioFileListView::updateScrollRange() {
    // Rounded up so that the last fraction of a point can be reached: content of 900.5 in a view
    // 600 high gives a range of 0 to 301.
    const int overflow = static_cast<int>(std::ceil(contentHeight() - height()));
    // Shrinking the range can pull the current value down, which emits valueChanged and runs its
    // handler at once; m_tallRows must therefore be settled before this call.
    m_scrollBar->setRange(0, std::max(0, overflow));
    m_scrollBar->setPageStep(height());
    m_scrollBar->setVisible(overflow > 0);
    const int extent = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - extent, 0, extent, height());
}

void AudioFileListView::updateRow(int row) {
    // Callers may pass -1 for "no row", or a row that has since left the list; both are ignored
    // here.
    if (row < 0 || row >= m_listModel->rowCount())
        return;
    const QRectF card = cardRect(row);
    // The shadow extends beyond the card, so a card just outside the view is skipped only when its
    // shadow is outside too.
    if (card.bottom() < -AudioCardPainter::shadowReach().bottom() ||
        card.top() > height() + AudioCardPainter::shadowReach().top())
        return;
    update(card.marginsAdded(QMarginsF(AudioCardPainter::shadowReach())).toAlignedRect());
}

void AudioFileListView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Counts the cards drawn by this paint event alone.
    m_paintedCards = 0;
    if (showsEmptyState()) {
        m_emptyState.paint(painter, width(),
                           m_emptyClock.isValid() ? m_emptyClock.elapsed() / 1000.0 : 0);
        return;
    }
    const int rows = m_listModel->rowCount();
    if (rows == 0)
        return;
    const QMargins reach = AudioCardPainter::shadowReach();
    const QRect exposed = event->rect();
    // Starts higher than the exposed area by the shadow's downward reach, because a card ending
    // above the area can still cast its shadow into it. The x lies just inside the cards' left
    // edge, so only the height decides the row.
    int row = rowAt(QPointF(sidePadding + 1, exposed.top() - reach.bottom()));
    if (row < 0) {
        // Between cards or above the first: start from the card above that point.
        const qreal y = exposed.top() - reach.bottom() + m_scrollBar->value();
        const qreal pitch = AudioCardPainter::rowHeight + cardSpacing;
        row = std::clamp(static_cast<int>(std::floor((y - verticalPadding) / pitch)), 0, rows - 1);
        while (row > 0 && cardTop(row) > y)
            --row;
    }
    for (; row < rows; ++row) {
        const QRectF card = cardRect(row);
        // Cards further down start lower still, so the loop can end at the first one whose upward
        // shadow misses the exposed area.
        if (card.top() > exposed.bottom() + reach.top())
            break;
        AudioCardPainter::paint(painter, card, m_listModel->record(row), cardState(row));
        ++m_paintedCards;
    }
}

void AudioFileListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollRange();
}

void AudioFileListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The lengths are first loaded when the view is shown, not when it is built; later listings
    // are handled by the modelReset connection.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_lengths->loadMissing();
    }
    updateAnimationTimer();
}

void AudioFileListView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // When the view is no longer visible, this stops the timer and invalidates both clocks, so the
    // animations begin anew at the next show.
    updateAnimationTimer();
}

void AudioFileListView::wheelEvent(QWheelEvent* event) {
    // The scroll bar's value is the only scroll position, so the bar handles the wheel with its
    // own step and range.
    QCoreApplication::sendEvent(m_scrollBar, event);
}

void AudioFileListView::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    const bool processing = row >= 0 && AudioFileListModel::isProcessing(m_listModel->record(row));
    setHover(row, row >= 0 ? AudioCardPainter::partAt(cardRect(row), event->position(), processing)
                           : CardPart::none);
    // A drag may start from any part of the card, buttons included. The distance is the sum of
    // both axes: with a threshold of 10, moving 6 across and 4 down starts it.
    if ((event->buttons() & Qt::LeftButton) && m_pressedRow >= 0 &&
        (event->position().toPoint() - m_pressPosition).manhattanLength() >=
            QApplication::startDragDistance()) {
        // The press is cleared before the drag, which blocks in its own event loop, so that
        // neither a further move nor a release can act on it again.
        const int dragged = std::exchange(m_pressedRow, -1);
        m_pressedPart = CardPart::none;
        startDrag(dragged);
    }
}

void AudioFileListView::mousePressEvent(QMouseEvent* event) {
    // A press of another button thus also drops an earlier left press, whose release then does
    // nothing.
    m_pressedRow = -1;
    // A press beside the cards is the screen's (it takes the focus from the description).
    if (event->button() != Qt::LeftButton || rowAt(event->position()) < 0) {
        event->ignore();
        return;
    }
    m_pressedRow = rowAt(event->position());
    m_pressPosition = event->position().toPoint();
    const bool processing = AudioFileListModel::isProcessing(m_listModel->record(m_pressedRow));
    m_pressedPart = AudioCardPainter::partAt(cardRect(m_pressedRow), event->position(), processing);
}

void AudioFileListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int row = std::exchange(m_pressedRow, -1);
    const CardPart part = std::exchange(m_pressedPart, CardPart::none);
    if (row < 0 || part == CardPart::none || row != rowAt(event->position()))
        return;
    const bool processing = AudioFileListModel::isProcessing(m_listModel->record(row));
    // A click counts only when released on the same part of the same card it was pressed on;
    // sliding off a button before letting go cancels it.
    if (AudioCardPainter::partAt(cardRect(row), event->position(), processing) == part)
        activate(row, part);
}

void AudioFileListView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHover(-1, CardPart::none);
}

void AudioFileListView::setHover(int row, CardPart part) {
    if (row == m_hoveredRow && part == m_hoveredPart)
        return;
    const int previous = std::exchange(m_hoveredRow, row);
    m_hoveredPart = part;
    // Both the card left and the card entered need a repaint; a move between parts of one card
    // needs just one.
    updateRow(previous);
    if (row != previous)
        updateRow(row);
}

// Scrolling and list changes move cards under a resting pointer without any mouse event, so the
// hover is worked out again from the cursor's position.
void AudioFileListView::updateHoverFromCursor() {
    if (!underMouse()) {
        setHover(-1, CardPart::none);
        return;
    }
    const QPointF point = mapFromGlobal(QCursor::pos());
    const int row = rowAt(point);
    const bool processing = row >= 0 && AudioFileListModel::isProcessing(m_listModel->record(row));
    setHover(row, row >= 0 ? AudioCardPainter::partAt(cardRect(row), point, processing)
                           : CardPart::none);
}

void AudioFileListView::activate(int row, CardPart part) {
    // A copy, since the delete callback may change the list while the record is still in use.
    const AudioFile record = m_listModel->record(row);
    switch (part) {
    case CardPart::playButton:
        m_playback->togglePlayback(record);
        break;
    case CardPart::deleteButton:
        if (m_onDelete)
            m_onDelete(record);
        break;
    case CardPart::saveButton:
        AudioExport::saveAudioFile(record, this);
        break;
    case CardPart::dragGrip:
    case CardPart::none:
        break;
    }
}

void AudioFileListView::startDrag(int row) {
    auto* data = AudioDragMimeData::forRecord(m_listModel->record(row));
    if (data == nullptr)
        return; // a card in processing cannot be dragged
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The card itself, as it looks, under the pointer.
    const QRectF card = cardRect(row);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels to stay sharp: a card of 400 by 80 points at ratio 2 gets 800 by 160
    // pixels.
    QPixmap picture((card.size() * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is handed to the drag.
        QPainter painter(&picture);
        AudioCardPainter::paint(painter, QRectF(QPointF(0, 0), card.size()),
                                m_listModel->record(row), cardState(row));
    }
    drag->setPixmap(picture);
    // The point where the card was pressed, measured from its corner, so the picture stays under
    // the pointer as the card was.
    drag->setHotSpot((m_pressPosition - card.topLeft()).toPoint());
    // Cleared only after the picture was taken, which therefore keeps the hovered look.
    setHover(-1, CardPart::none);
    drag->exec(Qt::CopyAction);
}

// Handles a start, a stop and mere progress. When playback moves from row 2 to row 5, the tall
// rows change from {2} to {5} and the whole list is repainted; progress within the same sound
// leaves them alone and repaints one card.
void AudioFileListView::playbackChanged(const QString& path) {
    const QList<int> tallBefore = m_tallRows;
    int row = m_tallRows.isEmpty() ? -1 : m_tallRows.first();
    row = m_listModel->rowOf(path, row);
    if (!m_playback->isPlaying(path) || row < 0) {
        m_tallRows.removeAll(row);
    } else if (!m_tallRows.contains(row)) {
        relayout();
    }
    if (m_tallRows != tallBefore) {
        // Cards below it move: repaint the list.
        updateScrollRange();
        update();
        return;
    }
    updateRow(row);
}

void AudioFileListView::updateAnimationTimer() {
    bool animated = false;
    if (isVisible() && showsEmptyState()) {
        animated = true;
        // The clock is started once per appearance of the empty state, so repeated calls do not
        // restart its animation.
        if (!m_emptyClock.isValid()) {
            m_emptyState.startAnimating();
            m_emptyClock.start();
        }
    } else {
        m_emptyClock.invalidate();
    }
    if (isVisible() && !showsEmptyState()) {
        const int rows = m_listModel->rowCount();
        // rowAt gives -1 when the view's top edge falls in a gap; the search then starts at row 0,
        // and the bottom check below passes over cards scrolled out above.
        for (int row = std::max(0, rowAt(QPointF(sidePadding + 1, 0))); row < rows; ++row) {
            const QRectF card = cardRect(row);
            if (card.top() > height())
                break;
            if (card.bottom() >= 0 && AudioFileListModel::isProcessing(m_listModel->record(row))) {
                animated = true;
                break;
            }
        }
    }
    // With the empty state ruled out, a visible processing card is the only thing that can have
    // set the flag.
    const bool processingVisible = animated && !showsEmptyState();
    if (processingVisible && !m_pulseClock.isValid())
        m_pulseClock.start();
    else if (!processingVisible)
        m_pulseClock.invalidate();
    if (animated && !m_animationTimer.isActive())
        m_animationTimer.start();
    else if (!animated)
        m_animationTimer.stop();
}

void AudioFileListView::animate() {
    if (showsEmptyState()) {
        update(EmptyStateView::area(width()).toAlignedRect().adjusted(0, -1, 0, 1));
        return;
    }
    bool any = false;
    const int rows = m_listModel->rowCount();
    for (int row = std::max(0, rowAt(QPointF(sidePadding + 1, 0))); row < rows; ++row) {
        const QRectF card = cardRect(row);
        if (card.top() > height())
            break;
        if (AudioFileListModel::isProcessing(m_listModel->record(row))) {
            updateRow(row);
            any = true;
        }
    }
    // Nothing is processing any more, so the timer's need is checked again; otherwise it would
    // keep firing for no repaint.
    if (!any)
        updateAnimationTimer();
}

} // namespace quorvel
