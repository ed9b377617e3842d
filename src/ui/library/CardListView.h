#pragma once

#include "ui/library/CardLayout.h"

#include <QListView>

class QScrollBar;

namespace quorvel {

// An item view whose items are cards laid out by a CardLayout: the geometry half of the library
// list. It maps rows to cards and back (for the pointer, the keys, selection, scrolling and
// the screen reader) and keeps the scroll range; the view's own scroll bar only keeps the
// position (and takes the wheel), while the one shown floats over the cards' trailing edge,
// so the cards keep their width. What the cards show is the subclass's.
class CardListView : public QListView {
    Q_OBJECT

public:
    static constexpr qreal cardSpacing = CardLayout::cardSpacing;
    static constexpr qreal verticalPadding = CardLayout::verticalPadding;
    static constexpr qreal sidePadding = CardLayout::sidePadding;

    explicit CardListView(QWidget* parent = nullptr);

    // Where the card of `row` stands, in viewport coordinates (the scroll position applied).
    QRectF cardRect(int row) const;
    // The row of the card under `point` (viewport coordinates), or -1.
    int rowAt(const QPointF& point) const;
    // The scroll bar shown over the cards' trailing edge.
    QScrollBar* scrollBar() const { return m_scrollBar; }

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    const CardLayout& cardLayout() const { return m_layout; }
    // The rows showing the progress bar, which makes their cards taller.
    void setTallRows(QList<int> rows) { m_layout.setTallRows(std::move(rows)); }
    // The row whose card stands at or above the content height `y` (rows > 0 only).
    int rowNear(qreal y) const;
    int rowCount() const;
    // Sets the scroll range for the cards' height and places the floating bar.
    virtual void updateScrollRange();

    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    CardLayout m_layout;
    QScrollBar* m_scrollBar;
};

} // namespace quorvel
