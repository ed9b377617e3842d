/*
 * Replaces the geometry of a list view with that of a CardLayout, converting between its content
 * coordinates and the viewport by the scroll offset. The hidden vertical scroll bar holds that
 * offset; the floating one mirrors it in both directions. Painting positions, hit tests, selection
 * and keyboard moves therefore depend on the same layout and the same offset. updateScrollRange
 * has to run whenever the height of the cards or of the viewport changes, or the two bars keep an
 * outdated range.
 */
#include "ui/library/CardListView.h"

#include "ui/kit/OverlayScrollArea.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The distance one step of a mouse wheel scrolls, in points.
constexpr int wheelStep = 20;

} // namespace

CardListView::CardListView(QWidget* parent)
    : QListView(parent)
    , m_scrollBar(new QScrollBar(Qt::Vertical, this)) {
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(wheelStep);
    // The thin bar of the composer's column, clear of the cards' 16-point margin.
    OverlayScrollArea::styleIndicator(m_scrollBar);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setAccessibleName(QStringLiteral("Scroll the sounds"));
    m_scrollBar->setSingleStep(wheelStep);
    m_scrollBar->hide();
    // The two bars drive each other without looping, because a scroll bar emits valueChanged only
    // when its value really changes.
    connect(m_scrollBar, &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
}

int CardListView::rowCount() const {
    return model() ? model()->rowCount() : 0;
}

void CardListView::resizeEvent(QResizeEvent* event) {
    // The list view's own version would lay its items out again; the cards only need the
    // scroll range.
    QAbstractItemView::resizeEvent(event);
    updateScrollRange();
}

QRectF CardListView::cardRect(int row) const {
    return m_layout.cardRect(row, viewport()->width()).translated(0, -verticalOffset());
}

int CardListView::rowNear(qreal y) const {
    return m_layout.rowNear(y, rowCount());
}

int CardListView::rowAt(const QPointF& point) const {
    // Must come before rowNear, which needs at least one row.
    if (rowCount() == 0)
        return -1;
    const int row = rowNear(point.y() + verticalOffset());
    // rowNear also answers for points in the gap below a card or in the side margins; the
    // containment test turns those into -1.
    return cardRect(row).contains(point) ? row : -1;
}

QRect CardListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model())
        return {};
    return cardRect(index.row()).toAlignedRect();
}

QModelIndex CardListView::indexAt(const QPoint& point) const {
    const int row = rowAt(point);
    return row < 0 ? QModelIndex() : model()->index(row, 0);
}

int CardListView::horizontalOffset() const {
    return 0;
}

int CardListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

void CardListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model())
        return;
    const qreal target =
        m_layout.scrollTarget(index.row(), hint, verticalOffset(), viewport()->height());
    // Card tops can be fractional while the bar holds whole numbers, so the target is rounded. The
    // bar itself limits values outside its range, such as a centred first card's negative target.
    verticalScrollBar()->setValue(static_cast<int>(std::round(target)));
}

QModelIndex CardListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current card, whichever key was pressed leads to the first one.
    if (!current.isValid())
        return model()->index(0, 0);
    const int row = current.row();
    const int page = CardLayout::pageRows(viewport()->height());
    int next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - page;
        break;
    case MovePageDown:
        next = row + page;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Moves stop at the ends instead of wrapping: with 10 rows and a page of 4, Page Down from row
    // 8 gives 12, which becomes 9.
    return model()->index(std::clamp(next, 0, rows - 1), 0);
}

void CardListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel())
        return;
    QItemSelection selection;
    // The extra point in width and height keeps an empty rectangle from intersecting nothing; the
    // offset then takes it into content coordinates.
    const QRectF area =
        QRectF(rect.normalized()).adjusted(0, 0, 1, 1).translated(0, verticalOffset());
    if (const auto crossed = m_layout.rowsCrossing(area, rowCount(), viewport()->width()))
        selection.select(model()->index(crossed->first, 0), model()->index(crossed->second, 0));
    // Runs even when no card was crossed, so that a command that clears still empties the
    // selection.
    selectionModel()->select(selection, command);
}

QRegion CardListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int rows = rowCount();
    if (rows == 0)
        return region;
    // Only the visible part of a selection matters for repainting.
    const int firstVisible = rowNear(verticalOffset());
    const int lastVisible = rowNear(verticalOffset() + viewport()->height());
    for (const QItemSelectionRange& range : selection) {
        // Clipping keeps the cost to the visible rows: a range of 0 to 9999 with rows 20 to 25 in
        // view visits six. A range wholly out of view ends with first above last and adds nothing.
        const int first = std::max(range.top(), firstVisible);
        const int last = std::min(range.bottom(), lastVisible);
        for (int row = first; row <= last; ++row)
            region += visualRect(model()->index(row, 0));
    }
    return region;
}

void CardListView::updateGeometries() {
    updateScrollRange();
    QAbstractItemView::updateGeometries();
}

void CardListView::updateScrollRange() {
    const int shown = viewport()->height();
    // Rounded up so the last fraction of a point can be reached: content 1000.3 high in a view of
    // 600 gives 401. Cards that fit give zero or less, which the range limits to 0.
    const int overflow = static_cast<int>(std::ceil(m_layout.contentHeight(rowCount()) - shown));
    verticalScrollBar()->setRange(0, std::max(0, overflow));
    verticalScrollBar()->setPageStep(shown);
    m_scrollBar->setRange(0, std::max(0, overflow));
    m_scrollBar->setPageStep(shown);
    // Copied after both ranges are set, since a value beyond the floating bar's old range would be
    // cut off.
    m_scrollBar->setValue(verticalScrollBar()->value());
    m_scrollBar->setVisible(overflow > 0);
    const int extent = m_scrollBar->sizeHint().width();
    // Placed in the view's own coordinates at its right edge, over the viewport, so it takes no
    // width from the cards; raising it keeps it on top.
    m_scrollBar->setGeometry(width() - extent, 0, extent, height());
    m_scrollBar->raise();
}

void CardListView::scrollContentsBy(int dx, int dy) {
    // The list view's own version maps item positions it does not lay out here.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

} // namespace quorvel
