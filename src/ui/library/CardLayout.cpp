/*
 * Works out where cards stand from the row number and the sorted list of taller rows, without
 * storing any positions. cardTop is the base: the card rectangles, the content height, the hit
 * search and the scroll targets build on it, so a change to the spacing there reaches them all.
 * rowNear inverts it, turning a height back into a row, and rowsCrossing starts from that row to
 * find a span of cards.
 */
#include "ui/library/CardLayout.h"

#include "ui/library/AudioCardPainter.h"
#include "ui/library/ProgressBarView.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void CardLayout::setTallRows(QList<int> rows) {
    std::sort(rows.begin(), rows.end());
    m_tallRows = std::move(rows);
}

bool CardLayout::isTall(int row) const {
    return std::binary_search(m_tallRows.cbegin(), m_tallRows.cend(), row);
}

qreal CardLayout::pitch() {
    return AudioCardPainter::rowHeight + cardSpacing;
}

// Cards stand one pitch apart; a card showing its progress bar pushes the ones below it
// down by the bar's height.
qreal CardLayout::cardTop(int row) const {
    // Counts the tall rows strictly above, so a card's own bar does not move its top: with tall
    // rows 2 and 5, row 2 counts none, row 3 one and row 6 two. The search relies on the order
    // setTallRows establishes.
    const auto tallAbove = std::lower_bound(m_tallRows.cbegin(), m_tallRows.cend(), row);
    return verticalPadding + row * pitch() +
           static_cast<qreal>(tallAbove - m_tallRows.cbegin()) * ProgressBarView::height();
}

QRectF CardLayout::cardRect(int row, qreal width) const {
    return {sidePadding, cardTop(row), std::max<qreal>(0, width - 2 * sidePadding),
            AudioCardPainter::height(isTall(row))};
}

// Needs at least one row, since the clamp's upper bound would otherwise fall below its lower one.
int CardLayout::rowNear(qreal y, int rows) const {
    int row =
        std::clamp(static_cast<int>(std::floor((y - verticalPadding) / pitch())), 0, rows - 1);
    // The division ignores the bars, which only push cards down, so the guess can be too far down
    // but not too far up. A height above the first card still gives row 0.
    while (row > 0 && cardTop(row) > y)
        --row;
    return row;
}

qreal CardLayout::contentHeight(int rows) const {
    if (rows == 0)
        return 0;
    return cardTop(rows - 1) + AudioCardPainter::height(isTall(rows - 1)) + verticalPadding;
}

std::optional<std::pair<int, int>> CardLayout::rowsCrossing(const QRectF& area, int rows,
                                                            qreal width) const {
    if (rows == 0)
        return std::nullopt;
    int first = -1;
    int last = -1;
    // The starting card may end above the area, hence the intersection test below.
    for (int row = rowNear(area.top(), rows); row < rows; ++row) {
        const QRectF card = cardRect(row, width);
        if (card.top() > area.bottom())
            break;
        if (card.intersects(area)) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first < 0)
        return std::nullopt;
    return std::pair(first, last);
}

int CardLayout::pageRows(qreal shown) {
    return std::max(1, static_cast<int>(shown / pitch()));
}

qreal CardLayout::scrollTarget(int row, QAbstractItemView::ScrollHint hint, qreal value,
                               qreal shown) const {
    using View = QAbstractItemView;
    const qreal top = cardTop(row);
    const qreal bottom = top + AudioCardPainter::height(isTall(row));
    switch (hint) {
    case View::PositionAtTop:
        return top - verticalPadding;
    case View::PositionAtBottom:
        return bottom + verticalPadding - shown;
    case View::PositionAtCenter:
        return (top + bottom - shown) / 2;
    case View::EnsureVisible:
        // From 100 in a view 400 high, a card ending at 530 needs 542 shown, so the target is 142;
        // a card already in view with its padding leaves the position unchanged.
        if (top - verticalPadding < value)
            return top - verticalPadding;
        if (bottom + verticalPadding > value + shown)
            return bottom + verticalPadding - shown;
        break;
    }
    return value;
}

} // namespace quorvel
