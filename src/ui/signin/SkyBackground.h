#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace quorvel {

// The sign-in screen's background: a vertical gradient of light sky blues and two clouds,
// each five white ellipses centred on the area's centre, shifted and blurred:
//
//   opacity  left cloud  right cloud  offset (left; the right one mirrors x)  blur
//   0.9      320 × 180   340 × 190    −400, 200                               60
//   0.85     280 × 160   300 × 170    −380, 180                               55
//   0.8      240 × 140   260 × 150    −420, 160                               50
//   0.75     180 × 100   190 × 105    −450, 80                                40
//   0.7      160 × 90    170 × 95     −430, 70                                35
//
// Blurs this wide leave nothing finer than several points, so the clouds are computed on a
// grid sixteen times coarser than the screen and drawn enlarged with smoothing: the same
// picture for a small part of the work. The cloud layer is kept until the size changes.
class SkyBackground {
public:
    void paint(QPainter& painter, const QRectF& area);

private:
    QImage renderClouds(const QSizeF& area) const;

    QImage m_clouds;
    QSizeF m_cloudsArea;
};

} // namespace quorvel
