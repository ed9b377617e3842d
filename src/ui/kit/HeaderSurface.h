#pragma once

#include <QPainter>
#include <QRectF>

namespace quorvel {

// Paints the surface of a header bar at `bar`: its soft shadow below it, white, and the
// 1-point rule along its bottom edge (the window's header bar and the library's header).
void drawHeaderSurface(QPainter& painter, const QRectF& bar);

} // namespace quorvel
