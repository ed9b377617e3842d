#include "ui/kit/SmoothRect.h"

#include <algorithm>

namespace quorvel {

namespace {

// How far from the corner the continuous curve begins, in radii.
constexpr qreal curveStart = 1.52866483;

// One continuous corner as three cubic segments, in a frame where the corner is the origin,
// the incoming edge runs along +x towards the corner and the outgoing edge leaves along +y.
// `corner(x, y)` maps a point of that frame (in radii) to the rectangle.
template <typename Map> void addSmoothCorner(QPainterPath& path, Map corner) {
    path.lineTo(corner(curveStart, 0.0));
    path.cubicTo(corner(1.08849323, 0.0), corner(0.86840689, 0.0), corner(0.66993427, 0.06549600));
    path.cubicTo(corner(0.43201180, 0.17893875), corner(0.17893851, 0.43201208),
                 corner(0.06549569, 0.66993493));
    path.cubicTo(corner(0.0, 0.86840701), corner(0.0, 1.08849299), corner(0.0, curveStart));
}

} // namespace

QPainterPath smoothRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    const qreal half = std::min(r.width(), r.height()) / 2;
    if (radius <= 0 || half <= 0) {
        path.addRect(r);
        return path;
    }
    if (radius * curveStart > half) {
        const qreal circular = std::min(radius, half);
        path.addRoundedRect(r, circular, circular);
        return path;
    }
    const qreal k = radius;
    path.moveTo(r.left() + curveStart * k, r.top());
    addSmoothCorner(path,
                    [&](qreal x, qreal y) { return QPointF(r.right() - x * k, r.top() + y * k); });
    addSmoothCorner(
        path, [&](qreal x, qreal y) { return QPointF(r.right() - y * k, r.bottom() - x * k); });
    addSmoothCorner(
        path, [&](qreal x, qreal y) { return QPointF(r.left() + x * k, r.bottom() - y * k); });
    addSmoothCorner(path,
                    [&](qreal x, qreal y) { return QPointF(r.left() + y * k, r.top() + x * k); });
    path.closeSubpath();
    return path;
}

QPainterPath smoothRoundedBorder(const QRectF& rect, qreal radius, qreal lineWidth) {
    const qreal inset = lineWidth / 2;
    return smoothRoundedRect(rect.adjusted(inset, inset, -inset, -inset),
                             std::max<qreal>(0, radius - inset));
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace quorvel
