#pragma once

#include <QMargins>
#include <QWidgetItem>

namespace quorvel {

// Controls whose drawing reaches past their body (a drop shadow, a slider thumb standing
// over the track's ends) are made larger than their body by an overhang on each side. Put
// such a control into a layout through this item: the layout then sizes and places the
// body alone, exactly as the screen measures it, and the overhang spills over the
// neighbours (transparent, and clicks there fall through to the parent).
//
// The control must already be a child of the layout's widget:
//   layout->addItem(new OverhangItem(control, control->overhang()));
class OverhangItem : public QWidgetItem {
public:
    OverhangItem(QWidget* widget, const QMargins& overhang);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    bool hasHeightForWidth() const override { return false; }
    void setGeometry(const QRect& rect) override;
    // geometry() stays the widget's whole rectangle: a grid layout widens the spacing
    // between rows by the distance from an item's geometry to its widget's top edge.

private:
    QSize body(const QSize& outer) const;

    QMargins m_overhang;
};

} // namespace quorvel
