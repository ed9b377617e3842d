#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>

namespace quorvel {

// A drop shadow as the screens give it: colour, blur radius and offset, in points. The blur
// radius is the standard deviation of the Gaussian that softens the shape's silhouette.
struct Shadow {
    QColor colour;
    qreal radius = 0;
    QPointF offset;

    bool operator==(const Shadow&) const = default;
};

// How far a shadow reaches beyond each side of the shape that casts it (whole points,
// rounded up): three blur radii, moved by the offset.
QMargins shadowReach(const Shadow& shadow);

} // namespace quorvel
