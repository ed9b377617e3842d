#include "ui/library/AudioFileListView.h"

#include "core/AudioFileListModel.h"
#include "player/Player.h"
#include "ui/kit/Accessibility.h"
#include "ui/library/AudioCardDelegate.h"
#include "ui/library/AudioFileListAccessible.h"
#include "ui/library/CardLayout.h"
#include "ui/library/CardMenu.h"
#include "ui/library/FilterChip.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryMessage.h"
#include "ui/library/ListEmptyState.h"
#include "ui/library/PeakStore.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>

namespace quorvel {

// Screen readers see the cards as items with the cards' actions.
QUORVEL_ACCESSIBLE_INTERFACE(AudioFileListView, AudioFileListAccessible)

namespace {

// How often the pulse of a card being made is drawn: at the display's rate.
constexpr int animationMilliseconds = 16;

} // namespace

AudioFileListView::AudioFileListView(LibraryActions& actions, PeakStore* peaks, QWidget* parent)
    : CardListView(parent)
    , m_actions(actions)
    , m_listModel(actions.listModel())
    , m_playback(&actions.player().sounds())
    , m_peakStore(peaks)
    , m_emptyState(new ListEmptyState(m_listModel, this))
    , m_message(new LibraryMessage(this)) {
    setAccessibleName(QStringLiteral("Sounds"));
    m_delegate = new AudioCardDelegate(m_playback, this);
    m_delegate->setPeakStore(m_peakStore);
    setItemDelegate(m_delegate);
    setModel(m_listModel);

    // Transparent, without a frame: the screen paints what lies behind the cards.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Keys reach the list by Tab; a click on a card leaves the keyboard focus where it is.
    setFocusPolicy(Qt::TabFocus);

    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // A pressed card stays where it is; keys bring the current card into view (keyPressEvent).
    setAutoScroll(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        updateHoverFromCursor();
        updateAnimationTimer();
    });

    connect(m_listModel, &QAbstractItemModel::rowsInserted, this,
            &AudioFileListView::structureChanged);
    // A sound put back becomes the current card again when the folder shows it.
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, [this] {
        const int row = m_restoredPath.isEmpty() ? -1 : m_listModel->rowOf(m_restoredPath);
        if (row < 0)
            return;
        m_restoredPath.clear();
        setCurrentIndex(m_listModel->index(row));
        scrollTo(currentIndex());
    });
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this,
            &AudioFileListView::structureChanged);
    connect(m_listModel, &QAbstractItemModel::modelReset, this,
            &AudioFileListView::structureChanged);
    connect(m_listModel, &AudioFileListModel::isGeneratingChanged, this,
            &AudioFileListView::structureChanged);
    // A new search or order rearranges the rows; its results are read from the top.
    connect(m_listModel, &QAbstractItemModel::layoutChanged, this,
            &AudioFileListView::structureChanged);
    connect(m_listModel, &AudioFileListModel::resultsChanged, this, [this] {
        verticalScrollBar()->setValue(0);
        structureChanged();
    });

    connect(m_delegate, &AudioCardDelegate::hoverChanged, this, [this](int previous, int row) {
        updateRow(previous);
        if (row != previous)
            updateRow(row);
    });
    connect(m_delegate, &AudioCardDelegate::partClicked, this, &AudioFileListView::activate);

    connect(m_playback, &PlaybackController::stateChanged, this,
            &AudioFileListView::playbackChanged);
    if (m_peakStore)
        connect(m_peakStore, &PeakStore::peaksReady, this, &AudioFileListView::peaksArrived);
    connect(m_playback, &PlaybackController::durationLearnt, this,
            [this](const QString& path, double seconds) {
                m_listModel->setDuration(
                    path, seconds,
                    cardLayout().tallRows().isEmpty() ? -1 : cardLayout().tallRows().first());
            });

    // What the actions say about a delete or a save shows at the foot of the list; a sound
    // put back becomes the current card again when the folder shows it.
    connect(&m_actions, &LibraryActions::notice, this, [this](const LibraryActions::Notice& n) {
        m_message->showMessage(n.failure ? LibraryMessage::Kind::failure
                                         : LibraryMessage::Kind::info,
                               n.text, n.actionLabel, n.action);
    });
    connect(&m_actions, &LibraryActions::restored, this,
            [this](const QString& path) { m_restoredPath = path; });

    m_animationTimer.setInterval(animationMilliseconds);
    connect(&m_animationTimer, &QTimer::timeout, this, &AudioFileListView::animate);
    relayout();
}

AudioFileListView::~AudioFileListView() {
    // A shown list deactivates its window as it closes, inside QWidget's own destructor: the
    // empty state no longer follows its events by then, since the list is no scroll area any
    // more.
    removeEventFilter(m_emptyState);
}

void AudioFileListView::showContextMenu(int row, const QPoint& globalPosition) {
    if (QMenu* menu = makeCardMenu(m_actions, row, this))
        menu->popup(globalPosition);
}

void AudioFileListView::contextMenuEvent(QContextMenuEvent* event) {
    int row = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        row = rowAt(event->pos());
        if (row >= 0)
            setCurrentIndex(m_listModel->index(row));
    } else if (currentIndex().isValid()) {
        row = currentIndex().row();
        at = viewport()->mapToGlobal(cardRect(row).center().toPoint());
    }
    if (!m_actions.hasMenu(row)) {
        event->ignore();
        return;
    }
    showContextMenu(row, at);
    event->accept();
}

QString AudioFileListView::toolTipAt(const QPointF& point) const {
    const int row = rowAt(point);
    return row < 0 ? QString()
                   : m_actions.toolTip(row, AudioCardPainter::partAt(cardRect(row), point,
                                                                     m_actions.isRunCard(row),
                                                                     m_actions.hasTake(row)));
}

QSize AudioFileListView::sizeHint() const {
    return {480, 600};
}

QSize AudioFileListView::minimumSizeHint() const {
    // No minimum of a scroll area's: the screen's layout decides.
    return QWidget::minimumSizeHint();
}

bool AudioFileListView::showsEmptyState() const {
    return m_emptyState->isShown();
}

bool AudioFileListView::showsNoMatch() const {
    return m_emptyState->isNoMatch();
}

FilterChip* AudioFileListView::clearSearchButton() const {
    return m_emptyState->clearSearchButton();
}

bool AudioFileListView::isAnimating() const {
    return m_animationTimer.isActive() || m_emptyState->isAnimating();
}

// The delegate owns the hover; the view keeps no copy that could differ from it.
int AudioFileListView::hoveredRow() const {
    return m_delegate->hoveredRow();
}

CardState AudioFileListView::cardState(int row) const {
    return m_delegate->cardState(m_listModel->index(row));
}

void AudioFileListView::updateScrollRange() {
    CardListView::updateScrollRange();
    m_message->raise();
}

void AudioFileListView::doItemsLayout() {
    // The positions follow from the rows (CardLayout); nothing of the list view's own layout
    // is needed.
    relayout();
    // Calls the base of QListView directly, as updateGeometries, scrollContentsBy and resizeEvent
    // also do, so that QListView does not arrange items of its own.
    QAbstractItemView::doItemsLayout();
}

void AudioFileListView::structureChanged() {
    relayout();
    m_emptyState->refresh();
    updateHoverFromCursor();
    viewport()->update();
}

void AudioFileListView::relayout() {
    QList<int> tall;
    const QString& playing = m_playback->playingPath();
    if (!playing.isEmpty()) {
        const int row = m_listModel->rowOf(playing);
        if (row >= 0)
            tall.append(row);
    }
    setTallRows(tall);
    updateScrollRange();
    updateAnimationTimer();
}

void AudioFileListView::updateRow(int row) {
    if (row < 0 || row >= m_listModel->rowCount())
        return;
    const QRectF card = cardRect(row);
    const QMargins reach = AudioCardPainter::shadowReach();
    // Skips cards whose shadow does not reach the viewport. With a reach of 8 below the card, a
    // bottom edge at -10 is skipped and one at -5 is still repainted. Rows out of range were
    // dropped above, so callers may pass -1.
    if (card.bottom() < -reach.bottom() || card.top() > viewport()->height() + reach.top())
        return;
    viewport()->update(card.marginsAdded(QMarginsF(reach)).toAlignedRect());
}

void AudioFileListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A card's shadow reaches past its item rectangle.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        updateRow(row);
}

void AudioFileListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    m_paintedCards = 0;
    if (showsEmptyState()) {
        m_emptyState->paint(painter, viewport()->width(), event->rect());
        return;
    }
    const int rows = m_listModel->rowCount();
    if (rows == 0)
        return;
    // Every card whose shadow reaches into the exposed area is drawn, top to bottom, so a
    // card's shadow lies over the one above it as it always does.
    const QMargins reach = AudioCardPainter::shadowReach();
    const QRect exposed = event->rect();
    const QModelIndex current = currentIndex();
    for (int row = rowNear(exposed.top() - reach.bottom() + verticalOffset()); row < rows; ++row) {
        const QRectF card = cardRect(row);
        if (card.top() > exposed.bottom() + reach.top())
            break;
        const QModelIndex index = m_listModel->index(row);
        // The cards stand at fractions of a point below a playing one: the delegate paints
        // each at its exact place (selection and hover are the card's own state).
        m_delegate->paintCard(painter, card, index, index == current && hasFocus());
        ++m_paintedCards;
    }
}

void AudioFileListView::resizeEvent(QResizeEvent* event) {
    CardListView::resizeEvent(event);
    m_emptyState->refresh();
    if (!m_message->isHidden())
        m_message->setGeometry(m_message->placement(rect()));
}

// updateAnimationTimer depends on isVisible, so it runs again after showing and after hiding; a
// hidden list does not keep its timer running.
void AudioFileListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    updateAnimationTimer();
}

void AudioFileListView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    updateAnimationTimer();
}

// Clears the hover when the pointer leaves, then lets the base view have the event. Tool tips are
// handled entirely here: returning true keeps the base view from asking the delegate for its own.
bool AudioFileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave)
        m_delegate->setHover(-1, CardPart::none);
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void AudioFileListView::mouseMoveEvent(QMouseEvent* event) {
    // Over a card the delegate places the hover (through the view's editor events); beside
    // the cards nothing is hovered.
    if (rowAt(event->position()) < 0)
        m_delegate->setHover(-1, CardPart::none);
    QListView::mouseMoveEvent(event);
}

void AudioFileListView::mousePressEvent(QMouseEvent* event) {
    m_pressedIndex = QPersistentModelIndex();
    // A press beside the cards is the screen's (it takes the focus from the description).
    if (event->button() != Qt::LeftButton || rowAt(event->position()) < 0) {
        event->ignore();
        return;
    }
    m_pressedIndex = indexAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
    // A press beside the buttons may start a drag.
    if (const CardPart part = m_delegate->hoveredPart();
        part == CardPart::none || part == CardPart::dragGrip)
        m_actions.prepareDrag(m_pressedIndex.row());
    QListView::mousePressEvent(event);
}

void AudioFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click selects and may drag, but presses no button: the
    // first may have deleted its card and brought the next one's button under the pointer.
    QListView::mouseDoubleClickEvent(event);
    m_delegate->forgetPress();
}

void AudioFileListView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const int key = event->key();
    const bool plays = modifiers == Qt::NoModifier &&
                       (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
    // Playing with no current card (its card went) plays the first one.
    if (plays && !currentIndex().isValid() && m_listModel->rowCount() > 0)
        setCurrentIndex(m_listModel->index(0));
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (m_actions.runKey(*event, row, this)) {
        event->accept();
        return;
    }
    if ((modifiers == Qt::NoModifier && key == Qt::Key_Menu) ||
        (modifiers == Qt::ShiftModifier && key == Qt::Key_F10)) {
        if (m_actions.hasMenu(row)) {
            scrollTo(currentIndex());
            showContextMenu(row, viewport()->mapToGlobal(cardRect(row).center().toPoint()));
        }
        event->accept();
        return;
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid()) {
        scrollTo(currentIndex());
        // Auditioning: while a sound plays, the card moved to plays instead.
        const int now = currentIndex().row();
        if (!m_playback->playingPath().isEmpty())
            m_actions.play(now);
    }
}

void AudioFileListView::updateHoverFromCursor() {
    if (!viewport()->underMouse()) {
        m_delegate->setHover(-1, CardPart::none);
        return;
    }
    const QPointF point = viewport()->mapFromGlobal(QCursor::pos());
    const int row = rowAt(point);
    const bool processing =
        row >= 0 && m_listModel->index(row).data(AudioFileListModel::IsProcessingRole).toBool();
    m_delegate->setHover(row, row >= 0 ? AudioCardPainter::partAt(cardRect(row), point, processing,
                                                                  m_actions.hasTake(row))
                                       : CardPart::none);
}

void AudioFileListView::activate(const QModelIndex& index, CardPart part) {
    m_actions.press(index.row(), part, this);
}

void AudioFileListView::startDrag(Qt::DropActions supportedActions) {
    const QModelIndex index = m_pressedIndex;
    if (!index.isValid())
        return;
    QMimeData* data = m_actions.dragData(index.row());
    if (data == nullptr)
        return; // a card in processing cannot be dragged
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The card itself, as it looks, under the pointer.
    const QRectF card = cardRect(index.row());
    const QPixmap picture = m_delegate->cardPicture(index, card.size(), devicePixelRatioF());
    drag->setPixmap(picture);
    drag->setHotSpot((m_pressPosition - card.topLeft()).toPoint());
    m_delegate->setHover(-1, CardPart::none);
    drag->exec(supportedActions & Qt::CopyAction ? Qt::CopyAction : supportedActions);
}

void AudioFileListView::playbackChanged(const QString& path) {
    m_listModel->setPlayingPath(m_playback->playingPath());
    const QList<int> tallBefore = cardLayout().tallRows();
    int row = tallBefore.isEmpty() ? -1 : tallBefore.first();
    row = m_listModel->rowOf(path, row);
    if (!m_playback->isPlaying(path) || row < 0) {
        QList<int> tall = tallBefore;
        tall.removeAll(row);
        setTallRows(tall);
    } else if (!tallBefore.contains(row)) {
        relayout();
    }
    if (cardLayout().tallRows() != tallBefore) {
        // Cards below it move: repaint the list.
        updateScrollRange();
        viewport()->update();
        return;
    }
    updateRow(row);
}

// Peaks are asked for as cards are drawn; a card that has left the view since needs nothing
// (it is drawn with its peaks when it comes back), so only the cards in view are looked at.
void AudioFileListView::peaksArrived(const QString& path) {
    const int rows = m_listModel->rowCount();
    if (rows == 0 || showsEmptyState())
        return;
    // rowNear takes a content position, hence the scroll offset, while cardRect already answers in
    // viewport coordinates.
    for (int row = rowNear(verticalOffset()); row < rows; ++row) {
        if (cardRect(row).top() > viewport()->height())
            break;
        if (m_listModel->index(row).data(AudioFileListModel::PathRole).toString() == path)
            updateRow(row);
    }
}

// The pulse of the cards of runs in progress is drawn while one of them is in view; the
// empty state runs its own bars.
void AudioFileListView::updateAnimationTimer() {
    m_emptyState->refresh();
    const bool pulsing = isVisible() && !showsEmptyState() && processingRowInView() >= 0;
    m_delegate->setPulsing(pulsing);
    if (pulsing && !m_animationTimer.isActive())
        m_animationTimer.start();
    else if (!pulsing)
        m_animationTimer.stop();
}

int AudioFileListView::processingRowInView(int from) const {
    const int rows = m_listModel->rowCount();
    const int first = std::max(from, rowAt(QPointF(CardLayout::sidePadding + 1, 0)));
    for (int row = std::max(0, first); row < rows; ++row) {
        const QRectF card = cardRect(row);
        if (card.top() > viewport()->height())
            break;
        if (card.bottom() >= 0 &&
            m_listModel->index(row).data(AudioFileListModel::IsProcessingRole).toBool())
            return row;
    }
    return -1;
}

void AudioFileListView::animate() {
    bool any = false;
    for (int row = processingRowInView(); row >= 0; row = processingRowInView(row + 1)) {
        updateRow(row);
        any = true;
    }
    if (!any)
        updateAnimationTimer();
}

} // namespace quorvel
