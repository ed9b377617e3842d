/*
 * Paints a header bar back to front, each layer covering part of the one before.
 */
#include "ui/kit/HeaderSurface.h"

#include "ui/kit/Hairline.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"

namespace quorvel {

void drawHeaderSurface(QPainter& painter, const QRectF& bar) {
    // Reaches 3 × 8 + 2 = 26 points below the bar, 22 above.
    static const Shadow shadow{blackAt(0.08), 8, QPointF(0, 2)};
    ShadowCache::shared().drawShadow(painter, bar, 0, shadow);
    painter.fillRect(bar, Qt::white);
    drawHairline(painter, bar, Qt::BottomEdge, grey(0.94));
}

} // namespace quorvel
