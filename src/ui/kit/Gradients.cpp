/*
 * Builds Qt gradients from the screens' stop lists, with one helper giving both kinds the same
 * stops and spread.
 */
#include "ui/kit/Gradients.h"

namespace quorvel {

namespace {

void applyStops(QGradient& gradient, const GradientStops& stops) {
    QGradientStops qtStops;
    for (const auto& [location, colour] : stops)
        qtStops.append({location, colour});
    gradient.setStops(qtStops);
    // Padding holds the end colours outside the stops: the last one past the end or radius, the
    // first one before a linear start.
    gradient.setSpread(QGradient::PadSpread);
}

} // namespace

QLinearGradient linearGradient(const QPointF& start, const QPointF& end,
                               const GradientStops& stops) {
    QLinearGradient gradient(start, end);
    applyStops(gradient, stops);
    return gradient;
}

QRadialGradient radialGradient(const QPointF& centre, qreal radius, const GradientStops& stops) {
    QRadialGradient gradient(centre, radius);
    applyStops(gradient, stops);
    return gradient;
}

} // namespace quorvel
