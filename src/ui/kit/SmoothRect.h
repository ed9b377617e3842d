#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quorvel {

// A rounded rectangle with continuous corners: each corner eases from the straight edge
// into the curve instead of meeting a circular arc abruptly, so the curvature has no jump.
// The curve starts about 1.53 radii from the corner. When the rectangle is too small for
// that, the corner becomes a circular arc of the largest radius that fits (at most half the
// shorter side), which is how small continuous shapes look as well.
QPainterPath smoothRoundedRect(const QRectF& rect, qreal radius);

// The same shape shrunk by half a line width on every side, so that stroking it with that
// width draws a border that lies wholly inside `rect` (crisp on whole pixels).
QPainterPath smoothRoundedBorder(const QRectF& rect, qreal radius, qreal lineWidth);

// A capsule: a rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);

} // namespace quorvel
