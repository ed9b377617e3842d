/*
 * Translates between a widget's full rectangle and the smaller body a layout should see. Sizes
 * reported to the layout have the overhang taken off, and the rectangle the layout hands back has
 * it added again.
 */
#include "ui/kit/OverhangItem.h"

#include <QWidget>
#include <algorithm>

namespace quorvel {

OverhangItem::OverhangItem(QWidget* widget, const QMargins& overhang)
    : QWidgetItem(widget)
    , m_overhang(overhang) {
}

QSize OverhangItem::body(const QSize& outer) const {
    // QWIDGETSIZE_MAX means no limit; subtracting from it would turn it into a real one.
    const int width = outer.width() >= QWIDGETSIZE_MAX
                          ? QWIDGETSIZE_MAX
                          : outer.width() - m_overhang.left() - m_overhang.right();
    const int height = outer.height() >= QWIDGETSIZE_MAX
                           ? QWIDGETSIZE_MAX
                           : outer.height() - m_overhang.top() - m_overhang.bottom();
    return {std::max(0, width), std::max(0, height)};
}

QSize OverhangItem::sizeHint() const {
    return body(QWidgetItem::sizeHint());
}

QSize OverhangItem::minimumSize() const {
    return body(QWidgetItem::minimumSize());
}

QSize OverhangItem::maximumSize() const {
    return body(QWidgetItem::maximumSize());
}

void OverhangItem::setGeometry(const QRect& rect) {
    if (isEmpty())
        return;
    const QSize largest = maximumSize();
    const QRect placed(rect.topLeft(), rect.size().boundedTo(largest));
    // With an overhang of 4 all round, a 100 × 20 body at (10, 10) gives a 108 × 28 widget at (6,
    // 6).
    widget()->setGeometry(placed.marginsAdded(m_overhang));
}

} // namespace quorvel
