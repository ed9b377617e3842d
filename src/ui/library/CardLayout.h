#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QRectF>
#include <optional>
#include <utility>

namespace quorvel {

// Where the library list's cards stand, in content coordinates (the list's scroll position
// not applied): cards stand `cardSpacing` apart with `verticalPadding` above the first and
// below the last and `sidePadding` at the sides; a card showing its progress bar (the playing
// sound's, its row among the `tallRows`) is taller by the bar, whose height comes from font
// metrics, so the cards below it stand at fractions of a point. The positions follow from the
// row alone, so they need no table and stay quick with tens of thousands of sounds. A value:
// the list keeps one and asks it.
class CardLayout {
public:
    static constexpr qreal cardSpacing = 8;
    static constexpr qreal verticalPadding = 12;
    static constexpr qreal sidePadding = 16;

    // The rows showing the progress bar (at most a couple: the playing sound), sorted.
    const QList<int>& tallRows() const { return m_tallRows; }
    void setTallRows(QList<int> rows);
    bool isTall(int row) const;

    // The distance from one card's top to the next one's (no bar between them).
    static qreal pitch();
    // The top of the card of `row`.
    qreal cardTop(int row) const;
    // The card of `row` in a list `width` wide.
    QRectF cardRect(int row, qreal width) const;
    // The row (of `rows`) whose card stands at or above the height `y`.
    int rowNear(qreal y, int rows) const;
    // The height of all `rows` cards with their padding.
    qreal contentHeight(int rows) const;

    // The first and last of `rows` cards that `area` crosses, if any, in a list `width` wide.
    std::optional<std::pair<int, int>> rowsCrossing(const QRectF& area, int rows,
                                                    qreal width) const;

    // How many cards a page of a view `shown` high holds (at least one).
    static int pageRows(qreal shown);
    // The scroll position that shows the card of `row` as `hint` asks, from `value` in a
    // view `shown` high.
    qreal scrollTarget(int row, QAbstractItemView::ScrollHint hint, qreal value, qreal shown) const;

private:
    QList<int> m_tallRows;
};

} // namespace quorvel
