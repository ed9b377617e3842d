#pragma once

#include <QColor>
#include <QGradient>
#include <QList>
#include <QPointF>
#include <utility>

namespace quorvel {

// Colour stops as the screens list them: (location from 0 to 1, colour).
using GradientStops = QList<std::pair<qreal, QColor>>;

// A linear gradient from `start` to `end` (in the painter's coordinates).
QLinearGradient linearGradient(const QPointF& start, const QPointF& end,
                               const GradientStops& stops);
// A radial gradient around `centre` whose stops run from radius 0 to `radius`; beyond it
// the last colour continues.
QRadialGradient radialGradient(const QPointF& centre, qreal radius, const GradientStops& stops);

} // namespace quorvel
