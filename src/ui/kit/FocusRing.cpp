/*
 * Strokes two nested rounded outlines, the white one starting where the blue one ends, and leaves
 * the painter's state as it found it.
 */
#include "ui/kit/FocusRing.h"

#include "ui/kit/SmoothRect.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr qreal ringWidth = 2;
constexpr qreal innerWidth = 1;

} // namespace

QColor focusRingColour() {
    return QColor::fromRgbF(0.15f, 0.45f, 0.95f);
}

void drawFocusRing(QPainter& painter, const QRectF& body, qreal cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(smoothRoundedBorder(body, cornerRadius, ringWidth),
                       QPen(focusRingColour(), ringWidth));
    const QRectF inner = body.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth);
    // The inset takes 4 points off each dimension, so a body 6 points wide leaves 2 and gets no
    // white line.
    if (inner.width() > 2 && inner.height() > 2) {
        QColor white(Qt::white);
        white.setAlphaF(0.9f);
        painter.strokePath(
            smoothRoundedBorder(inner, std::max<qreal>(0, cornerRadius - ringWidth), innerWidth),
            QPen(white, innerWidth));
    }
    painter.restore();
}

} // namespace quorvel
