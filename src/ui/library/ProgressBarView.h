#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

namespace quorvel {

// The position of a playing sound under its card's row: a thin bar filled up to `progress`
// and, below it, the position at the left and the length at the right. Painted, not a
// widget: the list draws it into the card.
class ProgressBarView {
public:
    static constexpr qreal barHeight = 3;
    static constexpr qreal barRadius = 1.5;
    static constexpr qreal spacing = 6;
    static constexpr qreal sidePadding = 14;
    static constexpr qreal bottomPadding = 10;

    // The height it takes below the card's row.
    static qreal height();
    // Paints it into the lower part of a card whose inside spans `card` horizontally,
    // starting at `top`.
    static void paint(QPainter& painter, const QRectF& card, qreal top, double progress,
                      double currentTime, double duration);
    // Minutes and two-digit seconds of a length, truncated to whole seconds ("1:15").
    static QString formatTime(double seconds);
};

} // namespace quorvel
