/*
 * Shrinks a copy of the bounds to a strip on the chosen side and fills it; setTop and setLeft keep
 * the bottom and right sides where they are.
 */
#include "ui/kit/Hairline.h"

namespace quorvel {

void drawHairline(QPainter& painter, const QRectF& bounds, Qt::Edge edge, const QColor& colour,
                  qreal width) {
    QRectF line = bounds;
    switch (edge) {
    case Qt::TopEdge:
        line.setHeight(width);
        break;
    case Qt::BottomEdge:
        line.setTop(bounds.bottom() - width);
        break;
    case Qt::LeftEdge:
        line.setWidth(width);
        break;
    case Qt::RightEdge:
        line.setLeft(bounds.right() - width);
        break;
    }
    painter.fillRect(line, colour);
}

} // namespace quorvel
