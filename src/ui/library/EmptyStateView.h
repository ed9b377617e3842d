#pragma once

#include <QPainter>
#include <QRectF>
#include <array>

namespace quorvel {

// What the library list shows when it has nothing to list: five grey bars that move up and
// down once shown, "No stems yet" and a line of encouragement. Painted by the list.
class EmptyStateView {
public:
    static constexpr int barCount = 5;
    static constexpr qreal topSpace = 200; // blank space above it in the list
    static constexpr qreal barBoxHeight = 70;
    static constexpr qreal barWidth = 6;
    static constexpr qreal barSpacing = 4;
    static constexpr qreal barRadius = 3;
    static constexpr qreal restingHeight = 30;

    // Draws new target heights for the bars, uniformly between 20 and 60 points; the list
    // calls it when the empty state is shown.
    void startAnimating();
    bool isAnimating() const { return m_animate; }
    // The height of bar `bar` at `seconds` after the animation started: from the resting
    // height to its target and back, ease-in-out over 0.5 seconds each way, bar i delayed
    // by i times 0.1 seconds.
    qreal barHeight(int bar, qreal seconds) const;

    // The area the whole state takes in a list of `width`, below the blank space.
    static QRectF area(qreal width);
    // The part of it that moves: the box of the bars. The animation repaints only this.
    static QRectF barsArea(qreal width);
    // What a frame of the bars repaints: their box and a pixel round it for the antialiased
    // edges. It stops short of the words, which a frame leaves as they were painted.
    static QRect barsFrame(qreal width);
    // Paints it in a list of `width` points, at `seconds` into the animation. The words are
    // laid out and drawn only when `exposed` reaches them.
    void paint(QPainter& painter, qreal width, qreal seconds, const QRectF& exposed) const;

    // What a search that matches nothing shows instead, below `noMatchTop`: a magnifying
    // glass, "No sounds match" and a line on what to do; the list puts a button that clears
    // the search at `noMatchButtonTop`.
    static constexpr qreal noMatchTop = 120;
    static constexpr qreal glassSize = 36;
    static constexpr const char* noMatchHeadline = "No sounds match";
    static void paintNoMatch(QPainter& painter, qreal width);
    static qreal noMatchButtonTop();

private:
    bool m_animate = false;
    std::array<qreal, barCount> m_targets{};
};

} // namespace quorvel
