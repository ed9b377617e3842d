#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace quorvel {

// Fills a line `width` points thick along the inside of one edge of `bounds` (for example
// the 1-point rule under a header bar).
void drawHairline(QPainter& painter, const QRectF& bounds, Qt::Edge edge, const QColor& colour,
                  qreal width = 1);

} // namespace quorvel
