#pragma once

#include <QWidget>

class QScrollArea;
class QScrollBar;

namespace quorvel {

// A vertically scrolling area whose scroll indicator floats over the content's trailing
// edge instead of taking width from it, so that content laid out for a fixed width keeps
// that width whether it scrolls or not. The indicator shows while there is something to
// scroll. A control in it that takes the keyboard focus is scrolled into view, with room
// for its focus ring. Area and content are transparent (the owner paints what lies behind them),
// and clicks that no control takes pass to the owner.
class OverlayScrollArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int indicatorWidth = 10;
    // The room kept above and below a focused control brought into view (its focus ring).
    static constexpr int focusMargin = 8;

    explicit OverlayScrollArea(QWidget* parent = nullptr);
    ~OverlayScrollArea() override;

    // Takes `content`, which is as wide as the area and at least as tall as its layout asks.
    void setWidget(QWidget* content);
    QScrollArea* scrollArea() const { return m_area; }
    QScrollBar* indicator() const { return m_indicator; }
    // Gives `bar` the indicator's look: a thin rounded thumb on a clear track, no arrows,
    // `indicatorWidth` wide (the library list's scroll bar wears it too).
    static void styleIndicator(QScrollBar* bar);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* m_area;
    QScrollBar* m_indicator;
    // The application's focus changes, heard until this area starts going: its children
    // give up the focus as they are destroyed, after this class's part of it is gone.
    QMetaObject::Connection m_focusFollowing;
};

} // namespace quorvel
