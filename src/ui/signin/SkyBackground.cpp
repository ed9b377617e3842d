/*
 * Fills an area with a vertical gradient and lays a cached image of blurred white ellipses over
 * it. paint() calls renderClouds() when there is no image yet or the area's size has changed, and
 * otherwise only scales the kept one. Both methods must use the same cell and margin, or the
 * clouds land in the wrong place.
 */
#include "ui/signin/SkyBackground.h"

#include "ui/kit/GaussianBlur.h"
#include "ui/kit/Gradients.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace quorvel {

namespace {

struct Puff {
    qreal opacity;
    QSizeF left;
    QSizeF right;
    QPointF offset;
    qreal blur;
};

const Puff puffs[] = {
    {0.9, {320, 180}, {340, 190}, {-400, 200}, 60}, {0.85, {280, 160}, {300, 170}, {-380, 180}, 55},
    {0.8, {240, 140}, {260, 150}, {-420, 160}, 50}, {0.75, {180, 100}, {190, 105}, {-450, 80}, 40},
    {0.7, {160, 90}, {170, 95}, {-430, 70}, 35},
};

// Points per cell of the coarse grid the clouds are computed on.
constexpr qreal cell = 16;
// Room around the area, so that the parts of ellipses beyond its edges still blur into it.
constexpr qreal margin = 3 * 60;

} // namespace

QImage SkyBackground::renderClouds(const QSizeF& area) const {
    // The cell count is rounded up: a side of 720 gives (720 + 360) / 16 = 67.5, so 68 cells.
    const QSize grid(static_cast<int>(std::ceil((area.width() + 2 * margin) / cell)),
                     static_cast<int>(std::ceil((area.height() + 2 * margin) / cell)));
    QImage layer(grid, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter onLayer(&layer);
    const QPointF centre(margin + area.width() / 2, margin + area.height() / 2);
    for (const Puff& puff : puffs) {
        for (const bool right : {false, true}) {
            QImage mask(grid, QImage::Format_Alpha8);
            mask.fill(0);
            {
                QPainter painter(&mask);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.scale(1 / cell, 1 / cell);
                const QSizeF size = right ? puff.right : puff.left;
                // The offset's x changes sign for the right cloud. In an area 720 wide the centre
                // is at 180 + 360 = 540, so the first pair stands at 140 and 940.
                const QPointF at =
                    centre + QPointF(right ? -puff.offset.x() : puff.offset.x(), puff.offset.y());
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
                painter.drawEllipse(at, size.width() / 2, size.height() / 2);
            }
            // The mask's pixels are cells, so the blur is converted from points too: 60 becomes
            // 3.75.
            blurAlphaMask(mask, puff.blur / cell);
            QImage white(grid, QImage::Format_ARGB32_Premultiplied);
            white.fill(grey(1, puff.opacity));
            {
                QPainter painter(&white);
                // DestinationIn keeps the white fill and multiplies its alpha by the mask's, which
                // leaves the blurred shape at the puff's opacity.
                painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                painter.drawImage(0, 0, mask);
            }
            onLayer.drawImage(0, 0, white);
        }
    }
    return layer;
}

void SkyBackground::paint(QPainter& painter, const QRectF& area) {
    painter.fillRect(area, linearGradient(area.topLeft(), area.bottomLeft(),
                                          {{0, rgb(0.85, 0.92, 0.98)},
                                           {0.2, rgb(0.88, 0.94, 0.99)},
                                           {0.4, rgb(0.92, 0.96, 0.99)},
                                           {0.6, rgb(0.96, 0.98, 0.99)},
                                           {1.0, rgb(0.98, 0.99, 1.0)}}));
    if (m_clouds.isNull() || m_cloudsArea != area.size()) {
        m_clouds = renderClouds(area.size());
        m_cloudsArea = area.size();
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is sized from the cell count, not from the area, so the rounded-up last cell
    // keeps its 16 points: 68 cells cover 1088, not 1080.
    painter.drawImage(QRectF(area.left() - margin, area.top() - margin, m_clouds.width() * cell,
                             m_clouds.height() * cell),
                      m_clouds);
    painter.restore();
}

} // namespace quorvel
